// SPDX-License-Identifier: MIT
#include "services/file/rollback_journal.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "services/file/hidden_file.h"
#include "services/file/hidden_names.h"
#include "services/file/journal_format.h"
#include "services/file/ownership.h"

namespace korbilan {
namespace {

// length bytes of the file from the start, zero-filled past its end; the
// length of a journal already in memory.
Result<std::vector<std::uint8_t>> readStart(FileSystem& files, Handle file, std::uint64_t length) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0);
  const auto got = files.read(file, bytes, 0);
  return {std::move(bytes), got.error};
}

// Whether exactly bytes.size() bytes were read from the start.
bool readWhole(FileSystem& files, Handle handle, std::span<std::uint8_t> bytes) {
  const auto got = files.read(handle, bytes, 0);
  return got.error == 0 && got.value == bytes.size();
}

// The old bytes and length back, on disk; 0 or the errno that stopped it.
// Only what the file held is written: past its old end the journal holds
// zeros, which a file-size limit or a full disk would refuse.
int putBack(FileSystem& files, Handle file, std::span<const std::uint8_t> before,
            std::uint64_t originalSize) {
  const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(before.size(), originalSize));
  if (const int error = files.write(file, before.first(held), 0)) return error;
  if (const int error = files.resize(file, originalSize)) return error;
  return files.sync(file);
}

}  // namespace

RollbackJournal::RollbackJournal(FileSystem& files, Handle dir, const std::string& base,
                                 Handle file, std::span<const std::uint8_t> after,
                                 std::uint64_t unit, std::uint64_t finalSize, bool marked,
                                 const std::string& name)
    : files_(files), dir_(dir) {
  if (dir == kNoHandle || unit == 0) {
    error_ = EINVAL;
    return;
  }
  const auto status = files_.status(file);
  auto before = status.error == 0 ? readStart(files_, file, after.size())
                                  : Result<std::vector<std::uint8_t>>{{}, status.error};
  if (before.error != 0) {
    error_ = before.error;
    return;
  }
  const JournalHeader header{status.value.device,
                             status.value.inode,
                             status.value.size,
                             finalSize,
                             after.size(),
                             unit,
                             marked};
  const std::vector<std::uint8_t> image = encodeJournal(header, before.value, after);
  digest_ = digestOf(image);

  HiddenFile made;
  if (name.empty()) {
    made = createHiddenFile(files_, dir, journalPrefix(base));
  } else {
    files_.remove(dir, name);
    const auto opened = files_.open(dir, name, Access::ReadWrite, Create::Exclusive, 0600);
    made = {opened.error == 0 ? opened.value : kNoHandle, opened.error == 0 ? name : "",
            opened.error};
  }
  if (made.handle == kNoHandle) {
    error_ = made.error;
    return;
  }
  handle_ = made.handle;
  name_ = std::move(made.name);
  // Whoever may read the file may read, check and apply the journal; only
  // this user may write it. Locked by its writer for as long as it lives,
  // so that another run can tell a journal in use from one left by a run
  // that is gone.
  const std::uint32_t mode = (status.value.mode & kReadBits) | kOwnerRead | kOwnerWrite;
  const auto madeStatus = files_.status(handle_);
  if (madeStatus.error == 0 && madeStatus.value.group != status.value.group) {
    const auto groups = files_.groupsOf(files_.user());
    const bool member = std::ranges::find(groups, status.value.group) != groups.end();
    ofFilesGroup_ = member && files_.setGroup(handle_, status.value.group) == 0;
  }
  int error = files_.setMode(handle_, mode);
  if (error == 0) error = files_.lock(handle_, LockKind::Exclusive);
  if (error == 0) error = files_.write(handle_, image, 0);
  if (error == 0) error = files_.sync(handle_);
  if (error == 0) error = files_.sync(dir);
  if (error != 0) {
    files_.remove(dir_, name_);
    name_.clear();
    error_ = error;
  }
}

RollbackJournal::~RollbackJournal() {
  discard();
  if (handle_ != kNoHandle) files_.close(handle_);
}

void RollbackJournal::discard() {
  if (name_.empty()) return;
  files_.remove(dir_, name_);
  files_.sync(dir_);
  name_.clear();
}

