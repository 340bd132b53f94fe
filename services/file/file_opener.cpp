#include "services/file/file_opener.h"

#include <cerrno>
#include <optional>
#include <utility>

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
  ~Opener() {
    if (dir_ != kNoHandle) files_.close(dir_);
  }
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  OpenedFile open();

 private:
  void enterDirectory(Handle at, const std::string& path);
  void refusePlantedLink();
  void refuseCaseVariant();
  void followLinks();
  Result<Handle> openHere();
  std::optional<Handle> tryOpen();
  Handle settle(Handle file);

  FileSystem& files_;
  const std::string shown_;
  const OpenFor purpose_;
  Handle dir_ = kNoHandle;
  std::string base_;
  int refused_ = 0;
};

void Opener::enterDirectory(Handle at, const std::string& path) {
  const auto opened = files_.openDirectory(at, path.empty() ? "." : path);
  // A link to a directory that is not there leads to no file to read.
  if (opened.error == ENOENT && purpose_ == OpenFor::Reading) fail(ErrorCode::FileNotFound, ENOENT);
  if (opened.error != 0) failFile(FileOperation::Open, opened.error);
  if (dir_ != kNoHandle) files_.close(dir_);
  dir_ = opened.value;
}

void Opener::refusePlantedLink() {
  const auto link = files_.statusOf(dir_, base_);
  const auto directory = files_.status(dir_);
  if (link.error != 0 || directory.error != 0) return;
  if (isPlantedLink(link.value, directory.value, files_.user()))
    fail(ErrorCode::DiskWriteProtect, EACCES, FailureReason::PlantedLink,
         files_.userName(link.value.owner));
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
// rewrite elsewhere.
void Opener::followLinks() {
  for (int links = 0;; ++links) {
    const auto entry = files_.statusOf(dir_, base_);
    if (entry.error != 0 || entry.value.kind != FileKind::Link) return;
    if (links == kMostLinks) failFile(FileOperation::Open, ELOOP);
    const auto target = files_.readLink(dir_, base_);
    if (target.error != 0) failFile(FileOperation::Open, target.error);
    const Split where = split(target.value);
    if (!where.directory.empty())
      enterDirectory(where.directory[0] == '/' ? kWorkingDirectory : dir_, where.directory);
    base_ = where.base;
  }
}

Result<Handle> Opener::openHere() {
  const Access access = purpose_ == OpenFor::Reading ? Access::Read : Access::ReadWrite;
  auto opened = files_.open(dir_, base_, access, Create::No);
  if (opened.error == ENOENT && purpose_ == OpenFor::Rewrite)
    opened = files_.open(dir_, base_, access, Create::Exclusive, 0666);
  return opened;
}

// The file, or nothing when the name changed under the open and is to be
// looked up again.
std::optional<Handle> Opener::tryOpen() {
  followLinks();
  auto opened = openHere();
  // Made by someone else meanwhile, or turned into a link since it was read.
  if (opened.error == EEXIST || opened.error == ELOOP) return std::nullopt;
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
  return settle(opened.value);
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
    enterDirectory(kWorkingDirectory, named.directory);
    base_ = named.base;
    refused_ = 0;
    refusePlantedLink();
    refuseCaseVariant();
    if (const auto file = tryOpen()) {
      OpenedFile opened{*file, dir_, base_, shown_, refused_};
      dir_ = kNoHandle;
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
