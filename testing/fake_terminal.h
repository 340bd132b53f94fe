// SPDX-License-Identifier: MIT
// A terminal for tests: plays scripted keys, counts what was shown and rung.
// Running out of keys while the program waits is a test failure, not a hang.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "services/console.h"

namespace korbilan::testing {

struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("the program waited for a key the script does not have") {}
};

class FakeTerminal final : public Terminal {
 public:
  explicit FakeTerminal(std::vector<std::string> keys = {}) : keys_(keys.begin(), keys.end()) {}

  void type(const std::string& key) { keys_.push_back(key); }
  // Text pasted in a terminal that marks pastes: each byte a key of its own
  // between the marks, as the terminal sends them.
  void paste(std::string_view text) {
    keys_.emplace_back(kPasteStarts);
    for (const char byte : text) keys_.emplace_back(1, byte);
    keys_.emplace_back(kPasteEnds);
  }
  std::size_t keysLeft() const { return keys_.size(); }

  void show(const Screen& screen) override {
    ++shows;
    lastShown = screen;
    history.push_back(screen);
  }
  std::string readKey() override {
    if (keys_.empty()) return "";
    std::string key = keys_.front();
    keys_.pop_front();
    screensAtKeys.push_back(lastShown);
    return key;
  }
  void waitForKey() override {
    if (keys_.empty()) throw KeysExhausted();
  }
  void tone() override { ++beeps; }
  void stopTone() override { ++tonesStopped; }

  int shows = 0;
  int beeps = 0;
  int tonesStopped = 0;
  Screen lastShown;
  std::vector<Screen> screensAtKeys;  // the screen as shown when each key was read
  std::vector<Screen> history;        // every screen shown, in order

 private:
  std::deque<std::string> keys_;
};

}  // namespace korbilan::testing
