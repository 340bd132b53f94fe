// SPDX-License-Identifier: MIT
// The three standard descriptors, made safe before anything is opened: one
// that is closed would otherwise be taken by the next file opened, and a
// message meant for standard error could land in the directory file. And
// text for standard output in the user's character set.
#pragma once

#include <cstdio>
#include <string_view>

namespace korbilan {

// Which of the three were closed at start.
struct StandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
StandardStreams openClosedStandardStreams();

// Writes text in the locale's character set (set with setlocale), '?' for a
// character it has no way to write; false when the stream fails.
bool writeInLocale(std::FILE* out, std::u32string_view text);
// Writes text as UTF-8, whatever the locale; false when the stream fails.
bool writeUtf8(std::FILE* out, std::u32string_view text);

}  // namespace korbilan
