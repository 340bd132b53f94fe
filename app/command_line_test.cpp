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
  };
  for (const Case& c : cases) {
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action) << (c.arguments.empty() ? "" : c.arguments[0]);
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.problem.empty(), c.action != Action::Misuse);
  }
}

}  // namespace
}  // namespace korbilan
