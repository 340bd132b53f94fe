// SPDX-License-Identifier: MIT
#include "services/file/file_opener.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "services/failure.h"
#include "services/file/file_errors.h"
#include "services/file/ownership.h"

namespace korbilan {
namespace {

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;
// A name that changes under the open (made, or turned into a link, by
// someone else meanwhile) is looked up again, this many times at most.
constexpr int kMostTries = 8;

struct Split {
  std::string directory;  // "" for the directory it is named in
  std::string base;
};

Split split(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameButCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a == b) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

class Opener {
 public:
  Opener(FileSystem& files, const std::string& name, OpenFor purpose)
      : files_(files), shown_(name), purpose_(purpose) {}
  ~Opener() { leaveAll(); }
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  OpenedFile open();

 private:
  // A symbolic link on the way, as it was when it was followed.
  struct Hop {
    Handle dir;  // where it is, held until the file is open
    std::string name;
    std::uint64_t inode;
    std::uint32_t owner;
  };

  void enterDirectory(Handle at, const std::string& path);
  void leaveAll();
  void refuseCaseVariant();
  void followLinks();
  void refuseOthersLinks(std::optional<std::uint32_t> fileOwner);
  bool linksUnchanged();
  Result<Handle> openHere();
  std::optional<Handle> tryOpen();
  Handle settle(Handle file);

