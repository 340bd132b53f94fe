// SPDX-License-Identifier: MIT
#include "services/print_format.h"

#include <cstdio>
#include <string>

namespace korbilan {

void OutputChannel::putText(std::string_view text) {
  for (char c : text) putByte(static_cast<unsigned char>(c));
}

void OutputChannel::separate(Separator separator) {
  switch (separator) {
    case Separator::None:
      break;
    case Separator::Zone: {
      const int blanks = kZoneWidth - (column() - 1) % kZoneWidth;
      // A zone is used only if its full 14 columns fit: column 54 takes 3 blanks to reach 57, but
      // from 57 the 14 blanks and 14 columns exceed the 24 left.
      if (blanks + kZoneWidth > columnsLeft()) {
        putLineEnd();
      } else {
        for (int i = 0; i < blanks; ++i) putByte(' ');
      }
      break;
    }
    case Separator::EndLine:
      putLineEnd();
      break;
  }
}

void OutputChannel::writeString(std::string_view text, Separator separator) {
  if (discards()) return;
  // A text that does not fit moves to a fresh line, unless it already starts one.
  if (static_cast<long>(text.size()) > columnsLeft() && column() != 1) putLineEnd();
  putText(text);
  separate(separator);
}

void OutputChannel::writeNumber(long value, Separator separator) {
  if (discards()) return;
  writeString(numberText(value), separator);
}

void OutputChannel::writePicture(std::string_view picture, long value, Separator separator) {
  if (discards()) return;
  // Past writeString and its fit test, so a picture starts where the column stands and may wrap.
  putText(pictureText(picture, value));
  separate(separator);
}

void OutputChannel::tabTo(int target) {
  if (discards()) return;
  // Brings the target into 1 to 80: 81 becomes 1, as does anything below 1.
  target = target >= 1 ? (target - 1) % kLineWidth + 1 : 1;
  if (column() > target) putLineEnd();
  while (column() < target) putByte(' ');
}

void OutputChannel::spaces(int count) {
  if (discards()) return;
  if (count < 0) count = 0;
  count %= kLineWidth;
  for (int i = 0; i < count; ++i) putByte(' ');
}

void OutputChannel::lineEnd() {
  if (!discards()) putLineEnd();
}

std::string numberText(long value) {
  std::string text = value < 0 ? "-" : " ";
  // Negate in unsigned arithmetic so the most negative value survives.
  const unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

std::string pictureText(std::string_view picture, long value) {
  const std::size_t first = picture.find('#');
  // Without a digit position the value is not shown.
  if (first == std::string_view::npos) return std::string(picture);
  std::size_t last = first;
  while (last < picture.size() && picture[last] == '#') ++last;
  const std::size_t width = last - first;

  std::string digits = numberText(value);
  digits.pop_back();                         // no trailing blank in a picture
  if (digits[0] == ' ') digits.erase(0, 1);  // nor a sign position for positives

  std::string field;
  if (digits.size() <= width) {
    // Up to four characters too many, sign included, are all written after a percent sign, so the
    // field grows: 12345 in three positions gives %12345.
    field = std::string(width - digits.size(), ' ') + digits;
  } else if (digits.size() - width <= 4) {
    field = "%" + digits;
  } else {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%%%.6E", static_cast<double>(value));
    field = buffer;
  }
  // Only the first run of '#' is replaced; a later one is copied as it is.
  return std::string(picture.substr(0, first)) + field + std::string(picture.substr(last));
}

}  // namespace korbilan
