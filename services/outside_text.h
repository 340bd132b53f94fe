// SPDX-License-Identifier: MIT
// Text from outside the program (a scheduler's message, a name the user
// gave) made safe to write on a terminal: it can never steer it.
#pragma once

#include <string>
#include <string_view>

namespace korbilan {

// Each byte below 32 and byte 127 as \xHH, a backslash as \\; every other
// byte as it is.
std::string quotedOutsideText(std::string_view text);

}  // namespace korbilan
