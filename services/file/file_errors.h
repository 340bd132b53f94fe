// SPDX-License-Identifier: MIT
// The system's file errors as record-file codes: one table for every call the
// POSIX store, its staged copy and its journal make, and the two sets of
// errors the store decides by.
#pragma once

#include "services/failure.h"

namespace korbilan {

enum class FileOperation { Open, Read, Write };

// No room: ENOSPC, EDQUOT, EFBIG.
bool isLackOfSpace(int error);
// Not allowed here: EACCES, EPERM, EROFS.
bool isRefused(int error);

// The record-file code for an errno raised by an operation of this kind.
ErrorCode fileErrorCode(FileOperation operation, int error);

// Throws that code, with the errno beside it for the ending's report.
[[noreturn]] void failFile(FileOperation operation, int error);

}  // namespace korbilan
