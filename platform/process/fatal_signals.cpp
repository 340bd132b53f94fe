// SPDX-License-Identifier: MIT
#include "platform/process/fatal_signals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace korbilan::fatal_signals {
namespace {

// A slot is filled while `used` is 0 and published by setting it last, so
// the handler never sees a half-written one.
struct UnlinkSlot {
  volatile std::sig_atomic_t used = 0;
  int dirFd = -1;
  char name[NAME_MAX + 1] = {};
};
struct StopSlot {
  volatile std::sig_atomic_t used = 0;
  Stop stop = nullptr;
  int argument = 0;
};
struct WriteSlot {
  volatile std::sig_atomic_t used = 0;
  int fd = -1;
  char bytes[256] = {};
  std::size_t length = 0;
};

// A run registers a staged copy, the terminal's modes, its reset bytes and
// the tone: a few of each are plenty.
std::array<UnlinkSlot, 4> unlinks;
std::array<StopSlot, 4> stops;
std::array<WriteSlot, 4> writes;

// The ending line: where it goes, what it starts with, and the state words.
volatile std::sig_atomic_t reportFd = -1;
char reportPrefix[64] = {};
std::size_t reportPrefixLength = 0;
// Two copies of the state words: each new one is written into the copy the
// handler is not reading, then published, so that a signal at any moment
// finds whole words without the signals being held for it.
struct StateWords {
  char words[200] = {};
  std::size_t length = 0;
};
StateWords states[2];
volatile std::sig_atomic_t publishedState = 0;

struct SignalName {
  int number;
  const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
    {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},   {SIGSYS, "SIGSYS"},
};

// Appends text to line at length, within capacity; async-signal-safe.
void append(char* line, std::size_t& length, std::size_t capacity, const char* text,
            std::size_t count) {
  for (std::size_t i = 0; i < count && length < capacity; ++i) line[length++] = text[i];
}

void appendSignalName(char* line, std::size_t& length, std::size_t capacity, int signalNumber) {
  for (const SignalName& entry : kSignalNames) {
    if (entry.number == signalNumber) {
      append(line, length, capacity, entry.name, std::strlen(entry.name));
      return;
    }
  }
  // A real-time signal, or one without a name here: its number.
  const char* word = signalNumber >= SIGRTMIN ? "SIGRTMIN+" : "signal ";
  const int shown = signalNumber >= SIGRTMIN ? signalNumber - SIGRTMIN : signalNumber;
  append(line, length, capacity, word, std::strlen(word));
  char digits[12];
  std::size_t count = 0;
  int rest = shown;
  // Digits come out last first and are written back to front: for SIGRTMIN+12 the buffer holds 2,
  // 1 and the line shows 12. Done by hand, since snprintf is not async-signal-safe.
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0 && count < sizeof digits);
  while (count > 0) append(line, length, capacity, &digits[--count], 1);
}

void writeEndingLine(int signalNumber) {
  const int fd = reportFd;
  if (fd < 0) return;
  char line[sizeof reportPrefix + 32 + sizeof StateWords::words + 4];
  std::size_t length = 0;
  append(line, length, sizeof line, reportPrefix, reportPrefixLength);
  append(line, length, sizeof line, "ended by ", 9);
  appendSignalName(line, length, sizeof line, signalNumber);
  const std::sig_atomic_t published = publishedState;
  std::atomic_signal_fence(std::memory_order_acquire);
  const StateWords& state = states[published];
  if (state.length > 0) {
    append(line, length, sizeof line, "; ", 2);
    append(line, length, sizeof line, state.words, state.length);
  }
  append(line, length, sizeof line, "\n", 1);
  [[maybe_unused]] ssize_t written = write(fd, line, length);
}

template <typename Slots>
int freeSlot(Slots& slots) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].used) return static_cast<int>(i);
  }
  return -1;
}

template <typename Slots>
void release(Slots& slots, int slot) {
  // Only the flag is cleared. The -1 of a failed add is accepted, so callers need not check before
  // removing.
  if (slot >= 0 && static_cast<std::size_t>(slot) < slots.size())
    slots[static_cast<std::size_t>(slot)].used = 0;
}

