// SPDX-License-Identifier: MIT
#include "platform/terminal/paste_mode.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace korbilan::paste_mode {
namespace {

// A mark as the handler can reach it, with how much of it has been seen.
struct Mark {
  char bytes[32] = {};
  std::size_t length = 0;

  void set(std::string_view text) {
    length = text.size() < sizeof bytes ? text.size() : 0;  // a mark too long is none
    std::memcpy(bytes, text.data(), length);
  }
  // How much of the mark is matched once byte follows a match of at bytes.
  // A mismatch starts again at the byte, which is enough for marks whose
  // first byte (an escape) appears nowhere else in them.
  std::size_t next(std::size_t at, char byte) const {
    if (length == 0) return 0;
    if (bytes[at] == byte) return at + 1;
    return bytes[0] == byte ? 1 : 0;
  }
};

volatile std::sig_atomic_t armed = 0;
volatile std::sig_atomic_t underWay = 0;
int inputFd = -1;
int outputFd = -1;
Mark offMark;
Mark startMark;
Mark endMark;

// Follows the marks through the bytes read at the ending.
struct Follower {
  bool inPaste;
  bool sawPaste;
  std::size_t startMatched = 0;
  std::size_t endMatched = 0;

  void feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      startMatched = startMark.next(startMatched, bytes[i]);
      endMatched = endMark.next(endMatched, bytes[i]);
      if (startMark.length > 0 && startMatched == startMark.length) {
        inPaste = sawPaste = true;
        startMatched = endMatched = 0;
      } else if (endMark.length > 0 && endMatched == endMark.length) {
        inPaste = false;
        startMatched = endMatched = 0;
      }
    }
  }
  // Part of a start mark was the last thing read: the rest may be on its way.
  bool markUnfinished() const { return startMatched > 0; }
};

// Reads what input holds within timeoutMs into bytes (at most capacity);
// the count read, 0 for nothing.
std::size_t readWaiting(char* bytes, std::size_t capacity, int timeoutMs) {
  pollfd waiting{inputFd, POLLIN, 0};
  if (capacity == 0 || poll(&waiting, 1, timeoutMs) != 1 || (waiting.revents & POLLIN) == 0)
    return 0;
  const ssize_t got = read(inputFd, bytes, capacity);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// As much as the terminal's input queue holds (4096 bytes on Linux).
constexpr std::size_t kHeldBytes = 4096;
// A paste being sent comes in a stream; a pause this long means it stopped.
constexpr int kPasteQuietMs = 200;
// And a paste this large is read no further before the input is flushed.
constexpr std::size_t kLongestPasteRead = std::size_t{1} << 20;

}  // namespace

std::optional<Marks> marksFor(std::string_view type, const Marks& entry) {
  if (!entry.on.empty() && !entry.off.empty() && !entry.starts.empty() && !entry.ends.empty())
    return entry;
  for (const std::string_view kind : {"xterm", "tmux", "screen"}) {
    if (type.substr(0, kind.size()) != kind) continue;
    const std::string_view rest = type.substr(kind.size());
    if (rest.empty() || rest[0] == '-' || rest[0] == '.')
      return Marks{"\x1b[?2004h", "\x1b[?2004l", "\x1b[200~", "\x1b[201~"};
  }
  return std::nullopt;
}

void begin(int input, int output, const Marks& marks) {
  armed = 0;
  inputFd = input;
  outputFd = output;
  offMark.set(marks.off);
  startMark.set(marks.starts);
  endMark.set(marks.ends);
  underWay = 0;
  armed = 1;
  [[maybe_unused]] const ssize_t written = write(outputFd, marks.on.data(), marks.on.size());
}

void pasteStarted() { underWay = 1; }
void pasteEnded() { underWay = 0; }

void end() {
  if (!armed) return;
  armed = 0;
  // A terminal gone refuses the bytes; there is nothing to stop then.
  [[maybe_unused]] const ssize_t written = write(outputFd, offMark.bytes, offMark.length);

  char held[kHeldBytes];
  std::size_t count = 0;
  // A paste under way counts as one seen: what follows is its rest.
  Follower follower{underWay != 0, underWay != 0};
  for (std::size_t got; (got = readWaiting(held + count, sizeof held - count, 0)) > 0;) {
    follower.feed(held + count, got);
    count += got;
  }
  if (!follower.sawPaste && follower.markUnfinished()) {
    const std::size_t got = readWaiting(held + count, sizeof held - count, 50);
    follower.feed(held + count, got);
    count += got;
  }
  if (!follower.sawPaste) {
    // Keys typed ahead, no paste among them: the shell reads them as it
    // would have. Where the system refuses, they are lost.
    for (std::size_t i = 0; i < count; ++i) {
      if (ioctl(inputFd, TIOCSTI, &held[i]) != 0) break;
    }
    return;
  }
  // The rest of a paste still coming is read up to its end mark.
  std::size_t drained = 0;
  while (follower.inPaste && drained < kLongestPasteRead) {
    const std::size_t got = readWaiting(held, sizeof held, kPasteQuietMs);
    if (got == 0) break;
    follower.feed(held, got);
    drained += got;
  }
  tcflush(inputFd, TCIFLUSH);
  underWay = 0;
}

}  // namespace korbilan::paste_mode
