// SPDX-License-Identifier: MIT
// The command line read as GNU tools read it, by the C library's
// getopt_long: a long option by any unique prefix, its value after '=' or
// (when it needs one) as the next argument, "--" ending the options, and
// operands in the order given whatever POSIXLY_CORRECT says.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "services/command_options.h"

namespace korbilan {

// arguments: without the program's name. Stops at the first problem.
ScannedArguments scanArguments(const std::vector<std::string>& arguments,
                               std::span<const OptionSyntax> options);

}  // namespace korbilan
