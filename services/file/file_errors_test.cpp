// SPDX-License-Identifier: MIT
#include "services/file/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace korbilan {
namespace {

TEST(FileErrorCodes, MapTheSystemsErrors) {
  struct Case {
    FileOperation operation;
    int error;
    ErrorCode code;
  } cases[] = {
      {FileOperation::Open, ENAMETOOLONG, ErrorCode::BadFileNumber},
      {FileOperation::Open, EISDIR, ErrorCode::BadFileNumber},
      {FileOperation::Open, ENOENT, ErrorCode::TooManyFiles},
      {FileOperation::Open, EMFILE, ErrorCode::TooManyFiles},
      {FileOperation::Open, ENOMEDIUM, ErrorCode::DiskNotReady},
      {FileOperation::Read, EIO, ErrorCode::DiskMediaError},
      {FileOperation::Read, ETIMEDOUT, ErrorCode::DiskNotReady},
      {FileOperation::Read, EFAULT, ErrorCode::DiskMediaError},
      {FileOperation::Write, ENOSPC, ErrorCode::DiskFull},
      {FileOperation::Write, EDQUOT, ErrorCode::DiskFull},
      {FileOperation::Write, EFBIG, ErrorCode::DiskFull},
      {FileOperation::Write, EIO, ErrorCode::DiskMediaError},
      {FileOperation::Write, EROFS, ErrorCode::DiskWriteProtect},
      {FileOperation::Write, ENXIO, ErrorCode::DiskNotReady},
      {FileOperation::Write, EINVAL, ErrorCode::DeviceIoError},
      {FileOperation::Write, EACCES, ErrorCode::DiskWriteProtect},
      {FileOperation::Write, EUCLEAN, ErrorCode::DiskMediaError},
      {FileOperation::Write, EBADF, ErrorCode::DeviceIoError},
  };
  for (const Case& c : cases) {
    // EIO stands under both Read and Write, so the errno in the trace narrows a failure down but
    // does not always name one row.
    SCOPED_TRACE(c.error);
    EXPECT_EQ(fileErrorCode(c.operation, c.error), c.code);
  }
}

}  // namespace
}  // namespace korbilan