  FileSystem& files_;
  const std::string shown_;
  const OpenFor purpose_;
  Handle dir_ = kNoHandle;
  std::string base_;
  std::vector<Hop> hops_;
  int refused_ = 0;
};

void Opener::enterDirectory(Handle at, const std::string& path) {
  const auto opened = files_.openDirectory(at, path.empty() ? "." : path);
  // A link to a directory that is not there leads to no file to read.
  if (opened.error == ENOENT && purpose_ == OpenFor::Reading) fail(ErrorCode::FileNotFound, ENOENT);
  if (opened.error != 0) failFile(FileOperation::Open, opened.error);
  dir_ = opened.value;
}

void Opener::leaveAll() {
  for (const Hop& hop : hops_) files_.close(hop.dir);
  hops_.clear();
  if (dir_ != kNoHandle) files_.close(std::exchange(dir_, kNoHandle));
}

// Another entry of the directory whose name differs only in case (vorpel.fon
// from a DOS disk), when the name itself is not there: creating VORPEL.FON
// beside it would sort an empty directory as if it were the user's.
void Opener::refuseCaseVariant() {
  if (files_.statusOf(dir_, base_).error != ENOENT) return;
  const auto names = files_.list(dir_);
  for (const std::string& name : names.value) {
    if (sameButCase(name, base_))
      fail(ErrorCode::FileNotFound, ENOENT, FailureReason::CaseVariant, name);
  }
}

// From the name to the file it means: staged copies and journals live beside
// the real file, and a link changed during the run must not send the
// rewrite elsewhere. Each link is held while its owner and what it holds are
// read, so both are of the one link; one another user planted in a shared
// sticky directory is refused at once.
void Opener::followLinks() {
  for (int links = 0;; ++links) {
    const auto entry = files_.statusOf(dir_, base_);
    if (entry.error != 0 || entry.value.kind != FileKind::Link) return;
    if (links == kMostLinks) failFile(FileOperation::Open, ELOOP);
    const auto held = files_.openLink(dir_, base_);
    if (held.error != 0) failFile(FileOperation::Open, held.error);
    const OwnedHandle link(files_, held.value);
    const auto status = files_.status(link.get());
    // Replaced by a file meanwhile: the open finds out what it is.
    if (status.error != 0 || status.value.kind != FileKind::Link) return;
    const auto directory = files_.status(dir_);
    if (directory.error == 0 && isPlantedLink(status.value, directory.value, files_.user()))
      fail(ErrorCode::DiskWriteProtect, EACCES, FailureReason::PlantedLink,
           files_.userName(status.value.owner));
    const auto target = files_.readLink(link.get(), "");
    if (target.error != 0) failFile(FileOperation::Open, target.error);
    hops_.push_back(
        {std::exchange(dir_, kNoHandle), base_, status.value.inode, status.value.owner});
    const Split where = split(target.value);
    const Handle from = !where.directory.empty() && where.directory[0] == '/' ? kWorkingDirectory
                                                                              : hops_.back().dir;
    enterDirectory(from, where.directory);
    base_ = where.base;
  }
}

// Nobody can point another user's run at a file they could not write
// themselves: a link is followed only when it is the runner's, root's, or
// of the owner of the file it leads to (for a file yet to be made, of the
// runner or root alone).
void Opener::refuseOthersLinks(std::optional<std::uint32_t> fileOwner) {
  const std::uint32_t runner = files_.user();
  for (const Hop& hop : hops_) {
    if (hop.owner == runner || hop.owner == 0 || (fileOwner && hop.owner == *fileOwner)) continue;
    fail(ErrorCode::DiskWriteProtect, EACCES, FailureReason::LinkToOthersFile,
         files_.userName(hop.owner) + (fileOwner
                                           ? " to a file owned by " + files_.userName(*fileOwner)
                                           : " to a file that does not exist"));
  }
}

// Every link on the way is still the one followed: one swapped meanwhile
// means the file opened may not be the one the name means now.
bool Opener::linksUnchanged() {
  for (const Hop& hop : hops_) {
    const auto now = files_.statusOf(hop.dir, hop.name);
    if (now.error != 0 || now.value.kind != FileKind::Link || now.value.inode != hop.inode)
      return false;
  }
  return true;
}

Result<Handle> Opener::openHere() {
  const Access access = purpose_ == OpenFor::Reading ? Access::Read : Access::ReadWrite;
  auto opened = files_.open(dir_, base_, access, Create::No);
  if (opened.error == ENOENT && purpose_ == OpenFor::Rewrite) {
    refuseOthersLinks(std::nullopt);
    opened = files_.open(dir_, base_, access, Create::Exclusive, 0666);
  }
  return opened;
}

// The file, or nothing when the name changed under the open and is to be
// looked up again.
std::optional<Handle> Opener::tryOpen() {
  followLinks();
  auto opened = openHere();
  // Made by someone else meanwhile, or turned into a link since it was read.
  if (opened.error == EEXIST || opened.error == ELOOP) return std::nullopt;
  if (opened.error == ENOENT && purpose_ == OpenFor::RewriteExisting)
    fail(ErrorCode::FileNotFound, ENOENT);
  if (opened.error != 0 && purpose_ == OpenFor::Reading) {
    if (opened.error == ENOENT) fail(ErrorCode::FileNotFound, ENOENT);
    failFile(FileOperation::Open, opened.error);
  }
  if (opened.error != 0 && (isRefused(opened.error) || opened.error == ETXTBSY)) {
    refused_ = opened.error;
    // An existing file we may not change is still read; every write then fails.
    opened = files_.open(dir_, base_, Access::Read, Create::No);
    if (opened.error == ELOOP) return std::nullopt;
    if (opened.error == ENOENT) fail(ErrorCode::TooManyFiles, refused_);
    // A file that is there but may not be opened is trouble with the file.
    if (opened.error == EACCES || opened.error == EPERM)
      fail(ErrorCode::DiskWriteProtect, opened.error);
    if (opened.error != 0) failFile(FileOperation::Open, refused_);
  }
  if (opened.error != 0) failFile(FileOperation::Open, opened.error);
  const Handle file = settle(opened.value);
  const auto status = files_.status(file);
  try {
    refuseOthersLinks(status.error == 0 ? std::optional(status.value.owner) : std::nullopt);
  } catch (const Failure&) {
    files_.close(file);
    throw;
  }
  if (linksUnchanged()) return file;
  files_.close(file);
  return std::nullopt;
}

// Only a regular file is the directory file.
Handle Opener::settle(Handle file) {
  const auto status = files_.status(file);
  if (status.error == 0 && status.value.kind == FileKind::Regular) return file;
  files_.close(file);
  // A directory has the system's own word; a FIFO or a device has none.
  fail(ErrorCode::BadFileNumber, status.value.kind == FileKind::Directory ? EISDIR : 0);
}

OpenedFile Opener::open() {
  const Split named = split(shown_);
  for (int tries = 0; tries < kMostTries; ++tries) {
    leaveAll();
    enterDirectory(kWorkingDirectory, named.directory);
    base_ = named.base;
    refused_ = 0;
    refuseCaseVariant();
    if (const auto file = tryOpen()) {
      OpenedFile opened{*file, std::exchange(dir_, kNoHandle), base_, shown_, refused_};
      return opened;
    }
  }
  failFile(FileOperation::Open, ELOOP);
}

}  // namespace

OpenedFile openByName(FileSystem& files, const std::string& name, OpenFor purpose) {
  return Opener(files, name, purpose).open();
}

}  // namespace korbilan
