// A new copy of a file, made under a hidden name beside it, that takes the
// file's place with one rename. Until then it is the copy's own: registered
// for removal should a fatal signal end the run, and removed by its
// destructor unless it has replaced the file.
#pragma once

#include <string>

struct stat;

namespace korbilan {

class StagedCopy {
 public:
  // Creates ".NAME.XXXXXX" beside target; error() says why it could not.
  explicit StagedCopy(const std::string& target);
  ~StagedCopy();
  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy& operator=(StagedCopy&&) = delete;
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;

  int error() const { return error_; }  // errno of the creation, 0 when made
  int fd() const { return fd_; }

  // The whole of source, so records past the directory and its length survive.
  void copyFrom(int source);
  // Gives the copy the original's mode and owner; false when the owner cannot
  // be given (the copy is then of no use).
  bool takeModeAndOwner(const struct stat& original);
  // Flushes the copy, renames it over the target and flushes the directory.
  void replaceTarget();
  // After replaceTarget: hands over the descriptor, which is now the file's.
  int release();

 private:
  void remove();

  std::string target_;
  std::string path_;  // empty once renamed or removed
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace korbilan
