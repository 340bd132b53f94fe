#include "platform/process/fatal_signals.h"

#include <unistd.h>

#include <array>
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

template <typename Slots>
int freeSlot(Slots& slots) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].used) return static_cast<int>(i);
  }
  return -1;
}

template <typename Slots>
void release(Slots& slots, int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < slots.size())
    slots[static_cast<std::size_t>(slot)].used = 0;
}

extern "C" void onFatalSignal(int signalNumber) {
  cleanUp();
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
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void install() {
  for (int signalNumber : kAsynchronous) catchSignal(signalNumber);
  for (int signalNumber : kSynchronous) catchSignal(signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    catchSignal(signalNumber);
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void cleanUp() {
  for (UnlinkSlot& slot : unlinks) {
    if (!slot.used) continue;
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
  if (slot < 0 || name.empty() || name.size() > NAME_MAX) return -1;
  UnlinkSlot& entry = unlinks[static_cast<std::size_t>(slot)];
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

void removeWrite(int slot) { release(writes, slot); }

HoldFatalSignals::HoldFatalSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : kAsynchronous) sigaddset(&held, signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

HoldFatalSignals::~HoldFatalSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace korbilan::fatal_signals
