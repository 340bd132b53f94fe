// SPDX-License-Identifier: MIT
#include "services/file/write_path.h"

#include <gtest/gtest.h>

namespace korbilan {
namespace {

TEST(WritePath, EachSetbackTakesTheNextWayStillOpen) {
  using enum WritePath;
  struct Case {
    WritePath now;
    Setback setback;
    WritePath next;
  } cases[] = {
      {Undecided, Setback::OtherLinks, JournalBeside},
      {Undecided, Setback::CopyRefused, JournalBeside},
      {Undecided, Setback::CopyIncomplete, JournalBeside},
      // Neither a copy nor a journal could ever be renamed or removed there.
      {Undecided, Setback::AppendOnlyDirectory, JournalInStateDirectory},
      {Staged, Setback::RenameRefused, JournalBeside},
      {JournalBeside, Setback::JournalRefused, JournalInStateDirectory},
      {JournalInStateDirectory, Setback::StateJournalRefused, Unprotected},
      // A setback that does not touch the way taken leaves it.
      {JournalInStateDirectory, Setback::JournalRefused, JournalInStateDirectory},
      {Unprotected, Setback::StateJournalRefused, Unprotected},
      {ReadOnly, Setback::OtherLinks, ReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(describe(c.now)) + " -> " + describe(c.next));
    EXPECT_EQ(nextWritePath(c.now, c.setback), c.next);
  }
}

}  // namespace
}  // namespace korbilan
