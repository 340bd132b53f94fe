// SPDX-License-Identifier: MIT
#include "platform/file/posix_directory_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>

#include "platform/process/fatal_signals.h"
#include "services/failure.h"
#include "services/file/journal_format.h"
#include "services/record_file.h"
#include "testing/faulty_file_system.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

using testing::Bytes;
using testing::failureOf;
using testing::readFile;
using testing::writeFile;

namespace fs = std::filesystem;

// Byte i is seed + 7i, cut to 8 bits: seed 1 gives 1, 8, 15. Two different seeds differ at every
// position, so old and new contents can be told apart byte by byte. Neighbouring records differ
// too, since 48 * 7 = 336 moves the value on by 80.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// A directory, the one a rewrite was to make of it, and the file as a
// rewrite killed half-way leaves it: the first 100 records new, the rest old.
struct TornRewrite {
  Bytes old;
  Bytes rewritten;
  Bytes torn;
};
TornRewrite tornRewrite() {
  TornRewrite made{pattern(200 * 48, 1), pattern(200 * 48, 2), {}};
  made.torn = made.old;
  // 4800 bytes are 100 records of 48. torn began as a full copy of old, so bytes 4800 to 9599 stay
  // old.
  std::copy(made.rewritten.begin(), made.rewritten.begin() + 4800, made.torn.begin());
  return made;
}

// Runs body in a child process and returns its exit status, or -1 if it died.
int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and buffered output the child inherited from the test runner. A
  // failed EXPECT in the child would not reach the parent, so bodies return a number, and it must
  // fit in 0 to 255.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status cannot be negative, so -1 stands apart from whatever a body returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives a test an empty working directory, a state directory of its own and one store with a
// record file on it. The members depend on their order: dir is taken from temp, and file is built
// on store.
class PosixDirectoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept so that TearDown can leave dir before the members, temp among them, are destroyed.
    previous = fs::current_path();
    fs::current_path(dir);
    // The runner's state directory, of the test's own (any user may make it).
    fs::permissions(stateHome.path(), fs::perms(0777));
    // Children inherit the environment, so a forked run looks for its state directory here too.
    setenv("XDG_STATE_HOME", stateHome.path().c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(previous);
    unsetenv("XDG_STATE_HOME");
  }

  // Writes 200 records of value through a record file and commits.
  static void rewriteAll(RecordFile& target, std::uint8_t value) {
    // Records count from 1 and record k starts at byte (k - 1) * 48, so this loop covers bytes 0
    // to 9599. Failures of a write or of the commit pass through to the caller.
    for (int k = 1; k <= 200; ++k) {
      target.copyIntoBuffer(Bytes(48, value));
      target.write(k);
    }
    target.commit();
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // rfind from position 0 can match only at the start of the name. The prefix covers staged
      // copies and journals alike, since both begin with the file's name between dots.
      if (name.rfind(".VORPEL.FON.", 0) == 0) names.push_back(name);
    }
    return names;
  }

  // The file's inode: the same one after a rewrite means it was written in place.
  static ino_t inodeOf(const char* path) {
    struct stat status {};
    // If the stat fails, the zeroed struct makes the answer 0.
    stat(path, &status);
    return status.st_ino;
  }

  testing::TempDir temp{"file"};
  testing::TempDir stateHome{"state"};
  fs::path dir = temp.path();
  fs::path previous;
  PosixDirectoryFile store;
  RecordFile file{store.file};
};

TEST_F(PosixDirectoryFileTest, OpeningAMissingFileCreatesItEmpty) {
  file.open("VORPEL.FON", 48);
  EXPECT_TRUE(fs::exists("VORPEL.FON"));
  EXPECT_EQ(fs::file_size("VORPEL.FON"), 0u);
  // Record 1 lies past the end of the empty file and has to read as 48 zero bytes, not fail.
  file.read(1);
  EXPECT_EQ(Bytes(file.buffer().begin(), file.buffer().end()), Bytes(48, 0));
}

TEST_F(PosixDirectoryFileTest, OneRecordInANewFileFillsOneBlock) {
  file.open("VORPEL.FON", 48);
  file.copyIntoBuffer(Bytes(48, 'r'));
  file.write(1);
  file.commit();
  // The file grows to 128 bytes, not 48: the record comes first and the other 80 bytes are zero.
  Bytes expected(128, 0);
  std::fill_n(expected.begin(), 48, 'r');
  EXPECT_EQ(readFile("VORPEL.FON"), expected);
}

