// The system's file errors as record-file codes: one table for every call the
// POSIX store and its staged copy make.
#pragma once

#include "services/failure.h"

namespace korbilan {

enum class FileOperation { Open, Read, Write };

// The record-file code for an errno raised by an operation of this kind.
ErrorCode fileErrorCode(FileOperation operation, int error);

// Throws that code, with the errno beside it for the ending's report.
[[noreturn]] void failFile(FileOperation operation, int error);

}  // namespace korbilan
