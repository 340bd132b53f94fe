#include "app/screenless_run.h"

#include <gtest/gtest.h>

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

TEST(ListRun, TheListingAsItStandsAsText) {
  Doubles d;
  // A name holding a carriage return and an escape: glyphs, never controls.
  d.setImage(directoryImage({RecordBuilder{}.name("Ca\rrow\x1b[2J").phone("555-0140").record()}));
  const auto before = (*d.image());
  ListingText text;
  const RunOutcome outcome = listDirectory(d.file, d.clock, text);
  EXPECT_EQ(outcome.ending, Ending::Normal);
  EXPECT_EQ((*d.image()), before);
  EXPECT_EQ(d.faults.count(testing::Call::Write), 0);
  const std::u32string& listed = text.text();
  EXPECT_NE(listed.find(U"Ca\u266Arow\u2190[2J"), std::u32string::npos);
  EXPECT_EQ(listed.find(U'\r'), std::u32string::npos);
  EXPECT_EQ(listed.find(U'\x1b'), std::u32string::npos);
  // The entry's line keeps its columns: the telephone number ends at column 54.
  const auto entry = listed.find(U"          1  Ca");
  ASSERT_NE(entry, std::u32string::npos);
  EXPECT_EQ(listed.substr(entry + 46, 8), U"555-0140");
  EXPECT_EQ(listed.substr(listed.size() - 2), U"\f\n");
}

TEST(ListRun, AnAbsentFileIsNotListedNorMade) {
  Doubles d;
  ListingText text;
  const RunOutcome outcome = listDirectory(d.file, d.clock, text);
  EXPECT_EQ(outcome.ending, Ending::NoInput);
  EXPECT_EQ(endingReport(outcome), "VORPEL.FON: No such file or directory");
  EXPECT_TRUE(text.text().empty());
  EXPECT_FALSE(d.image());
}

}  // namespace
}  // namespace korbilan
