// SPDX-License-Identifier: MIT
#include "app/screenless_run.h"

#include <gtest/gtest.h>

#include "app/check_run.h"
#include "app/ending_report.h"
#include "app/list_run.h"
#include "testing/directories.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::directoryImage;
using testing::Doubles;
using testing::Harness;
using testing::RecordBuilder;
using testing::smallDirectory;

// The same run as the full-screen one with the same answers typed.
TEST(ScreenlessRun, EndsAsTheFullScreenRunWithTheSameAnswers) {
  struct Case {
    const char* name;
    SortOrder order;
    bool print;
    std::vector<std::uint8_t> image;
  } cases[] = {
      {"by name", SortOrder::ByName, false, smallDirectory()},
      {"by telephone, printed", SortOrder::ByTelephone, true, smallDirectory()},
      {"a telephone length of 15", SortOrder::ByTelephone, false,
       directoryImage({RecordBuilder{}.name("Bad").phoneLength(15).record()})},
      // Unseen, the entries are not exchanged one by one: the same stable order.
      {"the worst case", SortOrder::ByName, false, testing::worstCaseDirectory()},
      {"random, with ties, by telephone", SortOrder::ByTelephone, false,
       testing::randomDirectory(7)},
      {"random, with ties, by name", SortOrder::ByName, false, testing::randomDirectory(11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness typed({c.order == SortOrder::ByName ? "n" : "t", c.print ? "y" : "n", " "});
    typed.setImage(c.image);
    typed.run();

    Doubles scripted;
    scripted.setImage(c.image);
    const Clock::TimePoint started = scripted.clock.now();
    const RunOutcome outcome =
        runScreenless(scripted.file, scripted.printer, scripted.clock, c.order, c.print);
    EXPECT_EQ(outcome.ending, typed.outcome.ending);
    EXPECT_EQ(endingReport(outcome), typed.report());
    EXPECT_EQ((*scripted.image()), (*typed.image()));
    EXPECT_EQ(scripted.port.bytes, typed.port.bytes);
    EXPECT_EQ(scripted.terminal.shows, 0);     // its own screen is never shown
    EXPECT_EQ(scripted.clock.now(), started);  // and it never pauses
  }
}

// One fault, one status: a VORPEL.FON that is no regular file ends every
// mode as it ends the typed run, with the same line.
TEST(ScreenlessRun, AFileThatIsNoRegularFileEndsEveryModeAlike) {
  struct Kind {
    const char* name;
    void (*make)(Doubles&);
    std::string line;
  } kinds[] = {
      {"a directory",
       [](Doubles& d) {
         d.disk.openDirectory(std::string(testing::kRunDirectory) + "/" + kDirectoryFileName);
       },
       "VORPEL.FON: Is a directory"},
      {"a FIFO or a device",
       [](Doubles& d) {
         d.setImage(smallDirectory());
         d.disk.node(testing::kRunDirectory, kDirectoryFileName)->fifo = true;
       },
       "VORPEL.FON: not a regular file"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Harness typed({"n", "n", " "});
    kind.make(typed);
    EXPECT_EQ(typed.run(), Ending::Silent);
    EXPECT_EQ(typed.report(), kind.line);

    Doubles sorted;
    kind.make(sorted);
    const RunOutcome sort =
        runScreenless(sorted.file, sorted.printer, sorted.clock, SortOrder::ByName, false);
    Doubles checked;
    kind.make(checked);
    const RunOutcome check = checkDirectory(checked.file, checked.clock, SortOrder::ByName);
    Doubles listed;
    kind.make(listed);
    std::u32string text;
    const RunOutcome list = listDirectory(listed.file, ListFormat::Csv, text);
    for (const RunOutcome* outcome : {&sort, &check, &list}) {
      EXPECT_EQ(outcome->ending, Ending::Silent);
      EXPECT_EQ(endingReport(*outcome), kind.line);
    }
    EXPECT_TRUE(text.empty());
  }
}

}  // namespace
}  // namespace korbilan