extern "C" void onFatalSignal(int signalNumber) {
  cleanUp();
  writeEndingLine(signalNumber);
  // The signal is blocked while its own handler runs, so the raised one stays pending until the
  // handler returns and then takes the default action. The parent thus sees the real signal in the
  // exit status.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Every signal whose default is to end the process or dump its core, but
// SIGPIPE and SIGXFSZ, which the policy ignores.
constexpr int kAsynchronous[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                 SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
// Raised by the program's own fault: handled, but never held back, since a
// held fault signal kills the process outright.
constexpr int kSynchronous[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

void catchSignal(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  // Only the signal being handled is blocked meanwhile, so a different one can interrupt the
  // handler and start a clean-up of its own over the slots still marked used.
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void install() {
  for (int signalNumber : kAsynchronous) catchSignal(signalNumber);
  for (int signalNumber : kSynchronous) catchSignal(signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    catchSignal(signalNumber);
  // With these ignored, a write past the file size limit or to a pipe without a reader fails with
  // EFBIG or EPIPE, which the writing code can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void cleanUp() {
  for (UnlinkSlot& slot : unlinks) {
    if (!slot.used) continue;
    // Cleared before the act, so that a signal arriving in the middle, or a second cleanUp(), does
    // not run the slot again.
    slot.used = 0;
    unlinkat(slot.dirFd, slot.name, 0);
  }
  for (StopSlot& slot : stops) {
    if (!slot.used) continue;
    slot.used = 0;
    slot.stop(slot.argument);
  }
  for (WriteSlot& slot : writes) {
    if (!slot.used) continue;
    slot.used = 0;
    // A hung-up terminal may refuse the bytes; nothing more can be done then.
    [[maybe_unused]] ssize_t written = write(slot.fd, slot.bytes, slot.length);
  }
}

int addUnlink(int dirFd, std::string_view name) {
  const int slot = freeSlot(unlinks);
  // A name that is too long is refused, not cut: a shortened name could unlink a different file.
  if (slot < 0 || name.empty() || name.size() > NAME_MAX) return -1;
  UnlinkSlot& entry = unlinks[static_cast<std::size_t>(slot)];
  // Only the descriptor's number is kept, so the directory must stay open until removeUnlink().
  entry.dirFd = dirFd;
  std::memcpy(entry.name, name.data(), name.size());
  entry.name[name.size()] = '\0';
  entry.used = 1;
  return slot;
}

void removeUnlink(int slot) { release(unlinks, slot); }

int addStop(Stop stop, int argument) {
  const int slot = freeSlot(stops);
  if (slot < 0 || stop == nullptr) return -1;
  StopSlot& entry = stops[static_cast<std::size_t>(slot)];
  // stop will run inside the signal handler, so it may make only async-signal-safe calls.
  entry.stop = stop;
  entry.argument = argument;
  entry.used = 1;
  return slot;
}

void removeStop(int slot) { release(stops, slot); }

int addWrite(int fd, std::string_view bytes) {
  const int slot = freeSlot(writes);
  if (slot < 0) return -1;
  WriteSlot& entry = writes[static_cast<std::size_t>(slot)];
  entry.fd = fd;
  entry.length = bytes.size() < sizeof entry.bytes ? bytes.size() : sizeof entry.bytes;
  std::memcpy(entry.bytes, bytes.data(), entry.length);
  entry.used = 1;
  return slot;
}

void replaceWrite(int slot, std::string_view bytes) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= writes.size()) return;
  // The slot stays used while it is rewritten; without the hold, a signal in between could send
  // the old bytes with the new length.
  HoldFatalSignals held;
  WriteSlot& entry = writes[static_cast<std::size_t>(slot)];
  entry.length = bytes.size() < sizeof entry.bytes ? bytes.size() : sizeof entry.bytes;
  std::memcpy(entry.bytes, bytes.data(), entry.length);
}

void removeWrite(int slot) { release(writes, slot); }

void reportEndingTo(int fd, std::string_view prefix) {
  HoldFatalSignals held;
  reportPrefixLength = prefix.size() < sizeof reportPrefix ? prefix.size() : sizeof reportPrefix;
  std::memcpy(reportPrefix, prefix.data(), reportPrefixLength);
  reportFd = fd;
}

void setState(std::string_view words) {
  const std::sig_atomic_t next = publishedState == 0 ? 1 : 0;
  StateWords& state = states[next];
  state.length = words.size() < sizeof state.words ? words.size() : sizeof state.words;
  std::memcpy(state.words, words.data(), state.length);
  // Whole before it is published, whatever order the compiler would choose.
  std::atomic_signal_fence(std::memory_order_release);
  publishedState = next;
}

namespace {
// Holds nest: two hold() and two release() calls count 1, 2, 1, 0, and only the first blocks and
// the last restores. Saving the mask again at 2 would store the blocked one, and the last
// release() would leave the signals blocked.
int holds = 0;
sigset_t beforeHolds;
}  // namespace

void hold() {
  if (holds++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : kAsynchronous) sigaddset(&held, signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &beforeHolds);
}

void release() {
  if (holds == 0 || --holds > 0) return;
  // Restores the mask as it was, not an empty one, so signals blocked before the first hold stay
  // blocked; those that arrived during the hold are delivered now.
  sigprocmask(SIG_SETMASK, &beforeHolds, nullptr);
}

}  // namespace korbilan::fatal_signals
