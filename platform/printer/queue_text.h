// SPDX-License-Identifier: MIT
// What a print queue that renders text gets in place of the printer's bytes:
// UTF-8, as its text filter reads, every byte of a name or number as the PC
// shows it (a byte below 32 or 127 as its glyph, 10, 12 and 13 included, as
// the listing as text shows them), so that no filter ever sees a control it
// could act on; only the listing's own line ends and form feeds move the
// paper. The line end after the last form feed is dropped: on such a queue
// it would start one more, empty, sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korbilan {

class RenderedText {
 public:
  // Appends a byte of the listing's text, as its glyph, to out.
  void add(std::uint8_t byte, std::vector<std::uint8_t>& out);
  // Appends a byte of the listing's own layout (13, 10, 12) as itself; a line
  // end after a form feed is held until something follows it.
  void addLayout(std::uint8_t byte, std::vector<std::uint8_t>& out);

 private:
  void release(std::vector<std::uint8_t>& out);

  bool afterFormFeed_ = false;
  std::vector<std::uint8_t> held_;
};

}  // namespace korbilan
