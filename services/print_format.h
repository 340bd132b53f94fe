// SPDX-License-Identifier: MIT
// The column rules every line of output follows, on the screen and on the
// printer alike. A channel supplies only its current column, how it writes
// one byte (including its own wrap at column 80) and what a line end is.
#pragma once

#include <string>
#include <string_view>

namespace korbilan {

constexpr int kLineWidth = 80;
constexpr int kZoneWidth = 14;

enum class Separator { None, Zone, EndLine };

class OutputChannel {
 public:
  OutputChannel() = default;
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;
  virtual ~OutputChannel() = default;

  void writeString(std::string_view text, Separator separator = Separator::None);
  void writeNumber(long value, Separator separator = Separator::None);
  // picture: a run of '#' digit positions followed by literal characters.
  void writePicture(std::string_view picture, long value, Separator separator = Separator::None);
  void tabTo(int column);
  void spaces(int count);
  void lineEnd();

  // The 1-based column the next character lands in.
  virtual int column() const = 0;

 protected:
  // A channel whose bytes nobody will ever see: every write is then nothing.
  virtual bool discards() const { return false; }
  virtual void putByte(unsigned char byte) = 0;
  // The bytes of an item; a channel may write runs of them faster than byte by byte.
  virtual void putText(std::string_view text);
  virtual void putLineEnd() = 0;

 private:
  void separate(Separator separator);
  int columnsLeft() const { return kLineWidth - column() + 1; }
};

// A channel with pages, which the listing is written to: the printer, or
// the listing as text for standard output.
class PagedChannel : public OutputChannel {
 public:
  virtual void formFeed() = 0;
  // Hands on anything still held; its failures count as the channel's.
  virtual void flush() = 0;
};

// The text a number item writes: sign position, digits, one blank.
std::string numberText(long value);
// The text a picture item writes.
std::string pictureText(std::string_view picture, long value);

}  // namespace korbilan
