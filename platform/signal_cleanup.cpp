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
  if (hasStagedPath) unlink(stagedPath);
  if (hasTerminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    // A hung-up terminal may refuse the bytes; nothing more can be done then.
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, resetBytes, resetLength);
  }
  if (toneConsole >= 0) stopTone(toneConsole);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void install() {
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kFatalSignals) {
    sigaction(signalNumber, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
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
  for (int signalNumber : kFatalSignals) sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

HoldFatalSignals::~HoldFatalSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace korbilan::signal_cleanup
