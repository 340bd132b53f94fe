// SPDX-License-Identifier: MIT
#include "app/main_flow.h"

#include <gtest/gtest.h>

#include "testing/directories.h"
#include "testing/harness.h"
#include "testing/record_builder.h"

namespace korbilan {
namespace {

using testing::directoryImage;
using testing::Harness;
using testing::recordAt;
using testing::RecordBuilder;
using testing::smallDirectory;
using testing::trimmedRow;

// Without the prompt's last blank, because trimmedRow() drops blanks at the end of a row.
const std::string kPrompt =
    "SELECT:    Sort by  N(ame)  or  by T(elephone number)  or  E(xit to DOS) ?";
// The length is given because the string starts with byte 0, which would otherwise end it at once.
const std::string kF1("\0;", 2);

// Two entries whose name order and telephone order differ, and a slot.
TEST(MainFlow, OpeningScreenAndMenuThenExitLeavesTheFileAlone) {
  Harness h({"e"});
  EXPECT_EQ(h.run(), Ending::Normal);
  const Screen& menu = h.terminal.screensAtKeys.at(0);
  EXPECT_EQ(trimmedRow(menu, 1), std::string(5, ' ') + kBanner);
  EXPECT_EQ(std::string(kBanner).size(), 70u);
  EXPECT_EQ(trimmedRow(menu, 4),
            "           A program to sort and print VORPEL telephone directories.");
  EXPECT_EQ(trimmedRow(menu, 5),
            "           Note:  Prefix file not printed to preserve long distance");
  EXPECT_EQ(trimmedRow(menu, 6), "           access security.");
  EXPECT_EQ(trimmedRow(menu, 8), "");
  EXPECT_EQ(trimmedRow(menu, 9), kPrompt);
  EXPECT_EQ(menu.cursorRow, 9);
  // The prompt is 75 characters with its last blank, so the echo will start at column 76.
  EXPECT_EQ(menu.cursorColumn, 76);
  EXPECT_EQ(menu.at(9, 1).foreground, 15);
  EXPECT_EQ(menu.at(25, 80).background, 1);
  EXPECT_EQ(menu.border, 0);

  // The normal ending: white on black, cleared, cursor on row 2.
  const Screen& end = h.console.screen();
  for (int r = 1; r <= kScreenRows; ++r) ASSERT_EQ(trimmedRow(end, r), "") << r;
  EXPECT_EQ(end.at(1, 1).foreground, 7);
  EXPECT_EQ(end.at(1, 1).background, 0);
  // Clearing puts the cursor on row 1, and the ending's line end moves it down one.
  EXPECT_EQ(end.cursorRow, 2);
  EXPECT_EQ(end.cursorColumn, 1);
  EXPECT_EQ(h.faults.count(testing::Call::Any), 0);  // the file not even looked for
}

TEST(MainFlow, UpperCaseExitToo) {
  Harness h({"E"});
  EXPECT_EQ(h.run(), Ending::Normal);
  EXPECT_EQ(h.faults.count(testing::Call::Any), 0);  // the file not even looked for
}

TEST(MainFlow, RejectedKeysRedrawThePromptAndLeaveTheirEcho) {
  Harness h({"x", kF1, "Q", "e"});
  h.run();
  const auto& screens = h.terminal.screensAtKeys;
  // The prompt's own last blank fills column 75, hence the blank before the echo.
  EXPECT_EQ(trimmedRow(screens.at(1), 9), kPrompt + " x");
  EXPECT_EQ(trimmedRow(screens.at(2), 9), kPrompt + " " + kF1);
  // A one-byte echo overwrites column 76 only; the scan code stays in 77.
  EXPECT_EQ(trimmedRow(screens.at(3), 9), kPrompt + " Q;");
  // The echo's line end moves the cursor to row 10, but the next prompt goes back to its fixed
  // place, so nothing is ever written there.
  for (const Screen& s : screens) EXPECT_EQ(trimmedRow(s, 10), "");
}

TEST(MainFlow, AnEchoedCtrlLClearsTheScreenBeforeThePromptIsRedrawn) {
  Harness h({"\x0c", "e"});
  h.run();
  const Screen& screen = h.terminal.screensAtKeys.at(1);
  for (int r = 1; r <= kScreenRows; ++r) {
    // The opening text is drawn once, before the menu loop, so after the clear only the prompt
    // comes back.
    EXPECT_EQ(trimmedRow(screen, r), r == 9 ? kPrompt : "") << r;
  }
}

TEST(MainFlow, EachAcceptedLetterSortsItsWayAndAsksForHardcopy) {
  struct Case {
    const char* key;
    const char* first;
  } cases[] = {{"n", "Ashgrove"}, {"N", "Ashgrove"}, {"t", "Wexcombe"}, {"T", "Wexcombe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The first key picks the order and the second answers no to hardcopy.
    Harness h({c.key, "n"});
    h.setImage(smallDirectory());
    EXPECT_EQ(h.run(), Ending::Normal);
    // The rewrite must leave no other file beside the directory.
    EXPECT_EQ(h.disk.names(testing::kRunDirectory), std::vector<std::string>{"VORPEL.FON"});
    EXPECT_EQ(recordAt((*h.image()), 1).name().substr(0, 8), c.first);
    const Screen& question = h.terminal.screensAtKeys.at(1);
    EXPECT_EQ(trimmedRow(question, 10), "           Sorting VORPEL Telephone Directory");
    EXPECT_EQ(trimmedRow(question, 17), "           Do you want hardcopy output ?");
    // The question's line end leaves the cursor on the row below it.
    EXPECT_EQ(question.cursorRow, 18);
    EXPECT_EQ(h.port.bytes, "");
    EXPECT_FALSE(h.directory.isOpen());
  }
}

TEST(MainFlow, AMissingDirectoryIsCreatedAndFilledWithZeroEntries) {
  Harness h({"n", "n"});
  EXPECT_EQ(h.run(), Ending::Normal);
  // The typed run creates the file without asking. It holds no entries, so the rewrite fills 200
  // records of 48 bytes with zeros.
  EXPECT_EQ((*h.image()), std::vector<std::uint8_t>(200 * 48, 0));
}

TEST(MainFlow, OnlyYesPrints) {
  // A refusal needs no particular key: a letter, a two-byte key, Enter and N all end the run
  // without printing.
  for (const std::string& answer : {std::string("x"), kF1, std::string("\r"), std::string("N")}) {
    Harness h({"n", answer});
    h.setImage(smallDirectory());
    EXPECT_EQ(h.run(), Ending::Normal);
    EXPECT_EQ(h.port.bytes, "");
  }
}

TEST(MainFlow, HardcopyPrintsThenShowsFinishedAndEnds) {
  for (const char* yes : {"y", "Y"}) {
    SCOPED_TRACE(yes);
    // The third key answers the prompt to place the paper, where any key will do.
    Harness h({"n", yes, kF1});
    h.setImage(smallDirectory());
    EXPECT_EQ(h.run(), Ending::Normal);
    const Screen& prompt = h.terminal.screensAtKeys.at(2);
    EXPECT_EQ(trimmedRow(prompt, 18), "           Place printer at top of form and press any key.");
    EXPECT_NE(h.port.bytes.find("Ashgrove"), std::string::npos);
    // The listing is read back from the rewritten file, so it comes in the chosen order, by name
    // here.
    EXPECT_LT(h.port.bytes.find("Ashgrove"), h.port.bytes.find("Wexcombe"));
    // "Finished" five hundred times, paced to stay about a second in view,
    // after the second beep has waited for the first.
    EXPECT_EQ(h.clock.slept, 500 * kFinishedPause + Console::kToneLength);
    // One beep comes with the hardcopy question and one with "Finished".
    EXPECT_EQ(h.terminal.beeps, 2);
    EXPECT_EQ(trimmedRow(h.console.screen(), 20), "");
    EXPECT_EQ(h.console.screen().cursorRow, 2);
  }
}

// A paste answers no question: text holding every answer (t, h, y, n, e,
// Enter) is dropped whole at each prompt, nothing is echoed or rung, and
// the key typed after it is the one that answers.
TEST(MainFlow, APasteAtAnyPromptAnswersNothing) {
  const std::string pasted = "Smith, John 555-0100\rEnter yes\nls\r";
  struct Case {
    const char* name;
    std::vector<std::string> before;  // the keys typed before the paste
    std::string after;                // the key typed after it
    int beeps;
    bool prints;
  } cases[] = {
      {"at the menu", {}, "e", 0, false},
      {"at the hardcopy question", {"n"}, "n", 1, false},
      {"at the printer prompt", {"n", "y"}, " ", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.before);
    h.setImage(smallDirectory());
    h.terminal.paste(pasted);
    h.terminal.type(c.after);
    EXPECT_EQ(h.run(), Ending::Normal);
    EXPECT_EQ(h.terminal.keysLeft(), 0u);
    // The screen when the paste began is the screen when the next key came.
    const auto& screens = h.terminal.screensAtKeys;
    const Screen& atPaste = screens.at(c.before.size());
    const Screen& atKey = screens.back();
    for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(atKey.rowText(r), atPaste.rowText(r)) << r;
    EXPECT_EQ(atKey.cursorColumn, atPaste.cursorColumn);
    EXPECT_EQ(h.terminal.beeps, c.beeps);
    EXPECT_EQ(h.port.bytes.empty(), !c.prints);
    if (c.before.empty()) {
      EXPECT_EQ(h.faults.count(testing::Call::Any), 0);  // the file not even looked for
    }
  }
}

TEST(MainFlow, FinishedStaysOnRow20) {
  Harness h({"n", "y", " "});
  h.setImage(smallDirectory());
  h.run();
  int shownFinished = 0;
  for (const Screen& screen : h.terminal.history) {
    if (trimmedRow(screen, 20) != "           Finished") continue;
    ++shownFinished;
    // Each write ends its line, so without the move back to row 20 the word would run down the
    // screen.
    EXPECT_EQ(trimmedRow(screen, 19), "");
    EXPECT_EQ(trimmedRow(screen, 21), "");
  }
  // Paced over about a second, the display is shown again and again.
  EXPECT_GT(shownFinished, 30);
}

TEST(MainFlow, APhoneLengthOf15ByTelephoneEndsWithTheFileMessage) {
  Harness h({"t"});
  // One more than the 14-character field holds. The sort by telephone refuses it, so the run ends
  // before anything is written.
  const auto image = directoryImage({RecordBuilder{}.name("Bad").phoneLength(15).record()});
  h.setImage(image);
  EXPECT_EQ(h.run(), Ending::FileTrouble);
  EXPECT_EQ(h.row(20), "           Trouble with VORPEL.FON file.  Fix and rerun.");
  EXPECT_EQ((*h.image()), image);
  // The run stops before the hardcopy question and its beep, so this one belongs to the message.
  EXPECT_EQ(h.terminal.beeps, 1);
  EXPECT_EQ(h.console.screen().at(1, 1).background, 1);  // still the blue screen
}

TEST(MainFlow, ADiskFullRewriteEndsSilentlyWithTheFileUnchanged) {
  Harness h({"n"});
  const auto image = smallDirectory();
  h.setImage(image);
  // The failure comes halfway through the 200 records, yet the records written before it must not
  // show in the directory either.
  h.failWriteOfRecord(100, ENOSPC);
  EXPECT_EQ(h.run(), Ending::Silent);
  EXPECT_EQ((*h.image()), image);
  EXPECT_EQ(h.row(20), "");
  EXPECT_EQ(h.terminal.beeps, 0);
}

TEST(MainFlow, APrinterTimeOutShowsThePrinterMessage) {
  Harness h({"n", "y", " "});
  h.setImage(smallDirectory());
  // The listing's first header is 232 bytes long, so byte 200 falls inside it and no entry is
  // printed.
  h.port.failFrom(200, PortStatus{false, false, true});
  EXPECT_EQ(h.run(), Ending::PrinterTrouble);
  EXPECT_EQ(h.row(20), "           TURN YOUR PRINTER ON PLEASE!!!!");
  // The trap writes its message without clearing the screen, so the prompt is still there.
  EXPECT_EQ(h.row(18), "           Place printer at top of form and press any key.");
  EXPECT_EQ(h.terminal.tonesStopped, 1);  // the ending stops the tone still sounding
}

TEST(MainFlow, NoPrinterPortEndsSilentlyAfterTheRewrite) {
  // The second argument leaves the machine without a printer.
  Harness h({"t", "y", " "}, false);
  h.setImage(smallDirectory());
  EXPECT_EQ(h.run(), Ending::Silent);
  // The printer is first used after the rewrite, so the new order by telephone stays in the file
  // although the run ends in failure.
  EXPECT_EQ(recordAt((*h.image()), 1).name().substr(0, 8), "Wexcombe");
  EXPECT_EQ(h.row(20), "");
}

// The line a whole run leaves on standard error, as the run reports it.
TEST(MainFlowReport, EachEndingLeavesItsLine) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool printerPresent;
    long failPrinterFrom;  // 0: the printer takes every byte
    const char* trouble;   // the port's own words
    const char* line;
  } cases[] = {
      {"normal, with a listing", {"n", "y", " "}, true, 0, "", ""},
      {"no printer",
       {"t", "y", " "},
       false,
       0,
       "",
       "printer LISTING.PRN: no printer; the directory was rewritten"},
      {"no printer, in the port's words",
       {"t", "y", " "},
       false,
       0,
       "No such file or directory",
       "printer LISTING.PRN: No such file or directory; the directory was rewritten"},
      {"a printer that stops taking bytes",
       {"n", "y", " "},
       true,
       200,
       "",
       "printer LISTING.PRN: the printer took nothing for 10 seconds; the directory was "
       "rewritten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.keys, c.printerPresent);
    h.setImage(smallDirectory());
    // 0 marks a case without this failure and must not reach failFrom() as a byte position.
    if (c.failPrinterFrom != 0) h.port.failFrom(c.failPrinterFrom, kTimedOut);
    // When the port has words of its own they take the place of "no printer" in the report; an
    // empty text leaves the general wording.
    h.port.setTrouble(c.trouble);
    h.run();
    EXPECT_EQ(h.report(), c.line);
  }
}

TEST(MainFlowReport, AFileFailureSaysWhetherTheDirectoryWasRewritten) {
  // A typed run by telephone, the order in which the length matters; the report names the record
  // so that the user can find it.
  Harness unsortable({"t"});
  unsortable.setImage(directoryImage({RecordBuilder{}.name("Bad").phoneLength(15).record()}));
  unsortable.run();
  EXPECT_EQ(unsortable.report(),
            "VORPEL.FON: a telephone number longer than 14 characters cannot be sorted (record 1); "
            "the file is unchanged");

  Harness full({"n"});
  full.setImage(smallDirectory());
  full.failWriteOfRecord(100, ENOSPC);
  full.run();
  // The system's own words, as the real file system gives them.
  EXPECT_EQ(full.report(), "VORPEL.FON: No space left on device; the file is unchanged");
}

}  // namespace
}  // namespace korbilan
