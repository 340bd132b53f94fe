// SPDX-License-Identifier: MIT
#include "services/file/rollback_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file/posix_file_system.h"
#include "services/file/hidden_names.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::readFile;
using testing::writeFile;

// The journal on the real file system: its mode and its names as the kernel keeps them.
class RollbackJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); }
  void TearDown() override { ::close(dirFd); }
  std::vector<std::string> journals() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // The data files lie in the same directory, so the listing has to be filtered by name.
      if (isJournalOf(name, "VORPEL.FON")) names.push_back(name);
    }
    return names;
  }

  // Must stay declared before dir, which is initialised from it.
  testing::TempDir temp{"journal"};
  fs::path dir = temp.path();
  int dirFd = -1;
  PosixFileSystem files;
  int error = 0;
};

TEST_F(RollbackJournalTest, PutsBackTheOriginalBytesAndLengthOfItsOwnFileOnly) {
  const Bytes original(7200, 'o');
  writeFile(dir / "VORPEL.FON", original);
  const int fd = ::open((dir / "VORPEL.FON").c_str(), O_RDWR);
  {
    RollbackJournal journal(files, dirFd, "VORPEL.FON", fd, Bytes(9600, 'n'), 48, 9600, false);
    ASSERT_TRUE(journal.written());
    ASSERT_EQ(journals().size(), 1u);
    // Half overwritten and grown, as a killed run leaves it.
    const Bytes half(9600, 'n');
    ASSERT_EQ(pwrite(fd, half.data(), 4800, 0), 4800);
    ASSERT_EQ(ftruncate(fd, 9600), 0);

    const int journalFd = ::open((dir / journals().front()).c_str(), O_RDONLY);
    // Another file is not this journal's.
    writeFile(dir / "OTHER.FON", Bytes(9600, 'x'));
    const int other = ::open((dir / "OTHER.FON").c_str(), O_RDWR);
    EXPECT_EQ(RollbackJournal::rollBack(files, journalFd, other, {}, error).outcome,
              RollbackJournal::Outcome::FileNotAsLeft);
    EXPECT_EQ(readFile(dir / "OTHER.FON"), Bytes(9600, 'x'));
    EXPECT_EQ(RollbackJournal::rollBack(files, journalFd, fd, {}, error).outcome,
              RollbackJournal::Outcome::PutBack);
    ::close(other);
    ::close(journalFd);
  }
  EXPECT_EQ(readFile(dir / "VORPEL.FON"), original);
  EXPECT_TRUE(journals().empty()) << "removed once the overwrite is over";
  ::close(fd);
}

TEST_F(RollbackJournalTest, NoDirectoryMeansNoJournal) {
  writeFile(dir / "VORPEL.FON", Bytes(480, 'o'));
  const int fd = ::open((dir / "VORPEL.FON").c_str(), O_RDWR);
  RollbackJournal journal(files, -1, "VORPEL.FON", fd, Bytes(480, 'n'), 48, 9600, false);
  EXPECT_FALSE(journal.written());
  EXPECT_TRUE(journals().empty());
  ::close(fd);
}

TEST_F(RollbackJournalTest, AFileNotTornBetweenTheTwoIsNotTouched) {
  struct Case {
    const char* name;
    Bytes now;
  } cases[] = {
      {"nothing written yet", Bytes(480, 'o')},
      {"the rewrite finished", Bytes(480, 'n')},
      {"written since by someone else", Bytes(480, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "VORPEL.FON", Bytes(480, 'o'));
    const int fd = ::open((dir / "VORPEL.FON").c_str(), O_RDWR);
    {
      RollbackJournal journal(files, dirFd, "VORPEL.FON", fd, Bytes(480, 'n'), 48, 480, false);
      ASSERT_TRUE(journal.written());
      ASSERT_EQ(pwrite(fd, c.now.data(), c.now.size(), 0), 480);
      const int journalFd = ::open((dir / journals().front()).c_str(), O_RDONLY);
      EXPECT_EQ(RollbackJournal::rollBack(files, journalFd, fd, {}, error).outcome,
                RollbackJournal::Outcome::FileNotAsLeft);
      ::close(journalFd);
    }
    EXPECT_EQ(readFile(dir / "VORPEL.FON"), c.now);
    ::close(fd);
  }
}

TEST_F(RollbackJournalTest, TheJournalIsReadableByWhoeverMayReadTheFile) {
  writeFile(dir / "VORPEL.FON", Bytes(480, 'o'));
  // Set explicitly, since the mode of a newly created file depends on the umask.
  fs::permissions(dir / "VORPEL.FON", fs::perms(0664));
  const int fd = ::open((dir / "VORPEL.FON").c_str(), O_RDWR);
  RollbackJournal journal(files, dirFd, "VORPEL.FON", fd, Bytes(480, 'n'), 48, 480, false);
  ASSERT_TRUE(journal.written());
  // Read permission carries over but group write does not: 0664 on the file gives 0644 on the
  // journal.
  EXPECT_EQ(fs::status(dir / journal.name()).permissions(), fs::perms(0644));
  ::close(fd);
}

}  // namespace
}  // namespace korbilan
