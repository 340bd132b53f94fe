// A new copy of a file, made under a hidden name beside it, that takes the
// file's place with one rename. Until then it is the copy's own: locked,
// registered for removal should a fatal signal end the run, and removed by
// its destructor unless it has replaced the file. It carries everything the
// file carries (owner, group, mode with its set-ID bits, extended attributes
// and ACLs, inode flags, holes) or says that it cannot.
#pragma once

#include <string>

struct stat;

namespace korbilan {

class StagedCopy {
 public:
  // Creates ".BASE.XXXXXX" in directory dir (a path) for the file base.
  // error() says why it could not.
  StagedCopy(const std::string& dir, const std::string& base);
  ~StagedCopy();
  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy& operator=(StagedCopy&&) = delete;
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  int error() const { return error_; }  // errno of the creation, 0 when made
  int fd() const { return fd_; }

  // Whether name is a staged copy of base ("." base "." and six characters).
  static bool isStagedCopyOf(const std::string& name, const std::string& base);

  // The whole of source, holes left as holes, so records past the directory
  // and the length survive. Returns 0, or the errno of a lack of space; other
  // failures throw.
  int copyFrom(int source, const struct stat& original);
  // Owner and group first, then the mode (so set-ID bits survive), then every
  // extended attribute that can be read and the inode flags. False when any
  // of it cannot be carried over: the copy is then of no use.
  bool takeAttributes(int source, const struct stat& original);
  // Makes the copy durable before it is renamed.
  void flush();
  // Renames the copy over base in the directory dirFd, then flushes the
  // directory. False, with the copy left where it is, when the rename is
  // refused in a way that writing in place can get round (a bind mount,
  // another file system, EPERM); other failures throw.
  bool replace(int dirFd, const std::string& base);
  // After replace: hands over the descriptor, which is now the file's.
  int release();

 private:
  void remove();

  std::string path_;  // empty once renamed or removed
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace korbilan
