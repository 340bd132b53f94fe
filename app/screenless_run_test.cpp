#include "app/screenless_run.h"

#include <gtest/gtest.h>

#include "app/ending_report.h"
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

}  // namespace
}  // namespace korbilan
