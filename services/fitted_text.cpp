// SPDX-License-Identifier: MIT
#include "services/fitted_text.h"

#include <algorithm>

namespace korbilan {
namespace {

bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t columnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (const char byte : text) columns += continues(byte) ? 0 : 1;
  return columns;
}

std::vector<std::string> wrappedLines(std::string_view text, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t lineColumns = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    const std::size_t wordColumns = columnsOf(word);
    if (!line.empty() && lineColumns + 1 + wordColumns > columns) {
      lines.push_back(line);
      line.clear();
      lineColumns = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++lineColumns;
    }
    line += word;
    lineColumns += wordColumns;
    at = end;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string shortenedTo(std::string_view text, std::size_t columns) {
  if (columnsOf(text) <= columns) return std::string(text);
  constexpr std::string_view kCut = "...";
  const std::size_t room = columns > kCut.size() ? columns - kCut.size() : 0;
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size(); ++end) {
    if (!continues(text[end]) && taken++ == room) break;
  }
  return std::string(text.substr(0, end)) + std::string(kCut);
}

}  // namespace korbilan
