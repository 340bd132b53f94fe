/*
 * Runs checkDirectory on in-memory directories and compares the ending, the report line and the
 * file's bytes afterwards. Each case gets fresh Doubles, so no file state carries over from one to
 * the next. The sorted inputs are built by the test library's expectedDirectory, not by the sort
 * being checked. An absent file is tried apart from the table.
 */
#include "app/check_run.h"

#include <gtest/gtest.h>

#include "app/ending_report.h"
#include "testing/directories.h"
#include "testing/expected_directory.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::directoryImage;
using testing::Doubles;
using testing::RecordBuilder;
using testing::slot;

std::vector<std::uint8_t> sorted(const std::vector<std::uint8_t>& image, SortOrder order) {
  return testing::expectedDirectory(image, order).image;
}

TEST(CheckRun, TellsWhetherASortWouldChangeTheFileAndWhere) {
  const std::vector<std::uint8_t> small = testing::smallDirectory();
  // The copy lands at byte 150 * 48 = 7200, which is record 151. Record 200 is left alone and,
  // being the last empty slot read, stays the template that record 151 is compared with.
  std::vector<std::uint8_t> stray = sorted(small, SortOrder::ByName);
  // An empty slot whose bytes differ from the one the sort keeps.
  std::copy_n(slot(77).bytes.begin(), kRecordLength, stray.begin() + 150 * kRecordLength);
  // The 4800-byte case ends on its length before any record is compared. The 15-character number
  // fails while the keys are built, so it has to be sorted by telephone; by name its length would
  // not be looked at.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    SortOrder order;
    Ending ending;
    std::string line;
  } cases[] = {
      {"sorted by name", sorted(small, SortOrder::ByName), SortOrder::ByName, Ending::Normal, ""},
      {"sorted by telephone", sorted(small, SortOrder::ByTelephone), SortOrder::ByTelephone,
       Ending::Normal, ""},
      {"by name, not by telephone", sorted(small, SortOrder::ByName), SortOrder::ByTelephone,
       Ending::NotInOrder, "VORPEL.FON: record 1 is out of telephone order"},
      {"unsorted", small, SortOrder::ByName, Ending::NotInOrder,
       "VORPEL.FON: record 1 is out of name order"},
      {"a stray empty slot", stray, SortOrder::ByName, Ending::NotInOrder,
       "VORPEL.FON: record 151 is an empty slot the sort would replace"},
      {"a short file", std::vector<std::uint8_t>(small.begin(), small.begin() + 4800),
       SortOrder::ByName, Ending::NotInOrder,
       "VORPEL.FON: the file is 4800 bytes; a sort makes it 9,600"},
      {"a number too long to sort",
       directoryImage({RecordBuilder{}.name("Bad").phoneLength(15).record()}),
       SortOrder::ByTelephone, Ending::FileTrouble,
       "VORPEL.FON: a telephone number longer than 14 characters cannot be sorted (record 1); "
       "the file is unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doubles d;
    d.setImage(c.image);
    const RunOutcome outcome = checkDirectory(d.file, d.clock, c.order);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(endingReport(outcome), c.line);
    EXPECT_EQ(*d.image(), c.image) << "only read";
  }
  Doubles absent;
  EXPECT_EQ(checkDirectory(absent.file, absent.clock, SortOrder::ByName).ending, Ending::NoInput);
  EXPECT_FALSE(absent.image()) << "never made";
}

}  // namespace
}  // namespace korbilan
