// SPDX-License-Identifier: MIT
// A new copy of a file, made under a hidden name beside it, that takes the
// file's place with one rename. Until then it is the copy's own: locked,
// registered for removal should a fatal signal end the run, and removed by
// its destructor unless it has replaced the file.
#pragma once

#include <string>

#include "services/file/file_system.h"
#include "services/file/signal_hooks.h"

namespace korbilan {

class StagedCopy {
 public:
  // Creates ".BASE.XXXXXX" for the file base in dir, which must stay open
  // while the copy lives. error() says why it could not.
  StagedCopy(FileSystem& files, SignalHooks& signals, Handle dir, const std::string& base);
  ~StagedCopy();
  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy& operator=(StagedCopy&&) = delete;
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  int error() const { return error_; }  // errno of the creation, 0 when made
  Handle handle() const { return handle_; }

  // The whole of source (size bytes), holes left as holes, so records past
  // the directory and the length survive, and then its attributes. 0, or
  // the errno of a lack of space, or -1 when an attribute cannot be
  // carried; other failures throw.
  int copyFrom(Handle source, std::uint64_t size);
  // Makes the copy durable before it is renamed.
  void flush();
  // Renames the copy over base, then flushes the directory. False, with the
  // copy left where it is, when the rename is refused in a way that writing
  // in place can get round (a bind mount, another file system, EPERM); other
  // failures throw.
  bool replace(const std::string& base);
  // After replace: hands over the handle, which is now the file's.
  Handle release();

 private:
  void forget();
  void remove();

  FileSystem& files_;
  SignalHooks& signals_;
  Handle dir_;
  std::string name_;  // in the directory; empty once renamed or removed
  Handle handle_ = kNoHandle;
  int error_ = 0;
  int cleanupSlot_ = -1;  // the fatal-signal cleanup that would remove it
};

}  // namespace korbilan
