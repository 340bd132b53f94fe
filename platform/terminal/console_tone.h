// SPDX-License-Identifier: MIT
// The console's tone: only a virtual console has one, sounded by the PC
// timer for the console service's length and pitch; the kernel ends it.
#pragma once

namespace korbilan::console_tone {

// Whether fd is a virtual console, which can sound the tone.
bool available(int fd);
// Starts the tone; false when the console refused it.
bool start(int fd);
// Silences it; async-signal-safe, so a fatal signal can stop it too.
void stop(int fd);

}  // namespace korbilan::console_tone