int RollbackJournal::restore(Handle file) {
  if (!written()) return 0;
  const auto status = files_.status(handle_);
  // Ours is small; one too large for memory (on a 32-bit machine) is not ours.
  const bool fits = status.error == 0 && std::in_range<std::ptrdiff_t>(status.value.size);
  std::vector<std::uint8_t> bytes(fits ? static_cast<std::size_t>(status.value.size) : 0);
  const auto header = readWhole(files_, handle_, bytes) ? decodeJournalHeader(bytes) : std::nullopt;
  // Our own journal: the old bytes go back whatever the file holds now.
  const int error = !header || bytes.size() != journalSize(*header)
                        ? EIO
                        : putBack(files_, file,
                                  std::span(bytes).subspan(
                                      kJournalHeaderSize, static_cast<std::size_t>(header->length)),
                                  header->originalSize);
  // Left on disk, for the next run, once this one lets go of its lock.
  if (error != 0) name_.clear();
  return error;
}

RollbackJournal::Judgement RollbackJournal::check(FileSystem& files, Handle journal, Handle file,
                                                  const std::optional<JournalDigest>& digest,
                                                  std::vector<std::uint8_t>& bytes, int& error) {
  const auto fileStatus = files.status(file);
  const auto journalStatus = files.status(journal);
  if (fileStatus.error != 0 || journalStatus.error != 0) return {};
  const std::uint64_t limit = fileStatus.value.size;
  // Never more read than the journal of a file this size can be.
  std::vector<std::uint8_t> start(kJournalHeaderSize);
  if (!readWhole(files, journal, start)) return {};
  const auto header = decodeJournalHeader(start);
  if (!header || header->length > limit || journalStatus.value.size != journalSize(*header) ||
      !std::in_range<std::ptrdiff_t>(journalSize(*header)))
    return {};
  bytes.assign(static_cast<std::size_t>(journalSize(*header)), 0);
  if (!readWhole(files, journal, bytes)) return {};
  const auto read = readJournal(bytes, limit);
  if (!read || (digest && digestOf(bytes) != *digest)) return {};
  const Judgement named{Outcome::FileNotAsLeft, read->header.device == fileStatus.value.device &&
                                                    read->header.inode == fileStatus.value.inode};
  const auto now = readStart(files, file, read->header.length);
  if (now.error != 0) {
    error = now.error;
    return {Outcome::Failed, named.namesFile};
  }
  if (compareWithJournal(*read, now.value) != FileAgainstJournal::Torn) return named;
  // Torn between the two: the journal is this file's, or its bytes are the
  // ones the file's mark vouches for.
  if (!named.namesFile && !digest) return {Outcome::OfAnotherFile, false};
  return {Outcome::PutBack, named.namesFile};
}

RollbackJournal::Judgement RollbackJournal::rollBack(FileSystem& files, Handle journal, Handle file,
                                                     const std::optional<JournalDigest>& digest,
                                                     int& error) {
  std::vector<std::uint8_t> bytes;
  Judgement judgement = check(files, journal, file, digest, bytes, error);
  if (judgement.outcome != Outcome::PutBack) return judgement;
  const auto read = readJournal(bytes, bytes.size());
  error = putBack(files, file, read->before, read->header.originalSize);
  if (error != 0) judgement.outcome = Outcome::Failed;
  return judgement;
}

RollbackJournal::Judgement RollbackJournal::judge(FileSystem& files, Handle journal, Handle file,
                                                  const std::optional<JournalDigest>& digest) {
  std::vector<std::uint8_t> bytes;
  int error = 0;
  return check(files, journal, file, digest, bytes, error);
}

std::optional<JournalHeader> RollbackJournal::headerOf(FileSystem& files, Handle journal) {
  std::vector<std::uint8_t> start(kJournalHeaderSize);
  if (!readWhole(files, journal, start)) return std::nullopt;
  return decodeJournalHeader(start);
}

bool RollbackJournal::trusted(FileSystem& files, Handle journal, Handle file) {
  const auto journalStatus = files.status(journal);
  const auto fileStatus = files.status(file);
  if (journalStatus.error != 0 || fileStatus.error != 0) return false;
  const std::vector<std::uint32_t> groups = files.groupsOf(journalStatus.value.owner);
  const auto acl = files.attribute(file, "system.posix_acl_access");
  return journalTrusted(
      journalStatus.value, fileStatus.value, groups,
      acl.error == 0 ? std::span<const std::uint8_t>(acl.value) : std::span<const std::uint8_t>());
}

}  // namespace korbilan
