// SPDX-License-Identifier: MIT
// The process's fatal signals and what must still be undone when one ends the
// run. Other parts of the program register their work here ahead of time:
// names to unlink relative to a directory descriptor, bytes to write to a
// descriptor, stops to run, and the words that say how things stand. The
// handler does only that work, all of it async-signal-safe, writes one line
// naming the signal, and then dies of the signal. It knows nothing of who
// registered what.
#pragma once

#include <csignal>
#include <string_view>

namespace korbilan::fatal_signals {

// The whole signal policy, set once by main() before the terminal is built: a
// handler for every signal that would end the process (installed before the
// terminal library starts, which would otherwise install an exit of its own
// that skips this cleanup); SIGXFSZ ignored, so a file-size limit comes back
// as an error; SIGPIPE ignored, so a spooler FIFO whose reader has gone fails
// the write instead of killing the run.
void install();
// What the handler does before dying, for other endings that cannot unwind
// (std::terminate); async-signal-safe. Each registration is done once.
void cleanUp();

// Each add returns a slot to remove the registration by, or -1 when there is
// no room for it (or the name is too long); remove accepts -1.
// At cleanup: every unlink first, then every stop, then every write.
int addUnlink(int dirFd, std::string_view name);
void removeUnlink(int slot);
// stop(argument) must be async-signal-safe.
using Stop = void (*)(int argument);
int addStop(Stop stop, int argument);
void removeStop(int slot);
int addWrite(int fd, std::string_view bytes);
// The handler writes either the old bytes or the new ones, never a mix.
void replaceWrite(int slot, std::string_view bytes);
void removeWrite(int slot);

// After the cleanup, the handler writes "<prefix>ended by SIG<NAME>" to fd,
// then "; " and the state words when there are any, and a line end.
void reportEndingTo(int fd, std::string_view prefix);
// How things stand, in a few words (at most 200 bytes), replaced as the run
// goes on; empty for nothing to say.
void setState(std::string_view words);

// The fatal signals held back, so that a file can be created and registered
// for removal with no moment in between, or a file rewritten in place
// without a kill in the middle. Holds nest: the signals come again when the
// first hold is released. Of one thread only, as the whole run is.
void hold();
void release();

// A hold for as long as it lives.
class HoldFatalSignals {
 public:
  HoldFatalSignals() { hold(); }
  ~HoldFatalSignals() { release(); }
  HoldFatalSignals(const HoldFatalSignals&) = delete;
  HoldFatalSignals& operator=(const HoldFatalSignals&) = delete;
};

}  // namespace korbilan::fatal_signals
