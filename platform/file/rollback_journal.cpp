/*
 * Saves the start of a file, old and new bytes together, in a second file before that start is
 * overwritten in place, and copies the old bytes back if the overwrite fails. The constructor
 * writes and flushes the journal, so it must finish before the overwrite begins; the same run then
 * ends with discard() or restore(). The static trusted() and rollBack() work on descriptors alone,
 * for a journal left by an earlier run. Both ways back write the old bytes, set the old size and
 * flush, in that order.
 */
#include "platform/file/rollback_journal.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/file/full_io.h"
#include "platform/file/hidden_file.h"
#include "platform/file/hidden_names.h"
#include "platform/file/journal_format.h"

namespace korbilan {
namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
  return writeFully(fd, data, size, at) == 0;
}

// length bytes of fd from the start, zero-filled past its end.
std::optional<std::vector<std::uint8_t>> readStart(int fd, std::uint64_t length) {
  std::vector<std::uint8_t> bytes(length, 0);
  if (readFully(fd, bytes.data(), bytes.size(), 0) < 0) return std::nullopt;
  return bytes;
}

// The groups of uid, by name as the system knows it.
std::vector<gid_t> groupsOf(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // An unknown uid gives no groups, and so does an entry too long for the buffer; trusted() then
  // has one way fewer to accept the owner.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // With more than 64 groups the call fails and puts the number needed in count, so for 70 groups
  // the second try has room for 70.
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {};
  }
  // Cuts the unused slots off: with 3 groups the other 61 still hold 0 and would pass for
  // membership of group 0.
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// Whether the file's access ACL gives uid (or one of groups) write, within
// its mask. The stored form: a version word, then tag, permissions, id.
bool aclLetsWrite(int fileFd, uid_t uid, const std::vector<gid_t>& groups) {
  std::uint8_t acl[1024];
  const ssize_t size = fgetxattr(fileFd, "system.posix_acl_access", acl, sizeof acl);
  // A file without an ACL, or with one larger than the buffer, gives -1 and ends here too.
  if (size < 4) return false;
  // The stored numbers are little-endian; putting them together byte by byte works on a machine of
  // either byte order.
  auto word16 = [&](std::size_t at) { return static_cast<unsigned>(acl[at] | acl[at + 1] << 8); };
  auto word32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(acl[at] | acl[at + 1] << 8 | acl[at + 2] << 16 |
                                      static_cast<std::uint32_t>(acl[at + 3]) << 24);
  };
  constexpr unsigned kUser = 0x02, kGroup = 0x08, kMask = 0x10, kWrite = 0x02;
  bool granted = false;
  bool masked = true;  // no mask entry: nothing is masked
  // Entries are 8 bytes each after the 4-byte version. The bytes 02 00 06 00 E8 03 00 00 read as
  // tag 2 (a named user), permissions 6, which include write, and id 1000.
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
    const unsigned tag = word16(at);
    const bool writes = (word16(at + 2) & kWrite) != 0;
    const std::uint32_t id = word32(at + 4);
    if (tag == kUser && id == uid && writes) granted = true;
    if (tag == kGroup && writes && std::ranges::find(groups, id) != groups.end()) granted = true;
    // The mask limits named users and groups alike and may follow them, so it is applied after the
    // loop: a user granted write under a read-only mask gets false.
    if (tag == kMask) masked = writes;
  }
  return granted && masked;
}

}  // namespace

RollbackJournal::RollbackJournal(int dirFd, const std::string& base, int fd,
                                 std::span<const std::uint8_t> after, std::uint64_t unit,
                                 std::uint64_t finalSize, const std::string& name)
    : dirFd_(dirFd) {
  struct stat file {};
  if (dirFd < 0 || unit == 0 || fstat(fd, &file) != 0) return;
  // If after is longer than the file, the rest of before is zeros: 100 bytes in the file and 128
  // in after give 28 of them. The header's originalSize, 100, lets a restore cut them off again.
  const auto before = readStart(fd, after.size());
  if (!before) return;
  const JournalHeader header{static_cast<std::uint64_t>(file.st_dev),
                             static_cast<std::uint64_t>(file.st_ino),
                             static_cast<std::uint64_t>(file.st_size),
                             finalSize,
                             after.size(),
                             unit};
  const std::vector<std::uint8_t> image = encodeJournal(header, *before, after);

  HiddenFile made;
  if (name.empty()) {
    made = createHiddenFile(dirFd, journalPrefix(base));
  } else {
    // O_EXCL below fails on a name that exists, so a journal left there has to go first.
    unlinkat(dirFd, name.c_str(), 0);
    made.fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    made.name = name;
  }
  if (made.fd < 0) return;
  fd_ = made.fd;
  name_ = std::move(made.name);
  // Whoever may read the file may read, check and apply the journal; only
  // this user may write it.
  const mode_t mode = (file.st_mode & 0444) | S_IWUSR | S_IRUSR;
  // Locked by its writer for as long as it lives, so that another run can
  // tell a journal in use from one left by a run that is gone.
  const bool durable = fchmod(fd_, mode) == 0 && lockWholeFile(fd_, F_WRLCK) == 0 &&
                       writeAll(fd_, image.data(), image.size(), 0) && fsync(fd_) == 0 &&
                       fsync(dirFd) == 0;
  // An empty name_ is what makes written() false. The descriptor stays in fd_ for the destructor
  // to close.
  if (!durable) {
    unlinkat(dirFd_, name_.c_str(), 0);
    name_.clear();
  }
}

