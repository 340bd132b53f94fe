// SPDX-License-Identifier: MIT
#include "platform/printer/queue_text.h"

#include "services/cp437.h"

namespace korbilan {
namespace {

// Three bytes reach up to U+FFFF, the most this handles: U+2190 becomes E2 86 90.
void appendUtf8(char32_t c, std::vector<std::uint8_t>& out) {
  if (c < 0x80) {
    out.push_back(static_cast<std::uint8_t>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void RenderedText::release(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
  afterFormFeed_ = false;
}

void RenderedText::add(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  release(out);
  appendUtf8(cp437Glyph(byte), out);
}

void RenderedText::addLayout(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (afterFormFeed_ && (byte == 13 || byte == 10)) {
    held_.push_back(byte);
    return;
  }
  release(out);
  out.push_back(byte);
  afterFormFeed_ = byte == 12;
}

}  // namespace korbilan
