/*
 * Runs parseCommandLine over tables of argument lists and compares the action, directory, options
 * and problem text that come back. The lists hold no program name; they start at the first real
 * argument. The first table covers the plain run, help, version and the directory, the second
 * sorting, listing and printing, and the third checking, list formats, backup and waiting. In the
 * last two tables a row that expects Misuse is compared by its action alone.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace korbilan {
namespace {

using Action = CommandLine::Action;

// "--" ends the options, so "-odd name" after it is a directory, and a lone "-" is a directory
// name as well. Of --version and --help the first one given wins, and a directory seen before
// --help is kept. An empty argument is misuse; it does not stand for the default of no directory.
TEST(CommandLine, OptionsADirectoryAndMisuse) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    std::string directory;
  } cases[] = {
      {{}, Action::Run, ""},
      {{"dialer"}, Action::Run, "dialer"},
      {{"--", "-odd name"}, Action::Run, "-odd name"},
      {{"--help"}, Action::Help, ""},
      {{"-h"}, Action::Help, ""},
      {{"--version"}, Action::Version, ""},
      {{"dialer", "--help"}, Action::Help, "dialer"},
      {{"--version", "--help"}, Action::Version, ""},
      {{"-x"}, Action::Misuse, ""},
      {{"--verbose"}, Action::Misuse, ""},
      {{"one", "two"}, Action::Misuse, ""},
      {{"-"}, Action::Run, "-"},
      {{""}, Action::Misuse, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = parseCommandLine(c.arguments);
    // The first argument labels a failing row. The empty list needs its own branch because
    // arguments[0] would read past its end.
    EXPECT_EQ(line.action, c.action) << (c.arguments.empty() ? "" : c.arguments[0]);
    // Misuse rows are compared here too: {"one", "two"} expects an empty directory, so "one" must
    // not stay in the result.
    EXPECT_EQ(line.directory, c.directory);
    // Holds in both directions: "-x" must come with a problem text and "dialer" must come without
    // one.
    EXPECT_EQ(line.problem.empty(), c.action != Action::Misuse);
  }
  EXPECT_EQ(parseCommandLine({""}).problem, "the directory name is empty");
}

// The sort key may follow "=" or be the next argument, so "--sort telephone dialer" takes
// telephone as the key and leaves dialer as the directory. --print is accepted beside --sort, but
// is misuse alone or with --list. --help given after --list still wins.
TEST(CommandLine, TheModesWithoutAScreen) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    SortOrder order;
    bool print;
    std::string directory;
  } cases[] = {
      {{"--sort=name"}, Action::Sort, SortOrder::ByName, false, ""},
      {{"--sort", "telephone", "dialer"}, Action::Sort, SortOrder::ByTelephone, false, "dialer"},
      {{"--print", "--sort=telephone"}, Action::Sort, SortOrder::ByTelephone, true, ""},
      {{"dialer", "--list"}, Action::List, SortOrder::ByName, false, "dialer"},
      {{"--list", "--help"}, Action::Help, SortOrder::ByName, false, ""},
      {{"--sort=age"}, Action::Misuse, SortOrder::ByName, false, ""},
      {{"--sort"}, Action::Misuse, SortOrder::ByName, false, ""},
      {{"--sort="}, Action::Misuse, SortOrder::ByName, false, ""},
      {{"--print"}, Action::Misuse, SortOrder::ByName, false, ""},
      {{"--list", "--sort=name"}, Action::Misuse, SortOrder::ByName, false, ""},
      {{"--list", "--print"}, Action::Misuse, SortOrder::ByName, false, ""},
      {{"--", "--list"}, Action::Run, SortOrder::ByName, false, "--list"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view argument : c.arguments) trace += std::string(argument) + " ";
    SCOPED_TRACE(trace);
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    // The order, print and directory values in a misuse row are only fillers, so they say nothing
    // about what the parser leaves there.
    if (c.action == Action::Misuse) continue;
    EXPECT_EQ(line.order, c.order);
    EXPECT_EQ(line.print, c.print);
    EXPECT_EQ(line.directory, c.directory);
  }
  // The table cannot see the wording; this pins that the refused value is quoted back to the user.
  EXPECT_EQ(parseCommandLine({"--sort=age"}).problem, "--sort takes name or telephone, not 'age'");
}

// A wait of 86400 seconds, one day, is accepted while 0 and 86401 are refused, and so is a unit
// suffix as in "5s". Repeating an option with the same value, as in the two --list=json, is no
// conflict.
TEST(CommandLine, CheckListFormatsBackupAndWait) {
  using std::chrono::seconds;
  // Rows are filled by position and the defaults cover the rest. A row that sets a wait must
  // therefore spell out order, format and backup first.
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    SortOrder order = SortOrder::ByName;
    ListFormat format = ListFormat::Text;
    bool backup = false;
    std::optional<seconds> wait = std::nullopt;
  } cases[] = {
      {{"--check=telephone", "dialer"}, Action::Check, SortOrder::ByTelephone},
      {{"--check", "name"}, Action::Check},
      {{"--list=csv"}, Action::List, SortOrder::ByName, ListFormat::Csv},
      {{"--list=json", "--list=json"}, Action::List, SortOrder::ByName, ListFormat::Json},
      {{"--list=text"}, Action::List},
      {{"--backup"}, Action::Run, SortOrder::ByName, ListFormat::Text, true},
      {{"--sort=name", "--backup"}, Action::Sort, SortOrder::ByName, ListFormat::Text, true},
      {{"--sort=name", "--wait"},
       Action::Sort,
       SortOrder::ByName,
       ListFormat::Text,
       false,
       kWaitWithoutLimit},
      {{"--list", "--wait=30"},
       Action::List,
       SortOrder::ByName,
       ListFormat::Text,
       false,
       seconds(30)},
      {{"--check=name", "--wait=86400"},
       Action::Check,
       SortOrder::ByName,
       ListFormat::Text,
       false,
       seconds(86400)},
      // Any other combination, or one option twice with different values.
      {{"--wait"}, Action::Misuse},
      {{"--wait=0", "--list"}, Action::Misuse},
      {{"--wait=86401", "--list"}, Action::Misuse},
      {{"--wait=5s", "--list"}, Action::Misuse},
      {{"--list", "--wait=5", "--wait=6"}, Action::Misuse},
      {{"--list=xml"}, Action::Misuse},
      {{"--list=csv", "--list=json"}, Action::Misuse},
      {{"--sort=name", "--sort=telephone"}, Action::Misuse},
      {{"--check=name", "--list"}, Action::Misuse},
      {{"--check=name", "--print"}, Action::Misuse},
      {{"--check=name", "--backup"}, Action::Misuse},
      {{"--list", "--backup"}, Action::Misuse},
      {{"--check"}, Action::Misuse},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view argument : c.arguments) trace += std::string(argument) + " ";
    SCOPED_TRACE(trace);
    const CommandLine line = parseCommandLine(c.arguments);
    // The problem text is added so that a row refused by mistake shows the parser's reason.
    EXPECT_EQ(line.action, c.action) << line.problem;
    if (c.action == Action::Misuse) continue;
    EXPECT_EQ(line.order, c.order);
    EXPECT_EQ(line.format, c.format);
    EXPECT_EQ(line.backup, c.backup);
    // Without --wait the value must be nullopt; a bare --wait gives kWaitWithoutLimit and
    // --wait=30 gives 30 seconds.
    EXPECT_EQ(line.wait, c.wait);
  }
}

}  // namespace
}  // namespace korbilan