// The name goes before the descriptor, so the lock is held until the journal can no longer be
// found by name.
RollbackJournal::~RollbackJournal() {
  discard();
  if (fd_ >= 0) close(fd_);
}

void RollbackJournal::discard() {
  if (name_.empty()) return;
  unlinkat(dirFd_, name_.c_str(), 0);
  // Without this flush a power loss could bring the removed name back.
  fsync(dirFd_);
  name_.clear();
}

bool RollbackJournal::restore(int fd) {
  // True here means there was nothing to restore, not that old bytes were put back.
  if (!written()) return true;
  struct stat journal {};
  if (fstat(fd_, &journal) != 0) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(journal.st_size));
  const auto read = readFully(fd_, bytes.data(), bytes.size(), 0);
  const auto header = decodeJournalHeader(bytes);
  // Our own journal: the old bytes go back whatever the file holds now.
  const bool restored = read == static_cast<ssize_t>(bytes.size()) && header &&
                        bytes.size() == journalSize(*header) &&
                        writeAll(fd, bytes.data() + kJournalHeaderSize, header->length, 0) &&
                        ftruncate(fd, static_cast<off_t>(header->originalSize)) == 0 &&
                        fsync(fd) == 0;
  // The old bytes are flushed by now; removing the journal sooner could leave a torn file with
  // nothing to mend it.
  if (restored) discard();
  return restored;
}

// Leaves the journal in place whatever the outcome; removing it is up to the caller.
RollbackJournal::Outcome RollbackJournal::rollBack(int journalFd, int fd) {
  struct stat file {};
  struct stat journal {};
  if (fstat(fd, &file) != 0 || fstat(journalFd, &journal) != 0) return Outcome::NotAJournal;
  const auto limit = static_cast<std::uint64_t>(file.st_size);
  // Never more read than the journal of a file this size can be.
  std::vector<std::uint8_t> start(kJournalHeaderSize);
  if (readFully(journalFd, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size()))
    return Outcome::NotAJournal;
  const auto header = decodeJournalHeader(start);
  // The length is checked before the full buffer is allocated: for a file of 1000 bytes, a header
  // claiming 5000 ends here.
  if (!header || header->length > limit ||
      static_cast<std::uint64_t>(journal.st_size) != journalSize(*header))
    return Outcome::NotAJournal;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(journalSize(*header)));
  if (readFully(journalFd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return Outcome::NotAJournal;
  const auto read = readJournal(bytes, limit);
  if (!read) return Outcome::NotAJournal;
  // A copy of the file under the same name has another inode, so the journal does not apply to it.
  if (read->header.device != static_cast<std::uint64_t>(file.st_dev) ||
      read->header.inode != static_cast<std::uint64_t>(file.st_ino))
    return Outcome::NotThisFiles;
  const auto now = readStart(fd, read->header.length);
  if (!now) return Outcome::Failed;
  if (compareWithJournal(*read, *now) != FileAgainstJournal::Torn) return Outcome::NotThisFiles;
  const bool putBack = writeAll(fd, read->before.data(), read->before.size(), 0) &&
                       ftruncate(fd, static_cast<off_t>(read->header.originalSize)) == 0 &&
                       fsync(fd) == 0;
  return putBack ? Outcome::PutBack : Outcome::Failed;
}

bool RollbackJournal::trusted(int journalFd, const struct stat& file, int fileFd) {
  struct stat journal {};
  if (fstat(journalFd, &journal) != 0 || !S_ISREG(journal.st_mode) || journal.st_nlink != 1)
    return false;
  // Nobody but the owner may write the journal, so the checks below need to ask about that one
  // user.
  if ((journal.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID)) != 0) return false;
  const uid_t owner = journal.st_uid;
  if (owner == 0) return true;
  // Owning the file is not enough: with mode 0444 the owner's write bit is clear and the later
  // checks decide.
  if (owner == file.st_uid && (file.st_mode & S_IWUSR) != 0) return true;
  if ((file.st_mode & S_IWOTH) != 0) return true;
  // These are the groups of the journal's owner, not those of the running process.
  const std::vector<gid_t> groups = groupsOf(owner);
  if ((file.st_mode & S_IWGRP) != 0 && std::ranges::find(groups, file.st_gid) != groups.end())
    return true;
  return aclLetsWrite(fileFd, owner, groups);
}

}  // namespace korbilan
