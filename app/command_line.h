// The command line: korbilan [DIRECTORY] for the full-screen run; --sort
// (and --print) for the same run without a screen, from a script; --list for
// the listing on standard output; --help, --version. A directory only says
// where VORPEL.FON is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/collect_sort.h"

namespace korbilan {

struct CommandLine {
  enum class Action { Run, Help, Version, Misuse, Sort, List };
  Action action = Action::Run;
  std::string directory;                // where to run, or empty for the current directory
  SortOrder order = SortOrder::ByName;  // for Sort
  bool print = false;                   // for Sort: print the listing too
  std::string problem;                  // for Misuse: what was wrong, in a few words
};

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// printer and device: the printer in use and the build's device, for the help.
std::string helpText(std::string_view printer, std::string_view device);
std::string versionText();
constexpr const char* kUsageLine =
    "usage: korbilan [--help] [--version] [--sort=name|telephone [--print] | --list] [DIRECTORY]";

}  // namespace korbilan
