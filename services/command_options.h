// SPDX-License-Identifier: MIT
// A command's options as one table, and what a scan of its arguments found:
// plain data between the scanner that reads the arguments as GNU tools do
// (platform/process/option_scan) and the command's meaning of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korbilan {

enum class OptionValue { None, Required, Optional };

struct OptionSyntax {
  std::string_view name;  // the long name, without "--"; a literal (ends in NUL)
  char shortName = '\0';  // none when '\0'
  OptionValue value = OptionValue::None;
};

struct ScannedArgument {
  int option = -1;                   // its place in the table; -1 for an operand
  std::optional<std::string> value;  // the option's value, or the operand
};

struct ScannedArguments {
  enum class Problem { None, Unknown, Ambiguous, MissingValue, NeedlessValue };
  // In the order given, up to the first problem.
  std::vector<ScannedArgument> arguments;
  Problem problem = Problem::None;
  std::string argument;  // the one with the problem, as typed
  int option = -1;       // for MissingValue and NeedlessValue: which
};

}  // namespace korbilan
