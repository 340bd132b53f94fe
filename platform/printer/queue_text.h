// What a print queue that renders text gets in place of the printer's bytes:
// UTF-8, as its text filter reads, each byte as the PC shows it (a byte
// below 32 or 127 as its glyph, so no filter ever sees a control it could
// act on), but bytes 10, 12 and 13 as themselves, so that line ends and page
// breaks, and such a byte inside a name, still do what they do on paper.
// The line end after the last form feed is dropped: on such a queue it
// would start one more, empty, sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korbilan {

class RenderedText {
 public:
  // Appends what byte becomes to out; a line end after a form feed is held
  // until something follows it.
  void add(std::uint8_t byte, std::vector<std::uint8_t>& out);

 private:
  bool afterFormFeed_ = false;
  std::vector<std::uint8_t> held_;
};

}  // namespace korbilan
