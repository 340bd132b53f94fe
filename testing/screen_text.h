// SPDX-License-Identifier: MIT
// A screen row as a person reads it: its glyphs without the trailing blanks.
#pragma once

#include <string>

#include "services/console.h"

namespace korbilan::testing {

inline std::string trimmedRow(const Screen& screen, int row) {
  std::string text = screen.rowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace korbilan::testing
