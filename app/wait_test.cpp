// SPDX-License-Identifier: MIT
// --wait against a run that holds the file and replaces it: the waiter
// wakes when the lock is let go, and answers about the file the name means
// then, not the one it opened before waiting.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/check_run.h"
#include "app/list_run.h"
#include "app/screenless_run.h"
#include "testing/directories.h"
#include "testing/expected_directory.h"
#include "testing/harness.h"

namespace korbilan {
namespace {

using testing::Doubles;
using testing::kRunDirectory;

enum class Mode { Sort, Check, List };

std::vector<std::uint8_t> sortedByName(const std::vector<std::uint8_t>& image) {
  return testing::expectedDirectory(image, SortOrder::ByName).image;
}

std::u32string listingOf(const std::vector<std::uint8_t>& image) {
  Doubles d;
  d.setImage(image);
  std::u32string text;
  listDirectory(d.file, ListFormat::Text, text);
  return text;
}

// The run of this mode on the doubles; a listing's text in text.
RunOutcome runIn(Mode mode, Doubles& d, std::u32string& text) {
  switch (mode) {
    case Mode::Sort:
      return runScreenless(d.file, d.printer, d.clock, SortOrder::ByName, false);
    case Mode::Check:
      return checkDirectory(d.file, d.clock, SortOrder::ByName);
    case Mode::List:
      return listDirectory(d.file, ListFormat::Text, text);
  }
  return {};
}

// Another run holds the file when the waiter starts, and while the waiter
// waits writes the sorted directory (through a staged copy renamed over the
// name, or in place where a second link keeps it there) and lets go.
struct HeldBySort {
  explicit HeldBySort(Doubles& d, bool inPlace) : doubles(d) {
    if (inPlace) d.disk.link(kRunDirectory, kDirectoryFileName, "DIALER.FON");
    holder = std::make_unique<DirectoryFile>(d.disk, signals);
    holder->open(kDirectoryFileName);
    d.disk.whileWaiting = [this] {
      const std::vector<std::uint8_t> sorted = sortedByName(*doubles.image());
      holder->write(0, sorted);
      holder->commit();
      holder->close();
    };
  }
  Doubles& doubles;
  testing::RecordingSignalHooks signals;
  std::unique_ptr<DirectoryFile> holder;
};

TEST(Wait, AnswersAboutTheFileTheHolderLeft) {
  const std::vector<std::uint8_t> unsorted = testing::smallDirectory();
  const std::vector<std::uint8_t> sorted = sortedByName(unsorted);
  const Mode modes[] = {Mode::Sort, Mode::Check, Mode::List};
  for (const bool inPlace : {false, true}) {
    for (const Mode mode : modes) {
      SCOPED_TRACE(std::string(inPlace ? "in place, " : "staged, ") + (mode == Mode::Sort ? "--sort"
                                                                       : mode == Mode::Check
                                                                           ? "--check"
                                                                           : "--list"));
      Doubles d;
      d.setImage(unsorted);
      HeldBySort held(d, inPlace);
      d.directory.waitForLocks(d.clock, d.clock.now() + std::chrono::seconds(600));
      std::u32string text;
      const RunOutcome outcome = runIn(mode, d, text);
      EXPECT_EQ(outcome.ending, Ending::Normal) << endingReport(outcome);
      EXPECT_EQ(*d.image(), sorted);
      if (mode == Mode::List) {
        EXPECT_EQ(text, listingOf(sorted));
      }
      // Woken by the holder's letting go, not by a tick of the clock.
      EXPECT_EQ(d.disk.waits, 1);
      EXPECT_EQ(d.clock.slept, Clock::Duration::zero());
      std::vector<std::string> names = d.disk.names(kRunDirectory);
      std::erase(names, "DIALER.FON");
      EXPECT_EQ(names, std::vector<std::string>{kDirectoryFileName});
    }
  }
}

TEST(Wait, AHolderThatKeepsTheFileEndsTheWaitAsInUse) {
  struct Case {
    const char* name;
    bool waits;
    int waitError;  // the wait itself fails so (the second lock call), or 0
  } cases[] = {
      {"not waited for", false, 0},
      {"waited for until the deadline", true, 0},
      // No thread or descriptor to wait with: still the holder's, never read unlocked.
      {"a wait that cannot be made", true, EAGAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles d;
    d.setImage(testing::smallDirectory());
    d.disk.holdLock(kRunDirectory, kDirectoryFileName, false);
    if (c.waits) d.directory.waitForLocks(d.clock, d.clock.now() + std::chrono::seconds(5));
    if (c.waitError != 0) d.faults.failAt(testing::Call::Lock, 2, c.waitError);
    const RunOutcome outcome = runScreenless(d.file, d.printer, d.clock, SortOrder::ByName, false);
    EXPECT_EQ(outcome.ending, Ending::Busy);
    EXPECT_EQ(d.disk.waits, c.waits && c.waitError == 0 ? 1 : 0);
    EXPECT_EQ(*d.image(), testing::smallDirectory());
  }
}

}  // namespace
}  // namespace korbilan
