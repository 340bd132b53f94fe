// SPDX-License-Identifier: MIT
// The command line as korbilan reads it: the C library's scan under the
// command's own meaning, as main() puts them together.
#include "platform/process/option_scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/command_line.h"

namespace korbilan {
namespace {

using Action = CommandLine::Action;

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  return korbilan::parseCommandLine(scanArguments(
      std::vector<std::string>(arguments.begin(), arguments.end()), commandOptions()));
}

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
    EXPECT_EQ(line.action, c.action) << (c.arguments.empty() ? "" : c.arguments[0]);
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.problem.empty(), c.action != Action::Misuse);
  }
  EXPECT_EQ(parseCommandLine({""}).problem, "the directory name is empty");
}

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
    if (c.action == Action::Misuse) continue;
    EXPECT_EQ(line.order, c.order);
    EXPECT_EQ(line.print, c.print);
    EXPECT_EQ(line.directory, c.directory);
  }
  EXPECT_EQ(parseCommandLine({"--sort=age"}).problem, "--sort takes name or telephone, not 'age'");
}

TEST(CommandLine, CheckListFormatsBackupAndWait) {
  using std::chrono::seconds;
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
    EXPECT_EQ(line.action, c.action) << line.problem;
    if (c.action == Action::Misuse) continue;
    EXPECT_EQ(line.order, c.order);
    EXPECT_EQ(line.format, c.format);
    EXPECT_EQ(line.backup, c.backup);
    EXPECT_EQ(line.wait, c.wait);
  }
}

// As GNU tools take them: a unique prefix of a long option, its value after
// '=' or as the next argument, "--" ending the options.
TEST(CommandLine, PrefixesAndTheEndOfTheOptions) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    std::string directory = "";
    SortOrder order = SortOrder::ByName;
    ListFormat format = ListFormat::Text;
    std::string problem = "";
  } cases[] = {
      {{"--li"}, Action::List},
      {{"--l=csv", "dialer"}, Action::List, "dialer", SortOrder::ByName, ListFormat::Csv},
      {{"--che=telephone"}, Action::Check, "", SortOrder::ByTelephone},
      {{"--so=telephone", "--pr"}, Action::Sort, "", SortOrder::ByTelephone},
      {{"--so", "telephone"}, Action::Sort, "", SortOrder::ByTelephone},
      {{"--vers"}, Action::Version},
      {{"--h"}, Action::Help},
      {{"--sort=telephone", "--print", "dialer"}, Action::Sort, "dialer", SortOrder::ByTelephone},
      {{"dialer", "--", "--list"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "only one directory may be given"},
      {{"--", "--list"}, Action::Run, "--list"},
      {{"--list", "--", "-"}, Action::List, "-"},
      {{"--"}, Action::Run},
      {{"-hx"}, Action::Misuse, "", SortOrder::ByName, ListFormat::Text, "unknown option '-x'"},
      {{"--listing"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "unknown option '--listing'"},
      {{"--verbose=3"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "unknown option '--verbose=3'"},
      {{"--pr=yes"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "--print takes no value, not '--pr=yes'"},
      {{"--so"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "--sort takes name or telephone, not ''"},
      {{"--sort=bad", "-x"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "--sort takes name or telephone, not 'bad'"},
      {{"-x", "--sort=bad"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "unknown option '-x'"},
      {{"--help", "--bogus"},
       Action::Misuse,
       "",
       SortOrder::ByName,
       ListFormat::Text,
       "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (std::string_view argument : c.arguments) trace += std::string(argument) + " ";
    SCOPED_TRACE(trace);
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action) << line.problem;
    EXPECT_EQ(line.problem, c.problem);
    if (c.action == Action::Misuse) continue;
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.order, c.order);
    EXPECT_EQ(line.format, c.format);
  }
}

// Whatever the environment asks of getopt: operands in place, options after them.
TEST(CommandLine, OperandsInPlaceUnderPosixlyCorrect) {
  setenv("POSIXLY_CORRECT", "1", 1);
  const CommandLine line = parseCommandLine({"dialer", "--sort=name"});
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(line.action, Action::Sort) << line.problem;
  EXPECT_EQ(line.directory, "dialer");
}

// korbilan's own options begin with different letters; the scan tells an
// ambiguous prefix from an unknown option all the same.
TEST(OptionScan, AnAmbiguousPrefixIsNamedAsSuch) {
  const OptionSyntax options[] = {{"alpha", '\0', OptionValue::None},
                                  {"alpine", '\0', OptionValue::Required},
                                  {"beta", 'b', OptionValue::Optional}};
  using Problem = ScannedArguments::Problem;
  struct Case {
    std::vector<std::string> arguments;
    Problem problem;
    std::string argument;
    std::size_t scanned;  // arguments taken before the problem
  } cases[] = {
      {{"x", "--al"}, Problem::Ambiguous, "--al", 1},
      {{"--alp=1"}, Problem::Ambiguous, "--alp=1", 0},
      {{"--alph", "--alpi", "v"}, Problem::None, "", 2},
      {{"--gamma"}, Problem::Unknown, "--gamma", 0},
      {{"-bz", "--alpine"}, Problem::MissingValue, "--alpine", 1},
      {{"--alpha=1"}, Problem::NeedlessValue, "--alpha=1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ScannedArguments scanned = scanArguments(c.arguments, options);
    EXPECT_EQ(scanned.problem, c.problem);
    EXPECT_EQ(scanned.argument, c.argument);
    EXPECT_EQ(scanned.arguments.size(), c.scanned);
  }
  const ScannedArguments shortValue = scanArguments({"-bz"}, options);
  ASSERT_EQ(shortValue.arguments.size(), 1U);
  EXPECT_EQ(shortValue.arguments[0].option, 2);
  EXPECT_EQ(shortValue.arguments[0].value, "z");
}

}  // namespace
}  // namespace korbilan
