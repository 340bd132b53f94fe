// SPDX-License-Identifier: MIT
#include "services/failure.h"

namespace korbilan {

std::string_view errorName(ErrorCode code) {
  switch (code) {
    case ErrorCode::IllegalFunctionCall:
      return "Illegal function call";
    case ErrorCode::DeviceTimeout:
      return "Device Timeout";
    case ErrorCode::DeviceFault:
      return "Device Fault";
    case ErrorCode::OutOfPaper:
      return "Out of Paper";
    case ErrorCode::BadFileNumber:
      return "Bad file number";
    case ErrorCode::FileNotFound:
      return "File not found";
    case ErrorCode::DeviceIoError:
      return "Device I/O Error";
    case ErrorCode::DiskFull:
      return "Disk full";
    case ErrorCode::InputPastEnd:
      return "Input past end";
    case ErrorCode::BadRecordNumber:
      return "Bad record number";
    case ErrorCode::TooManyFiles:
      return "Too many files";
    case ErrorCode::DeviceUnavailable:
      return "Device Unavailable";
    case ErrorCode::DiskWriteProtect:
      return "Disk Write Protect";
    case ErrorCode::DiskNotReady:
      return "Disk not Ready";
    case ErrorCode::DiskMediaError:
      return "Disk Media Error";
    // These two have no text of their own and leave the switch for the fallback, as would a number
    // outside the enum.
    case ErrorCode::AccessConflict:
    case ErrorCode::Code76:
      break;
  }
  return "Unprintable error";
}

}  // namespace korbilan
