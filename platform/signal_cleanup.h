// What a fatal signal must still undo: a staged directory file that was never
// committed, a terminal left in raw mode, a tone still sounding. Only
// async-signal-safe work happens in the handler, on data set up in advance.
#pragma once

#include <csignal>
#include <string_view>

struct termios;

namespace korbilan::signal_cleanup {

// The process's whole signal policy, set once by main() before the terminal
// is built: a handler for every signal that would end the process (before
// the terminal library starts, which would otherwise install an exit of its
// own that skips this cleanup), which cleans up and dies of the signal;
// SIGXFSZ ignored, so a file-size limit comes back as an error; SIGPIPE
// ignored, so a spooler FIFO whose reader has gone fails the write instead of
// killing the run.
void install();
// What the handler does before dying, for other endings that cannot unwind
// (std::terminate); async-signal-safe.
void cleanUp();
// The staged file to remove if the run is killed; nullptr when there is none.
void setStagedFile(const char* path);
// How to give the terminal back: its saved modes and the bytes that reset it.
void setTerminalRestore(const termios& saved, std::string_view resetBytes);
void clearTerminalRestore();
// A virtual console whose tone must be stopped, or -1.
void setToneConsole(int fd);
// Silences the tone of the virtual console fd; async-signal-safe.
void stopTone(int fd);

// Holds back the fatal signals while it lives, so that a file can be created
// and registered for removal with no moment in between.
class HoldFatalSignals {
 public:
  HoldFatalSignals();
  ~HoldFatalSignals();
  HoldFatalSignals(const HoldFatalSignals&) = delete;
  HoldFatalSignals& operator=(const HoldFatalSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace korbilan::signal_cleanup
