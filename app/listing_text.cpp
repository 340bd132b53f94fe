// SPDX-License-Identifier: MIT
#include "app/listing_text.h"

#include "services/cp437.h"

namespace korbilan {

void ListingText::putByte(unsigned char byte) {
  text_ += cp437Glyph(byte);
  // The wrap comes as soon as the last column is filled, so a line end written right after it
  // leaves an empty line.
  if (++count_ == kLineWidth) putLineEnd();
}

void ListingText::putLineEnd() {
  text_ += U'\n';
  count_ = 0;
}

}  // namespace korbilan
