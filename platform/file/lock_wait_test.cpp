// SPDX-License-Identifier: MIT
// A lock waited for on the real kernel: the waiter wakes the moment the
// holder lets go, and gives up at its deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file/posix_file_system.h"

namespace korbilan {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

struct LockedFile {
  LockedFile() {
    std::string dir = (fs::temp_directory_path() / "korbilan-lock-XXXXXX").string();
    path = fs::path(mkdtemp(dir.data())) / "VORPEL.FON";
    std::ofstream(path) << "x";
    holder = open(Access::ReadWrite);
    waiter = open(Access::ReadWrite);
  }
  ~LockedFile() {
    if (holder != kNoHandle) files.close(holder);
    if (waiter != kNoHandle) files.close(waiter);
    fs::remove_all(path.parent_path());
  }
  Handle open(Access access) {
    return files.open(kWorkingDirectory, path.string(), access, Create::No, 0600).value;
  }
  int take(Handle handle, bool otherPrograms) {
    return otherPrograms ? files.lockAgainstOtherPrograms(handle, LockKind::Exclusive)
                         : files.lock(handle, LockKind::Exclusive);
  }
  int wait(Handle handle, bool otherPrograms, Steady::time_point until) {
    return otherPrograms ? files.waitForLockAgainstOtherPrograms(handle, LockKind::Exclusive, until)
                         : files.waitForLock(handle, LockKind::Exclusive, until);
  }

  PosixFileSystem files;
  fs::path path;
  Handle holder = kNoHandle;
  Handle waiter = kNoHandle;
};

// A loaded machine may be late to run the woken thread now and then, so the
// middle of five wakes is judged: a waiter that polls every 100 ms has it
// within 10 ms about once in a hundred tries, one that blocks nearly always.
TEST(LockWait, WakesWithinTenMillisecondsOfTheRelease) {
  constexpr int kTries = 5;
  for (const bool otherPrograms : {false, true}) {
    SCOPED_TRACE(otherPrograms ? "flock()" : "open-file-description lock");
    for (const auto forever : {true, false}) {
      std::array<Steady::duration, kTries> wakes{};
      for (auto& wake : wakes) {
        LockedFile f;
        ASSERT_EQ(f.take(f.holder, otherPrograms), 0);
        Steady::time_point released;
        std::thread letGo([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          released = Steady::now();
          f.files.close(std::exchange(f.holder, kNoHandle));
        });
        const Steady::time_point until =
            forever ? Steady::time_point::max() : Steady::now() + std::chrono::seconds(30);
        EXPECT_EQ(f.wait(f.waiter, otherPrograms, until), 0);
        const Steady::time_point woken = Steady::now();
        letGo.join();
        wake = woken - released;
        // Had: another open of the file is refused it now.
        const Handle third = f.open(Access::ReadWrite);
        EXPECT_EQ(f.take(third, otherPrograms), EWOULDBLOCK);
        f.files.close(third);
      }
      std::ranges::sort(wakes);
      EXPECT_LT(wakes[kTries / 2], std::chrono::milliseconds(10));
    }
  }
}

TEST(LockWait, GivesUpAtTheDeadlineAndLeavesNoLockBehind) {
  for (const bool otherPrograms : {false, true}) {
    SCOPED_TRACE(otherPrograms ? "flock()" : "open-file-description lock");
    LockedFile f;
    ASSERT_EQ(f.take(f.holder, otherPrograms), 0);
    const Steady::time_point start = Steady::now();
    EXPECT_EQ(f.wait(f.waiter, otherPrograms, start + std::chrono::milliseconds(200)), EWOULDBLOCK);
    const auto waited = Steady::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::milliseconds(260));
    // The run that gave up closes the file; the wait it left may still get
    // the lock when the holder lets go, and lets it go at once.
    f.files.close(std::exchange(f.waiter, kNoHandle));
    f.files.close(std::exchange(f.holder, kNoHandle));
    const Handle next = f.open(Access::ReadWrite);
    int error = EWOULDBLOCK;
    for (int tries = 0; tries < 100 && error == EWOULDBLOCK; ++tries) {
      error = f.take(next, otherPrograms);
      if (error == EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(error, 0);
    f.files.close(next);
  }
}

}  // namespace
}  // namespace korbilan
