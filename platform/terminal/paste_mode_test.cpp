// SPDX-License-Identifier: MIT
#include "platform/terminal/paste_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace korbilan {
namespace {

using paste_mode::Marks;

const Marks kXtermForm{"\x1b[?2004h", "\x1b[?2004l", "\x1b[200~", "\x1b[201~"};

bool same(const Marks& a, const Marks& b) {
  return a.on == b.on && a.off == b.off && a.starts == b.starts && a.ends == b.ends;
}

TEST(PasteMarks, TheEntrysOwnOrTheXtermFormForItsKindOrNone) {
  const Marks own{"<on>", "<off>", "<starts>", "<ends>"};
  const Marks partial{"<on>", "<off>", "", ""};
  struct Case {
    const char* type;
    Marks entry;
    const Marks* expected;  // nullptr: pastes stay keys
  } cases[] = {
      {"tmux-256color", own, &own},
      {"vt220", own, &own},  // whatever the name, the entry's own marks win
      {"xterm", {}, &kXtermForm},
      {"xterm-256color", partial, &kXtermForm},
      {"tmux", {}, &kXtermForm},
      {"screen", {}, &kXtermForm},
      {"screen-256color", {}, &kXtermForm},
      {"screen.xterm-256color", {}, &kXtermForm},
      {"vt220", partial, nullptr},
      {"linux", {}, nullptr},
      {"xtermish", {}, nullptr},
      {"rxvt-unicode-256color", {}, nullptr},
      {"", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto marks = paste_mode::marksFor(c.type, c.entry);
    ASSERT_EQ(marks.has_value(), c.expected != nullptr);
    if (marks) {
      EXPECT_TRUE(same(*marks, *c.expected));
    }
  }
}

// A pseudo-terminal in raw mode, as the run leaves its terminal while it
// ends: what is written on the master side is input on the other.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    termios modes{};
    tcgetattr(terminal_, &modes);
    cfmakeraw(&modes);
    tcsetattr(terminal_, TCSANOW, &modes);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return terminal_ >= 0; }
  int terminal() const { return terminal_; }

  // Typed or pasted at the terminal; returns once the input holds it.
  void send(const std::string& bytes) {
    sendOnly(bytes);
    pollfd waiting{terminal_, POLLIN, 0};
    poll(&waiting, 1, 1000);
  }
  // The same, while another reads the input.
  void sendOnly(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the terminal's input holds, as its next reader gets it.
  std::string waiting() const {
    std::string held;
    char bytes[256];
    for (pollfd in{terminal_, POLLIN, 0}; poll(&in, 1, 50) == 1; in.revents = 0) {
      const ssize_t got = read(terminal_, bytes, sizeof bytes);
      if (got <= 0) break;
      held.append(bytes, static_cast<std::size_t>(got));
    }
    return held;
  }
  // Whether this process may put bytes back into the terminal's input.
  bool canGiveBack() {
    char byte = 'x';
    if (ioctl(terminal_, TIOCSTI, &byte) != 0) return false;
    waiting();
    return true;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

// The bytes a pipe has been given so far.
std::string drain(int fd) {
  std::string bytes;
  char buffer[256];
  for (pollfd in{fd, POLLIN, 0}; poll(&in, 1, 0) == 1; in.revents = 0) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

class PasteEnding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pty.ready()) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(pipe(output), 0);
  }
  void TearDown() override {
    paste_mode::end();
    for (const int fd : output) {
      if (fd >= 0) close(fd);
    }
  }
  void begin() {
    paste_mode::begin(pty.terminal(), output[1], kXtermForm);
    EXPECT_EQ(drain(output[0]), kXtermForm.on);
  }
  void end() {
    paste_mode::end();
    EXPECT_EQ(drain(output[0]), kXtermForm.off);
  }

  PseudoTerminal pty;
  int output[2] = {-1, -1};
};

TEST_F(PasteEnding, APasteWaitingInTheInputIsDroppedWithTheKeysAroundIt) {
  const char* cases[] = {
      "\x1b[200~Smith\recho pasted\r\x1b[201~", "n\x1b[200~ls\r\x1b[201~x",
      "\x1b[200~first half",  // its end mark not sent yet
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    begin();
    pty.send(input);
    end();
    EXPECT_EQ(pty.waiting(), "");
  }
}

// More than the ending reads at once: what it has not read is dropped all
// the same.
TEST_F(PasteEnding, APasteWithMoreInputThanIsReadAtOnceIsDroppedWithAllOfIt) {
  begin();
  pty.send("\x1b[200~ls\r\x1b[201~" + std::string(6000, 'x'));
  end();
  EXPECT_EQ(pty.waiting(), "");
}

TEST_F(PasteEnding, TheRestOfAPasteUnderWayIsDroppedAsItArrives) {
  begin();
  paste_mode::pasteStarted();  // its start mark read, and its first keys
  std::thread terminal([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.sendOnly("more of it\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.sendOnly("the rest\r\x1b[201~");
  });
  end();
  terminal.join();
  EXPECT_EQ(pty.waiting(), "");

  begin();
  paste_mode::pasteStarted();
  pty.send("all the rest\r\x1b[201~");  // there already when the run ends
  end();
  EXPECT_EQ(pty.waiting(), "");
}

TEST_F(PasteEnding, APasteThatHasEndedLeavesTheKeysTypedAfterIt) {
  if (!pty.canGiveBack()) GTEST_SKIP() << "the system lets no program give input back";
  begin();
  paste_mode::pasteStarted();
  paste_mode::pasteEnded();
  pty.send("ls\r");
  end();
  EXPECT_EQ(pty.waiting(), "ls\r");
}

TEST_F(PasteEnding, KeysTypedAheadWithoutAPasteAreGivenBackInOrder) {
  if (!pty.canGiveBack()) GTEST_SKIP() << "the system lets no program give input back";
  const char* cases[] = {"echo typed\r", "\x1b[A\x1b[2~", "\x1b[20"};
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    begin();
    pty.send(input);
    end();
    EXPECT_EQ(pty.waiting(), input);
  }
}

TEST_F(PasteEnding, OnlyTheFirstEndActsAndNoneWithoutABegin) {
  paste_mode::end();
  EXPECT_EQ(drain(output[0]), "");
  begin();
  end();
  paste_mode::end();
  EXPECT_EQ(drain(output[0]), "");
}

}  // namespace
}  // namespace korbilan
