// The command line: korbilan [DIRECTORY], --help, --version. The run itself
// takes nothing from it; a directory only says where VORPEL.FON is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korbilan {

struct CommandLine {
  enum class Action { Run, Help, Version, Misuse };
  Action action = Action::Run;
  std::string directory;  // where to run, or empty for the current directory
  std::string problem;    // for Misuse: what was wrong, in a few words
};

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// Exit status of a command line that cannot be used.
constexpr int kMisuseStatus = 64;
// Exit status of a directory that cannot be entered.
constexpr int kNoDirectoryStatus = 66;

// printer and device: the printer in use and the build's device, for the help.
std::string helpText(std::string_view printer, std::string_view device);
std::string versionText();
constexpr const char* kUsageLine = "usage: korbilan [--help] [--version] [DIRECTORY]";

}  // namespace korbilan
