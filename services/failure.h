// Failures of the services, and the one the sort raises itself, carried as an
// ErrorCode inside a Failure exception up to the single trap of the main flow.
#pragma once

#include <string_view>

namespace korbilan {

enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNumber = 52,
  FileNotFound = 53,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEnd = 62,
  BadRecordNumber = 63,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  DiskWriteProtect = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  Code75 = 75,
  Code76 = 76,
};

struct Failure {
  ErrorCode code;
  int error = 0;  // the system's errno behind the code, when there is one
};

[[noreturn]] inline void fail(ErrorCode code, int error = 0) { throw Failure{code, error}; }

constexpr int numberOf(ErrorCode code) { return static_cast<int>(code); }

// The name the fatal report shows for a code.
std::string_view errorName(ErrorCode code);

}  // namespace korbilan
