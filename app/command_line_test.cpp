// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korbilan {
namespace {

// Both are made from the one table of options: the usage line as scripts
// and earlier versions saw it, and a help that names every option.
TEST(CommandLine, TheUsageLineAndTheHelpComeFromTheTable) {
  EXPECT_EQ(usageLine(),
            "usage: korbilan [--help] [--version] [--sort=name|telephone [--print] [--backup] | "
            "--check=name|telephone | --list[=text|csv|json]] [--wait[=SECONDS]] [DIRECTORY]");
  const std::string help = helpText("none", "/dev/lp0");
  for (const OptionSyntax& option : commandOptions()) {
    SCOPED_TRACE(option.name);
    EXPECT_NE(usageLine().find("--" + std::string(option.name)), std::string::npos);
    EXPECT_NE(help.find(" --" + std::string(option.name)), std::string::npos);
  }
  EXPECT_NE(help.find("\n  -h, --help     show this help and exit\n"), std::string::npos);
  std::istringstream lines(help.substr(help.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80U) << line;
}

}  // namespace
}  // namespace korbilan
