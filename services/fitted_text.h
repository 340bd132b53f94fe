// SPDX-License-Identifier: MIT
// Words for a person to read in a terminal, fitted to its width: lines
// broken only between words, and outside text cut short to a given width.
// Columns are counted one for each character of UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korbilan {

// Lines of that many columns at most, broken at blanks. A word wider than a
// line is never split: it has a line of its own.
std::vector<std::string> wrappedLines(std::string_view text, std::size_t columns);

// The columns text takes.
std::size_t columnsOf(std::string_view text);

// text when it fits in that many columns; otherwise as much of it as fits
// before "...", cut between characters.
std::string shortenedTo(std::string_view text, std::size_t columns);

}  // namespace korbilan
