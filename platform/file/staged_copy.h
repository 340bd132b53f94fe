// A new copy of a file, made under a hidden name beside it, that takes the
// file's place with one rename. Until then it is the copy's own: locked,
// registered for removal should a fatal signal end the run, and removed by
// its destructor unless it has replaced the file. Its attributes are carried
// by platform/file/file_attributes.h.
#pragma once

#include <string>

struct stat;

namespace korbilan {

class StagedCopy {
 public:
  // Creates ".BASE.XXXXXX" for the file base in the directory dirFd, which
  // must stay open while the copy lives. error() says why it could not.
  StagedCopy(int dirFd, const std::string& base);
  ~StagedCopy();
  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy& operator=(StagedCopy&&) = delete;
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  int error() const { return error_; }  // errno of the creation, 0 when made
  int fd() const { return fd_; }

  // The whole of source, holes left as holes, so records past the directory
  // and the length survive. Returns 0, or the errno of a lack of space; other
  // failures throw.
  int copyFrom(int source, const struct stat& original);
  // Makes the copy durable before it is renamed.
  void flush();
  // Renames the copy over base, then flushes the directory. False, with the
  // copy left where it is, when the rename is refused in a way that writing
  // in place can get round (a bind mount, another file system, EPERM); other
  // failures throw.
  bool replace(const std::string& base);
  // After replace: hands over the descriptor, which is now the file's.
  int release();

 private:
  void forget();
  void remove();

  int dirFd_;
  std::string name_;  // in the directory; empty once renamed or removed
  int fd_ = -1;
  int error_ = 0;
  int cleanupSlot_ = -1;  // the fatal-signal cleanup that would remove it
};

}  // namespace korbilan