TEST_F(PosixDirectoryFileTest, TheOriginalStaysUntilCommitAndIsReplacedWhole) {
  // 150 records are 7200 bytes, so the rewrite also has to lengthen the file, to 9600.
  const Bytes original = pattern(150 * 48, 1);
  writeFile("VORPEL.FON", original);
  file.open("VORPEL.FON", 48);
  for (int k = 1; k <= 200; ++k) {
    file.copyIntoBuffer(Bytes(48, 'n'));
    file.write(k);
    // Compared after each write, and ASSERT stops at the first record that reached the original
    // too early.
    ASSERT_EQ(readFile("VORPEL.FON"), original) << "record " << k;
  }
  file.read(200);  // reads see the writes before the commit
  EXPECT_EQ(Bytes(file.buffer().begin(), file.buffer().end()), Bytes(48, 'n'));
  file.commit();
  EXPECT_EQ(readFile("VORPEL.FON"), Bytes(200 * 48, 'n'));
  EXPECT_TRUE(leftovers().empty());
  file.read(7);  // and after it, through the same open file
  EXPECT_EQ(Bytes(file.buffer().begin(), file.buffer().end()), Bytes(48, 'n'));
  file.close();
}

TEST_F(PosixDirectoryFileTest, ClosingBeforeCommitLeavesTheOriginalAndNoStagedFile) {
  const Bytes original = pattern(200 * 48, 3);
  writeFile("VORPEL.FON", original);
  file.open("VORPEL.FON", 48);
  // One write is enough to have changes pending, and close has to drop them because no commit
  // came.
  file.copyIntoBuffer(Bytes(48, 'x'));
  file.write(5);
  file.close();
  EXPECT_EQ(readFile("VORPEL.FON"), original);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PosixDirectoryFileTest, ALongFileKeepsItsTailAndLength) {
  // 12005 bytes: 200 records to rewrite, 50 more and 5 bytes of an unfinished one. The last 2405
  // bytes must come through unchanged.
  const Bytes original = pattern(250 * 48 + 5, 9);
  writeFile("VORPEL.FON", original);
  file.open("VORPEL.FON", 48);
  rewriteAll(file, 'n');
  const Bytes after = readFile("VORPEL.FON");
  ASSERT_EQ(after.size(), original.size());
  EXPECT_EQ(Bytes(after.begin() + 200 * 48, after.end()),
            Bytes(original.begin() + 200 * 48, original.end()));
}

TEST_F(PosixDirectoryFileTest, ModeIsKept) {
  writeFile("VORPEL.FON", pattern(9600, 0));
  // A replacement file starts with its own mode, so the old one has to be carried over to it.
  fs::permissions("VORPEL.FON", fs::perms(0640));
  file.open("VORPEL.FON", 48);
  rewriteAll(file, 'n');
  EXPECT_EQ(fs::status("VORPEL.FON").permissions() & fs::perms::mask, fs::perms(0640));
}

TEST_F(PosixDirectoryFileTest, ASymlinkStaysALinkAndItsTargetIsRewritten) {
  fs::create_directory("real");
  writeFile("real/DIAL.DAT", pattern(9600, 0));
  // Renaming a new file onto VORPEL.FON would replace the link and leave real/DIAL.DAT old. The
  // rewrite has to work on the name the link leads to.
  fs::create_symlink("real/DIAL.DAT", "VORPEL.FON");
  file.open("VORPEL.FON", 48);
  rewriteAll(file, 'n');
  EXPECT_TRUE(fs::is_symlink("VORPEL.FON"));
  EXPECT_EQ(readFile("real/DIAL.DAT"), Bytes(9600, 'n'));
}

