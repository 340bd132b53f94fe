// SPDX-License-Identifier: MIT
// The command line: korbilan [--backup] [DIRECTORY] for the full-screen
// run; --sort (with --print, --backup) for the same run without a screen,
// from a script; --check to ask whether a sort would change anything;
// --list for the directory on standard output; --wait for the runs without
// a screen to wait for a file that is in use; --help, --version. A
// directory only says where VORPEL.FON is.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collect_sort.h"
#include "services/command_options.h"

namespace korbilan {

enum class ListFormat { Text, Csv, Json };

// How long --wait waits at most; kWaitWithoutLimit for no limit.
constexpr std::chrono::seconds kWaitWithoutLimit{-1};
constexpr std::chrono::seconds kLongestWait{86400};

struct CommandLine {
  enum class Action { Run, Help, Version, Misuse, Sort, List, Check };
  Action action = Action::Run;
  std::string directory;                     // where to run, or empty for the current directory
  SortOrder order = SortOrder::ByName;       // for Sort and Check
  bool print = false;                        // for Sort: print the listing too
  bool backup = false;                       // for Run and Sort: keep the directory as read
  ListFormat format = ListFormat::Text;      // for List
  std::optional<std::chrono::seconds> wait;  // for Sort, List, Check: wait for a file in use
  std::string problem;                       // for Misuse: what was wrong, in a few words
};

// The options korbilan takes, for the scanner; the usage line and the help's
// list of options are made from the same table.
std::span<const OptionSyntax> commandOptions();

// What the arguments, as scanned against commandOptions(), ask for.
CommandLine parseCommandLine(const ScannedArguments& scanned);

// printer and device: the printer in use and the build's device, for the help.
std::string helpText(std::string_view printer, std::string_view device);
std::string versionText();
std::string usageLine();

}  // namespace korbilan
