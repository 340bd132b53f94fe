// SPDX-License-Identifier: MIT
// Kills a whole run on the real file system at every point of the rewrite:
// each record written, before the commit's rename and after it. Whatever the moment,
// VORPEL.FON must be byte for byte the old directory or the new one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/main_flow.h"
#include "platform/file/posix_file_system.h"
#include "platform/file/posix_signal_hooks.h"
#include "testing/directories.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/faulty_file_system.h"
#include "testing/fixed_clock.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

namespace fs = std::filesystem;
enum class Point { BeforeWrite, BeforeCommit, AfterCommit };

// The worst case, and a tail past record 200.
Bytes reverseDirectory() {
  Bytes image = testing::worstCaseDirectory();
  image.insert(image.end(), 100, 'T');
  return image;
}

// One run in a child process; killAt names the point (and for BeforeWrite the
// write's number) at which the child kills itself. Returns the wait status.
int runInChild(const fs::path& dir, Point killPoint, int killAtWrite) {
  const pid_t pid = fork();
  if (pid == 0) {
    fs::current_path(dir);
    testing::FakeTerminal terminal({"n", "n"});
    testing::FixedClock clock;
    testing::FakePrinterPort port;
    PosixFileSystem posix;
    testing::FaultyFileSystem files(posix);
    PosixSignalHooks signals;
    bool renamed = false;
    // A record's write is one of 48 bytes at its place; the commit is the rename.
    files.watch([&](testing::Call call, std::uint64_t at, std::size_t size) {
      const bool record = call == testing::Call::Write && size == 48;
      if ((killPoint == Point::BeforeWrite && record &&
           at == static_cast<std::uint64_t>(killAtWrite - 1) * 48) ||
          (killPoint == Point::BeforeCommit && call == testing::Call::Rename) ||
          (killPoint == Point::AfterCommit && renamed))
        raise(SIGKILL);
      renamed = renamed || call == testing::Call::Rename;
    });
    DirectoryFile directory(files, signals);
    Console console(terminal, clock);
    Printer printer(port);
    RecordFile file(directory);
    MainFlow flow(console, file, printer, clock);
    _exit(static_cast<int>(flow.run().ending));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(RewriteCrash, AKillAtAnyPointLeavesTheOldOrTheNewDirectory) {
  const TempDir temp("crash");
  const fs::path& dir = temp.path();
  const fs::path file = dir / "VORPEL.FON";
  const Bytes old = reverseDirectory();

  writeFile(file, old);
  const int clean = runInChild(dir, Point::BeforeWrite, 0);
  ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0);
  const Bytes sorted = readFile(file);
  ASSERT_NE(sorted, old);
  ASSERT_EQ(sorted.size(), old.size());

  struct Kill {
    Point point;
    int write;
    bool expectNew;
  };
  std::vector<Kill> kills;
  for (int k = 1; k <= 200; ++k) kills.push_back({Point::BeforeWrite, k, false});
  kills.push_back({Point::BeforeCommit, 0, false});
  kills.push_back({Point::AfterCommit, 0, true});

  int killed = 0;
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.write);
    writeFile(file, old);
    const int status = runInChild(dir, kill.point, kill.write);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++killed;
    const Bytes after = readFile(file);
    ASSERT_TRUE(after == old || after == sorted) << "neither the old nor the new directory";
    EXPECT_EQ(after == sorted, kill.expectNew);
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path() != file) fs::remove(entry.path());  // what a kill leaves staged
    }
  }
  EXPECT_EQ(killed, 202);
}

}  // namespace
}  // namespace korbilan
