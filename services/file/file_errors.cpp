// SPDX-License-Identifier: MIT
#include "services/file/file_errors.h"

#include <cerrno>

namespace korbilan {

bool isLackOfSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool isRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

ErrorCode fileErrorCode(FileOperation operation, int error) {
  switch (error) {
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ENOTCONN:
    case ETIMEDOUT:
      return ErrorCode::DiskNotReady;
    case EIO:
    case EUCLEAN:
    case EBADMSG:
    case ESTALE:
      return ErrorCode::DiskMediaError;
    default:
      break;
  }
  switch (operation) {
    case FileOperation::Open:
      // EACCES ends as TooManyFiles here, so a caller that wants a refusal told apart has to test
      // isRefused before it comes this far.
      switch (error) {
        case ENAMETOOLONG:
        case ENOTDIR:
        case EISDIR:
        case ELOOP:
        case EINVAL:
        case EILSEQ:
          return ErrorCode::BadFileNumber;
        default:
          return ErrorCode::TooManyFiles;
      }
    case FileOperation::Read:
      return ErrorCode::DiskMediaError;
    case FileOperation::Write:
      // EIO never gets here: the first switch has made it DiskMediaError, for a write as for a
      // read.
      if (isLackOfSpace(error)) return ErrorCode::DiskFull;
      if (isRefused(error)) return ErrorCode::DiskWriteProtect;
      return ErrorCode::DeviceIoError;
  }
  return ErrorCode::DeviceIoError;
}

void failFile(FileOperation operation, int error) { fail(fileErrorCode(operation, error), error); }

}  // namespace korbilan