TEST_F(PosixDirectoryFileTest, AHardLinkedFileIsWrittenInPlaceSoBothNamesSeeIt) {
  writeFile("VORPEL.FON", pattern(9600, 0));
  // Its journal's mark is a user attribute; without them a linked file is refused.
  if (setxattr("VORPEL.FON", "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "this file system takes no user attributes";
  removexattr("VORPEL.FON", "user.probe");
  fs::create_hard_link("VORPEL.FON", "OTHER.FON");
  const ino_t before = inodeOf("VORPEL.FON");
  file.open("VORPEL.FON", 48);
  rewriteAll(file, 'n');
  EXPECT_EQ(inodeOf("VORPEL.FON"), before);
  EXPECT_EQ(readFile("OTHER.FON"), Bytes(9600, 'n'));
}

TEST_F(PosixDirectoryFileTest, AnExtendedAttributeAndHolesAreKept) {
  writeFile("VORPEL.FON", pattern(9600, 0));
  ASSERT_EQ(truncate("VORPEL.FON", 64 << 20), 0);  // a 64 MiB hole past the directory
  if (setxattr("VORPEL.FON", "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "this file system takes no user attributes";
  file.open("VORPEL.FON", 48);
  rewriteAll(file, 'n');
  file.close();
  // Zeroed and longer than the value, so the four bytes read end in a null for EXPECT_STREQ.
  char value[8] = {};
  EXPECT_EQ(getxattr("VORPEL.FON", "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  struct stat status {};
  ASSERT_EQ(stat("VORPEL.FON", &status), 0);
  EXPECT_EQ(status.st_size, 64 << 20);
  // st_blocks counts units of 512 bytes. A copy that wrote the hole out as zeros would take about
  // 64 MiB, while the 9600 bytes of records stay far below the 1 MiB bound.
  EXPECT_LT(status.st_blocks * 512, 1 << 20) << "the hole was filled";
}

TEST_F(PosixDirectoryFileTest, ASecondOpeningWhileTheFirstHoldsTheFileIsRefused) {
  writeFile("VORPEL.FON", pattern(9600, 0));
  file.open("VORPEL.FON", 48);
  // Both openings are in one process. An flock belongs to the open file description and not to the
  // process, so two openings can conflict even here.
  PosixDirectoryFile second;
  try {
    second.file.open("VORPEL.FON");
    ADD_FAILURE() << "opened twice";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, ErrorCode::AccessConflict);
    EXPECT_EQ(failure.error, EWOULDBLOCK);
  }
  file.close();
  // The refused object is used again: a failed open must leave it fit for another try, and close
  // must have let go of the lock.
  EXPECT_NO_THROW(second.file.open("VORPEL.FON"));
}

TEST_F(PosixDirectoryFileTest, AStagedCopyLeftByARunThatIsGoneIsRemovedAtOpen) {
  writeFile("VORPEL.FON", pattern(9600, 0));
  // The two planted names differ in their last part, six characters against five. Only the first
  // may be taken for a staged copy.
  writeFile(".VORPEL.FON.Ab12cD", Bytes(100, 'h'));
  writeFile(".VORPEL.FON.notes", Bytes(10, 'k'));  // not one of ours
  file.open("VORPEL.FON", 48);
  EXPECT_EQ(leftovers(), std::vector<std::string>{".VORPEL.FON.notes"});
}

TEST_F(PosixDirectoryFileTest, AFailedWriteLeavesTheOriginalAndReportsItsCode) {
  // The codes of no space, a quota, an i/o error, a read-only file system, a
  // device gone and any other error (the errno table is in file_errors_test).
  const struct {
    int error;
    ErrorCode code;
  } cases[] = {{ENOSPC, ErrorCode::DiskFull},
               {EIO, ErrorCode::DiskMediaError},
               {EROFS, ErrorCode::DiskWriteProtect},
               {ENXIO, ErrorCode::DiskNotReady},
               {EBADF, ErrorCode::DeviceIoError}};
  // Each case writes this again, so a failure in one case does not spoil the next.
  const Bytes original = pattern(200 * 48, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(numberOf(c.code));
    writeFile("VORPEL.FON", original);
    // Built by hand instead of through PosixDirectoryFile, to put the faulty layer between the
    // store and the real calls. Each object uses the ones above it, so they must be declared, and
    // are destroyed, in this order.
    PosixFileSystem posix;
    testing::FaultyFileSystem faulty(posix);
    PosixSignalHooks signals;
    DirectoryFile directory(faulty, signals);
    RecordFile faultyFile(directory);
    faultyFile.open("VORPEL.FON", 48);
    // The write that carries record 37.
    faulty.failWriteOf(36 * 48, 48, c.error);
    // rewriteAll includes the commit, so the code is caught whether the bytes go out at the write
    // or only then.
    EXPECT_EQ(failureOf([&] { rewriteAll(faultyFile, 'n'); }), c.code);
    faultyFile.close();
    EXPECT_EQ(readFile("VORPEL.FON"), original);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(PosixDirectoryFileTest, NamesThatAreNotFilesAreBadFileNumbers) {
  fs::create_directory("ADIR");
  // A link to itself, which cannot be resolved: following it ends in ELOOP.
  fs::create_symlink("LOOP", "LOOP");
  // Opening a pipe with no partner can block, so this case also needs the open to return at once.
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);
  for (const char* name : {"ADIR", "LOOP", "PIPE"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { file.open(name, 48); }), ErrorCode::BadFileNumber);
  }
  // A missing directory is reported apart from a name that exists but is no regular file.
  EXPECT_EQ(failureOf([&] { file.open("missing/VORPEL.FON", 48); }), ErrorCode::TooManyFiles);
}

TEST_F(PosixDirectoryFileTest, AFileSizeLimitIsDiskFullWithTheOriginalUntouched) {
  const Bytes original = pattern(150 * 48, 2);
  writeFile("VORPEL.FON", original);
  const int status = inChild([] {
    // The default action of SIGXFSZ ends the process. Ignored, the write over the limit fails with
    // EFBIG, which the store can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // 7300 bytes: the original 7200 fit, the rewritten 9600 do not. Record 152 ends at 7296 and
    // record 153 would end at 7344.
    rlimit limit{150 * 48 + 100, 150 * 48 + 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    PosixDirectoryFile child;
    RecordFile childFile(child.file);
    childFile.open("VORPEL.FON", 48);
    try {
      rewriteAll(childFile, 'n');
    } catch (const Failure& failure) {
      return numberOf(failure.code);
    }
    return 0;
  });
  EXPECT_EQ(status, numberOf(ErrorCode::DiskFull));
  EXPECT_EQ(readFile("VORPEL.FON"), original);
  EXPECT_TRUE(leftovers().empty());
}

// A small file system: 16 KiB, four pages. A complete directory (three pages)
// has no room for a staged copy but needs none; a short one must grow.
TEST_F(PosixDirectoryFileTest, AFullFileSystemRewritesACompleteFileInPlaceAndNeverAShortOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  // records is the length before the rewrite, code the child's exit status, with 0 for success,
  // and rewritten says whether the new or the old contents must be found.
  struct Case {
    std::size_t records;
    int code;
    bool rewritten;
  } cases[] = {{200, 0, true}, {150, numberOf(ErrorCode::DiskFull), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const int status = inChild([this, c] {
      // A mount namespace of its own, so the small file system disappears with the child. Status
      // 100 means the set-up was refused, 101 wrong contents and 102 a stray file.
      if (unshare(CLONE_NEWNS) != 0) return 100;
      // Where mounts are shared, a new one would spread back to the parent's namespace. Making the
      // whole tree private first prevents that.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 100;
      // The second case finds this directory already there, which create_directories accepts.
      fs::create_directories(dir / "small");
      // With pages of 4 KiB, 9600 bytes take three of the four, so a second copy cannot fit. The
      // short file takes two and its staged copy would need three more, five in all.
      if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=16k") != 0) return 100;
      fs::current_path(dir / "small");
      const Bytes original = pattern(c.records * 48, 4);
      writeFile("VORPEL.FON", original);
      PosixDirectoryFile child;
      RecordFile childFile(child.file);
      int code = 0;
      try {
        childFile.open("VORPEL.FON", 48);
        rewriteAll(childFile, 'n');
      } catch (const Failure& failure) {
        code = numberOf(failure.code);
      }
      childFile.close();
      // The short file could have grown in place to three pages, but it must be found unchanged:
      // running out of room may not lead to an in-place write that lengthens the file.
      if (readFile("VORPEL.FON") != (c.rewritten ? Bytes(200 * 48, 'n') : original)) return 101;
      for (const auto& entry : fs::directory_iterator(".")) {
        if (entry.path().filename() != "VORPEL.FON") return 102;
      }
      return code;
    });
    if (status == 100) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, c.code);
  }
}

// Runs body in a child as an ordinary user, so permission bits count even
// when the tests run as root.
int asOrdinaryUser(const std::function<int()>& body) {
  return inChild([&] {
    // The group has to change first, since without root's user id setgid would be refused. Root
    // cannot be regained after setuid, hence the child. A run that was not root to begin with goes
    // on as it is.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
    return body();
  });
}

// As an ordinary user: VORPEL.FON opened and every record rewritten to 'n';
// the failure's code, or what done says of the run that succeeded (0: fine).
int rewriteAsOrdinaryUser(const std::function<int(const RecordFile&)>& done = {}) {
  return asOrdinaryUser([&] {
    PosixDirectoryFile child;
    RecordFile childFile(child.file);
    try {
      childFile.open("VORPEL.FON", 48);
      for (int k = 1; k <= 200; ++k) {
        childFile.copyIntoBuffer(Bytes(48, 'n'));
        childFile.write(k);
      }
      childFile.commit();
    } catch (const Failure& failure) {
      return numberOf(failure.code);
    }
    // done runs after the commit while childFile still exists, so it can look at the warnings of
    // that run.
    return done ? done(childFile) : 0;
  });
}

TEST_F(PosixDirectoryFileTest, AFileWeMayNotWriteIsReadAndEveryWriteIsWriteProtect) {
  const Bytes original = pattern(200 * 48, 6);
  writeFile("VORPEL.FON", original);
  // Lets the ordinary user search the directory, but not create files in it when root owns it.
  fs::permissions(dir, fs::perms(0755));
  fs::permissions("VORPEL.FON", fs::perms(0444));
  const int status = asOrdinaryUser([] {
    PosixDirectoryFile child;
    RecordFile childFile(child.file);
    try {
      childFile.open("VORPEL.FON", 48);
      // Reading the last record shows that a read-only file still opens and reads. The failure is
      // due only at the write after it.
      childFile.read(200);
      childFile.write(1);
    } catch (const Failure& failure) {
      return numberOf(failure.code);
    }
    return 0;
  });
  EXPECT_EQ(status, numberOf(ErrorCode::DiskWriteProtect));
  EXPECT_EQ(readFile("VORPEL.FON"), original);
}

TEST_F(PosixDirectoryFileTest, ADirectoryThatRefusesNewFilesGetsTheRewriteInPlace) {
  writeFile("VORPEL.FON", pattern(200 * 48, 6));
  fs::permissions("VORPEL.FON", fs::perms(0666));
  // Set after VORPEL.FON is written, because from here on an ordinary user can create no staged
  // copy in the directory. The file itself is 0666, so writing into it remains possible.
  fs::permissions(dir, fs::perms(0555));
  const ino_t before = inodeOf("VORPEL.FON");
  const int status = rewriteAsOrdinaryUser();
  // Put back before the checks, so the directory can be emptied whatever they find.
  fs::permissions(dir, fs::perms(0700));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(inodeOf("VORPEL.FON"), before);
  EXPECT_EQ(readFile("VORPEL.FON"), Bytes(200 * 48, 'n'));
}

// A child that stages a copy by writing record 1, runs then, and is ended
// by SIGTERM under the program's signal policy; its wait status.
int stagedThenTerminated(const std::function<void()>& then = {}) {
  // Forks by itself because inChild turns a death by signal into -1, and the callers need to know
  // which signal it was.
  const pid_t pid = fork();
  if (pid == 0) {
    // Installed before the file is opened, so the policy is in force by the time a staged copy
    // exists.
    fatal_signals::install();
    PosixDirectoryFile child;
    RecordFile childFile(child.file);
    childFile.open("VORPEL.FON", 48);
    childFile.copyIntoBuffer(Bytes(48, 'n'));
    childFile.write(1);
    if (then) then();
    raise(SIGTERM);
    // Reached only if SIGTERM did not end the process. The parent then sees a normal exit and its
    // WIFSIGNALED check fails.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(PosixDirectoryFileTest, ASignalThatEndsTheRunRemovesTheStagedFile) {
  const Bytes original = pattern(200 * 48, 8);
  writeFile("VORPEL.FON", original);
  const int status = stagedThenTerminated();
  // Cleaning up must not hide the cause: the parent still has to see a death by SIGTERM, not an
  // ordinary exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(readFile("VORPEL.FON"), original);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PosixDirectoryFileTest, TheStagedFileGoesEvenWhenItsDirectoryWasRenamed) {
  const Bytes original = pattern(200 * 48, 8);
  writeFile("VORPEL.FON", original);
  const fs::path moved = dir.string() + "-moved";
  const int status = stagedThenTerminated([&] {
    // Runs in the child after the staging. A cleanup that used the old path would find nothing
    // there, so it has to reach the file through the directory itself. Status 2 makes the signal
    // check below fail.
    if (rename(dir.c_str(), moved.c_str()) != 0) _exit(2);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  std::vector<std::string> names;
  // leftovers() lists dir, a name that does not exist at this moment, so the moved directory is
  // listed directly.
  for (const auto& entry : fs::directory_iterator(moved)) {
    names.push_back(entry.path().filename().string());
  }
  // Back under the old name before the checks, since the fixture's temp still knows the directory
  // by that path.
  fs::rename(moved, dir);
  EXPECT_EQ(names, std::vector<std::string>{"VORPEL.FON"});
  EXPECT_EQ(readFile("VORPEL.FON"), original);
}

// What a failure says of itself, or nothing when there is none.
std::optional<Failure> failingWith(const std::function<void()>& call) {
  // Keeps the whole Failure, for tests that need reason and detail and not just the code. Other
  // exceptions pass through.
  try {
    call();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

TEST_F(PosixDirectoryFileTest, ALinkIsFollowedOnlyWhereItCannotAimTheRunAtAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  // The table holds two rules. In a sticky directory that others can write, a link made by neither
  // the runner nor the directory's owner is refused outright. Elsewhere a link of another user is
  // followed only if its owner also owns the file it points to: user 65534 linking to a file of
  // 65534 passes, the same link to root's file does not.
  struct Case {
    const char* name;
    fs::perms directory;
    uid_t directoryOwner;
    uid_t linkOwner;
    uid_t fileOwner;  // of notes.txt, where the link points
    bool followed;
    FailureReason reason;
    const char* detail;
  } cases[] = {
      {"another user's link, sticky and world-writable", fs::perms(01777), 0, 65534, 0, false,
       FailureReason::PlantedLink, "nobody"},
      {"another user's link, sticky and group-writable", fs::perms(01770), 0, 65534, 0, false,
       FailureReason::PlantedLink, "nobody"},
      {"the runner's own link", fs::perms(01777), 0, 0, 0, true, FailureReason::None, ""},
      // Root in another user's directory: their link to root's file.
      {"the directory owner's link to root's file", fs::perms(01777), 65534, 65534, 0, false,
       FailureReason::LinkToOthersFile, "nobody to a file owned by root"},
      {"another user's link to root's file, not sticky", fs::perms(0777), 0, 65534, 0, false,
       FailureReason::LinkToOthersFile, "nobody to a file owned by root"},
      {"another user's link to their own file, not sticky", fs::perms(0777), 0, 65534, 65534, true,
       FailureReason::None, ""},
  };
  const Bytes notes(551, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("notes.txt", notes);
    // An id of -1 leaves the group as it is.
    ASSERT_EQ(chown("notes.txt", c.fileOwner, static_cast<gid_t>(-1)), 0);
    fs::permissions("notes.txt", fs::perms(0666));
    fs::remove("VORPEL.FON");
    fs::create_symlink("notes.txt", "VORPEL.FON");
    // lchown changes the link itself, where chown would follow it and give away notes.txt.
    ASSERT_EQ(lchown("VORPEL.FON", c.linkOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chown(dir.c_str(), c.directoryOwner, static_cast<gid_t>(-1)), 0);
    fs::permissions(dir, c.directory);
    PosixDirectoryFile linked;
    RecordFile run(linked.file);
    const auto failure = failingWith([&] {
      run.open("VORPEL.FON", 48);
      rewriteAll(run, 'n');
    });
    // Undone before the checks because the next case creates its files here again, and a shared
    // sticky directory can refuse root an open with O_CREAT.
    fs::permissions(dir, fs::perms(0700));
    ASSERT_EQ(chown(dir.c_str(), 0, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(failure.has_value(), !c.followed);
    if (failure) {
      EXPECT_EQ(failure->reason, c.reason);
      EXPECT_EQ(failure->detail, c.detail);
      // A refusal has to come before the first byte is written through the link.
      EXPECT_EQ(readFile("notes.txt"), notes);
    }
    fs::remove("notes.txt");
  }
  fs::remove("VORPEL.FON");
}

TEST_F(PosixDirectoryFileTest, AnotherMembersFileInAStickyDirectoryIsWrittenNotRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // Whatever fs.protected_regular says: the file exists, so it is not opened
  // with O_CREAT, which that setting may refuse.
  writeFile("VORPEL.FON", pattern(200 * 48, 3));
  // User 65533 is neither root nor the 65534 the child runs as. In a sticky directory the child
  // may not rename over a file it does not own, so the 0666 mode is what lets the rewrite through,
  // in place.
  ASSERT_EQ(chown("VORPEL.FON", 65533, 65533), 0);
  fs::permissions("VORPEL.FON", fs::perms(0666));
  fs::permissions(dir, fs::perms(01777));
  const int status = rewriteAsOrdinaryUser();
  fs::permissions(dir, fs::perms(0700));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile("VORPEL.FON"), Bytes(200 * 48, 'n'));
}

TEST_F(PosixDirectoryFileTest, AProgramHoldingAnFlockIsAnotherProgramInUse) {
  writeFile("VORPEL.FON", pattern(200 * 48, 4));
  // A separate open file description, so its flock conflicts with the store's just as another
  // process's would.
  const int other = ::open("VORPEL.FON", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  const auto failure = failingWith([&] { file.open("VORPEL.FON", 48); });
  ::close(other);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, ErrorCode::AccessConflict);
  EXPECT_EQ(failure->reason, FailureReason::LockedByAnotherRun);
}

TEST_F(PosixDirectoryFileTest, AWriterThatPutsTheTimeBackIsStillSeen) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "staged");
    const Bytes original = pattern(200 * 48, 5);
    writeFile("VORPEL.FON", original);
    // The second name forces the in-place way, as in the hard link test. Without it the rewrite is
    // staged.
    if (inPlace) fs::create_hard_link("VORPEL.FON", "OTHER.FON");
    PosixDirectoryFile watched;
    RecordFile run(watched.file);
    run.open("VORPEL.FON", 48);
    run.copyIntoBuffer(Bytes(48, 'n'));
    run.write(1);
    // Another program changes a telephone number and puts the time back, as
    // cp -p, rsync -t or touch -r do.
    struct stat before {};
    ASSERT_EQ(stat("VORPEL.FON", &before), 0);
    const int other = ::open("VORPEL.FON", O_WRONLY);
    // Byte 78, which is position 30 of record 2. The pattern has 39 there and '9' is 57, so the
    // contents really change while the size stays the same.
    ASSERT_EQ(pwrite(other, "9", 1, 48 + 30), 1);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // This restores the access and modification times, but the kernel sets the change time to now
    // and offers no call to put it back. Only that time still gives the writer away.
    ASSERT_EQ(futimens(other, times), 0);
    ::close(other);
    Bytes changed = original;
    changed[48 + 30] = '9';
    // The foreign write came after the open and the first record, so the commit has to look at the
    // file again.
    const auto failure = failingWith([&] { run.commit(); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, FailureReason::ChangedByAnotherProgram);
    run.close();
    // The other program's byte survives and record 1 is not the new one, in either way of writing.
    EXPECT_EQ(readFile("VORPEL.FON"), changed);
    fs::remove("OTHER.FON");
  }
}

// A journal file beside VORPEL.FON, as a killed run or another user leaves it.
void plantJournal(const std::string& name, const std::vector<std::uint8_t>& bytes, uid_t owner,
                  fs::perms mode) {
  writeFile(name, bytes);
  // Giving a file to its present owner is allowed without root, so a test may pass geteuid() here
  // as an ordinary user.
  ASSERT_EQ(chown(name.c_str(), owner, static_cast<gid_t>(-1)), 0);
  fs::permissions(name, mode);
}

// A journal for VORPEL.FON as it is now, of a rewrite from old to new.
std::vector<std::uint8_t> journalFor(const Bytes& old, const Bytes& now, std::size_t length) {
  struct stat status {};
  stat("VORPEL.FON", &status);
  return encodeJournal({status.st_dev, status.st_ino, old.size(), old.size(), length, 48},
                       std::span(old).first(length), std::span(now).first(length));
}

TEST_F(PosixDirectoryFileTest, OnlyAJournalThatProvesItselfIsApplied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's journal";
  const auto [old, rewritten, torn] = tornRewrite();
  // A journal is applied only if the runner can rely on its owner and mode and the file is a mix
  // of its old and new bytes. A file wholly new, or holding bytes of neither version, is left
  // alone and the journal removed. Another user's journal counts only where that user may write
  // the file through its group, and one that does not count stays where it is.
  struct Case {
    const char* name;
    Bytes file;      // VORPEL.FON before the run opens it
    uid_t owner;     // the journal's owner
    fs::perms mode;  // and its mode
    bool garbage;    // a journal whose bytes are not one
    Bytes expected;  // VORPEL.FON once opened
    bool journalStays;
    fs::perms fileMode = fs::perms(0644);  // VORPEL.FON's, of group nogroup
  } cases[] = {
      {"the runner's own journal of a torn file", torn, 0, fs::perms(0600), false, old, false},
      {"another user's, who may not write the file", torn, 65534, fs::perms(0600), false, torn,
       true},
      {"one others may write", torn, 0, fs::perms(0622), false, torn, true},
      {"not a journal at all: the runner's own goes", torn, 0, fs::perms(0600), true, torn, false},
      {"another user's that is no journal stays", torn, 65534, fs::perms(0600), true, torn, true},
      {"a file all new: the rewrite had finished", rewritten, 0, fs::perms(0600), false, rewritten,
       false},
      {"a file written since (a backup copied back)", pattern(200 * 48, 3), 0, fs::perms(0600),
       false, pattern(200 * 48, 3), false},
      // nobody's own group is nogroup, which VORPEL.FON belongs to.
      {"a member's journal, where the group may write the file", torn, 65534, fs::perms(0640),
       false, old, false, fs::perms(0664)},
      {"a member's journal, where the group may not write", torn, 65534, fs::perms(0640), false,
       torn, true, fs::perms(0644)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("VORPEL.FON", c.file);
    // Owner root, group 65534: the group bits of fileMode then decide whether user 65534 could
    // have written the file.
    ASSERT_EQ(chown("VORPEL.FON", 0, 65534), 0);
    fs::permissions("VORPEL.FON", c.fileMode);
    const std::string name = ".VORPEL.FON.journal.Zq8Rt2";
    std::vector<std::uint8_t> journal = journalFor(old, rewritten, 200 * 48);
    if (c.garbage) journal.assign(48, 0);  // a zero-length header, as planted
    plantJournal(name, journal, c.owner, c.mode);
    {
      PosixDirectoryFile opening;
      RecordFile run(opening.file);
      // No record is written, so a change in the file can come only from the recovery done while
      // opening.
      run.open("VORPEL.FON", 48);
      run.close();
    }
    EXPECT_EQ(readFile("VORPEL.FON"), c.expected);
    EXPECT_EQ(fs::exists(name), c.journalStays);
    fs::remove(name);
  }
}

TEST_F(PosixDirectoryFileTest, AJournalClaimingAHugeLengthCostsNothing) {
  const Bytes old = pattern(200 * 48, 1);
  writeFile("VORPEL.FON", old);
  struct stat status {};
  ASSERT_EQ(stat("VORPEL.FON", &status), 0);
  // Encoded as a journal without contents, then changed by hand to claim a length it does not
  // have.
  auto journal = encodeJournal({status.st_dev, status.st_ino, 9600, 9600, 0, 48}, {}, {});
  journal[40] = 0xff;  // length: about 2 GiB
  // Stored low byte first, the four bytes ff 00 00 7f read as 0x7f0000ff, or 2130706687. Reserving
  // memory or reading by that claim, before comparing it with the journal's real size, would be
  // the cost.
  journal[43] = 0x7f;
  writeFile(".VORPEL.FON.journal.Hg3Lk9", journal);
  file.open("VORPEL.FON", 48);
  file.close();
  EXPECT_EQ(readFile("VORPEL.FON"), old);
  EXPECT_FALSE(fs::exists(".VORPEL.FON.journal.Hg3Lk9")) << "the runner's own, and no journal";
}

TEST_F(PosixDirectoryFileTest, APutBackThatFailsKeepsTheJournalAndSaysSo) {
  const auto [old, rewritten, torn] = tornRewrite();
  writeFile("VORPEL.FON", torn);
  plantJournal(".VORPEL.FON.journal.Fb5Nm1", journalFor(old, rewritten, 200 * 48), geteuid(),
               fs::perms(0600));
  const int status = inChild([] {
    // A file-size limit below the file: the put-back cannot be written.
    std::signal(SIGXFSZ, SIG_IGN);
    // Reading is not limited, so the journal can still be examined. Writes past byte 100 of the
    // 9600 fail, and the limit ends with the child.
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    PosixDirectoryFile child;
    RecordFile childFile(child.file);
    try {
      childFile.open("VORPEL.FON", 48);
    } catch (const Failure& failure) {
      // Status 0 is the expected failure naming the journal, 2 another failure, and 1 an open that
      // reported none.
      return failure.reason == FailureReason::RollbackFailed &&
                     failure.detail == ".VORPEL.FON.journal.Fb5Nm1"
                 ? 0
                 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  // The journal holds the only copy of the old first half, so it may go only after a put-back that
  // worked.
  EXPECT_TRUE(fs::exists(".VORPEL.FON.journal.Fb5Nm1")) << "kept for the next run";
  // The next run, without the limit, puts the old directory back.
  file.open("VORPEL.FON", 48);
  file.close();
  EXPECT_EQ(readFile("VORPEL.FON"), old);
  EXPECT_FALSE(fs::exists(".VORPEL.FON.journal.Fb5Nm1"));
}

TEST_F(PosixDirectoryFileTest, WithNoJournalBesideTheFileItGoesToTheRunnersStateDirectory) {
  const auto [old, rewritten, torn] = tornRewrite();
  writeFile("VORPEL.FON", torn);
  // As a run killed in a directory that refused a journal leaves it.
  const fs::path state = stateHome.path() / "korbilan";
  // Made by the test's own user and removed again further down, so that the child, which may be
  // another user, has to create its own.
  fs::create_directories(state);
  struct stat status {};
  ASSERT_EQ(stat("VORPEL.FON", &status), 0);
  const fs::path left =
      state / ("journal-" + std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino));
  // Away from the file, the journal is found by the device and inode in its name, not by the name
  // VORPEL.FON.
  writeFile(left, journalFor(old, rewritten, 200 * 48));
  file.open("VORPEL.FON", 48);
  file.close();
  EXPECT_EQ(readFile("VORPEL.FON"), old);
  EXPECT_FALSE(fs::exists(left));
  // A rewrite in a directory that refuses new files: the journal goes there,
  // and is gone once the rewrite is on disk; nothing to warn of.
  fs::remove(state);
  fs::permissions("VORPEL.FON", fs::perms(0666));
  fs::permissions(dir, fs::perms(0555));
  // Status 1 would mean that the run succeeded but had something to warn of.
  const int status2 =
      rewriteAsOrdinaryUser([](const RecordFile& run) { return run.warnings().empty() ? 0 : 1; });
  fs::permissions(dir, fs::perms(0700));
  EXPECT_EQ(status2, 0);
  EXPECT_EQ(readFile("VORPEL.FON"), Bytes(200 * 48, 'n'));
  ASSERT_TRUE(fs::exists(state)) << "made for the journal";
  EXPECT_TRUE(fs::is_empty(state));
}

TEST_F(PosixDirectoryFileTest, WithNoJournalAnywhereTheRunSaysSo) {
  writeFile("VORPEL.FON", pattern(200 * 48, 6));
  fs::permissions("VORPEL.FON", fs::perms(0666));
  fs::permissions(dir, fs::perms(0555));
  // No directory can be made under /proc, so the second place for a journal fails as well as the
  // first. The rewrite must go ahead all the same and leave a warning.
  setenv("XDG_STATE_HOME", "/proc/korbilan-nowhere", 1);
  const int status = rewriteAsOrdinaryUser([](const RecordFile& run) {
    // Compares the full text, including the path built from XDG_STATE_HOME, so a change of wording
    // has to be made here too.
    return run.warnings() ==
                   std::vector<std::string>{
                       "VORPEL.FON was written in place without a rollback journal (none could be "
                       "made beside it or in /proc/korbilan-nowhere/korbilan); a kill or power "
                       "loss "
                       "during those writes could have torn it"}
               ? 0
               : 1;
  });
  fs::permissions(dir, fs::perms(0700));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile("VORPEL.FON"), Bytes(200 * 48, 'n'));
}

}  // namespace
}  // namespace korbilan
