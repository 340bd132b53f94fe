// SPDX-License-Identifier: MIT
// The listing as text for a terminal or a pipe (--list): each byte of an
// entry as its PC glyph, control bytes included, so that nothing from the
// file acts on the terminal; the listing's line ends as newlines and its
// page breaks as form feeds. Each glyph takes a column, so the columns line
// up on a screen.
#pragma once

#include <string>

#include "services/print_format.h"

namespace korbilan {

class ListingText final : public PagedChannel {
 public:
  // Room for a whole directory's listing at once.
  ListingText() { text_.reserve(16 * 1024); }

  void formFeed() override { text_ += U'\f'; }
  void flush() override {}
  int column() const override { return count_ + 1; }

  const std::u32string& text() const { return text_; }

 protected:
  void putByte(unsigned char byte) override;
  void putLineEnd() override;

 private:
  std::u32string text_;
  int count_ = 0;  // glyphs since the last line end
};

}  // namespace korbilan
