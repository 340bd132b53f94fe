// Kills a whole run on the real file store at every point of the rewrite:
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
#include "platform/file/record_file_posix.h"
#include "testing/directories.h"
#include "testing/fake_printer_port.h"
#include "testing/fake_terminal.h"
#include "testing/faulty_file_store.h"
#include "testing/fixed_clock.h"
#include "testing/helpers.h"

namespace korbilan {
namespace {

using testing::Bytes;
using testing::readFile;
using testing::writeFile;

namespace fs = std::filesystem;
using Point = testing::FaultyFileStore::Point;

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
    PosixFileStore posix;
    testing::FaultyFileStore store(posix);
    int writes = 0;
    store.watch([&](Point point) {
      if (point == Point::BeforeWrite) ++writes;
      if (point == killPoint && (point != Point::BeforeWrite || writes == killAtWrite)) {
        raise(SIGKILL);
      }
    });
    Console console(terminal, clock);
    Printer printer(port);
    RecordFile file(store);
    MainFlow flow(console, file, printer, clock);
    _exit(static_cast<int>(flow.run().ending));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(RewriteCrash, AKillAtAnyPointLeavesTheOldOrTheNewDirectory) {
  char name[] = "/tmp/korbilan-crash-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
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
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korbilan
