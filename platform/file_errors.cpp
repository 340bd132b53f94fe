/*
 * Maps an errno to a record-file code in two steps: errors that speak of the device or the medium
 * give one code whatever was being done, and the rest depend on the operation. failFile throws
 * that code with the errno.
 */
#include "platform/file_errors.h"

#include <cerrno>

namespace korbilan {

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
      if (error == ENOSPC || error == EDQUOT || error == EFBIG) return ErrorCode::DiskFull;
      // EACCES means write protection only for a write: from an open it gives TooManyFiles, from a
      // read DiskMediaError.
      if (error == EROFS || error == EPERM || error == EACCES) return ErrorCode::DiskWriteProtect;
      return ErrorCode::DeviceIoError;
  }
  return ErrorCode::DeviceIoError;
}

void failFile(FileOperation operation, int error) { fail(fileErrorCode(operation, error), error); }

}  // namespace korbilan
