#include "app/command_line.h"

#include <gtest/gtest.h>

namespace korbilan {
namespace {

using Action = CommandLine::Action;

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

}  // namespace
}  // namespace korbilan
