#include "platform/signal_cleanup.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace korbilan::signal_cleanup {
namespace {

char stagedPath[PATH_MAX];
volatile std::sig_atomic_t hasStagedPath = 0;

termios savedModes;
char resetBytes[256];
std::size_t resetLength = 0;
volatile std::sig_atomic_t hasTerminal = 0;
volatile std::sig_atomic_t toneConsole = -1;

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
  if (hasStagedPath) unlink(stagedPath);
  hasStagedPath = 0;
  if (hasTerminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    // A hung-up terminal may refuse the bytes; nothing more can be done then.
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, resetBytes, resetLength);
  }
  hasTerminal = 0;
  if (toneConsole >= 0) stopTone(toneConsole);
}

void setStagedFile(const char* path) {
  hasStagedPath = 0;
  if (path == nullptr || std::strlen(path) >= sizeof stagedPath) return;
  std::strcpy(stagedPath, path);
  hasStagedPath = 1;
}

void setTerminalRestore(const termios& saved, std::string_view bytes) {
  hasTerminal = 0;
  savedModes = saved;
  resetLength = bytes.size() < sizeof resetBytes ? bytes.size() : sizeof resetBytes;
  std::memcpy(resetBytes, bytes.data(), resetLength);
  hasTerminal = 1;
}

void clearTerminalRestore() { hasTerminal = 0; }

void setToneConsole(int fd) { toneConsole = fd; }

void stopTone(int fd) { ioctl(fd, KDMKTONE, 0); }

HoldFatalSignals::HoldFatalSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : kAsynchronous) sigaddset(&held, signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

HoldFatalSignals::~HoldFatalSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace korbilan::signal_cleanup
