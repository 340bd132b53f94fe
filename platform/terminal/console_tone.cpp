// SPDX-License-Identifier: MIT
#include "platform/terminal/console_tone.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <chrono>

#include "services/console.h"

namespace korbilan::console_tone {
namespace {

// KDMKTONE takes the length in milliseconds in the high half and, in the low
// half, the divisor of the PC timer's 1,193,180 Hz clock that gives the pitch.
constexpr int kPitTicks = 1193180;
constexpr int kToneArgument =
    static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Console::kToneLength).count() << 16) |
    (kPitTicks / Console::kToneHz);

}  // namespace

bool available(int fd) {
  char keyboardType = 0;
  return ioctl(fd, KDGKBTYPE, &keyboardType) == 0;
}

bool start(int fd) { return ioctl(fd, KDMKTONE, kToneArgument) == 0; }

void stop(int fd) { ioctl(fd, KDMKTONE, 0); }

}  // namespace korbilan::console_tone
