// SPDX-License-Identifier: MIT
#include "platform/process/fatal_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace korbilan {
namespace {

// What a child that dies of signalNumber after setUp leaves in a pipe.
std::string endingOf(int signalNumber, void (*setUp)(int fd)) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    fatal_signals::install();
    setUp(ends[1]);
    raise(signalNumber);
    // Reached only if the signal failed to kill the child; a plain exit makes WIFSIGNALED false
    // below, so the expectation fails.
    _exit(0);
  }
  // The parent's copy of the write end must go first, or read would wait forever for an end of
  // file.
  close(ends[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != signalNumber) return "did not die of it";
  return got;
}

TEST(FatalSignals, TheWritesThenOneLineNamingTheSignalAndTheState) {
  EXPECT_EQ(endingOf(SIGTERM,
                     [](int fd) {
                       const int slot = fatal_signals::addWrite(fd, "old bytes|");
                       fatal_signals::replaceWrite(slot, "reset|");
                       fatal_signals::reportEndingTo(fd, "korbilan: ");
                       fatal_signals::setState("VORPEL.FON is unchanged");
                     }),
            "reset|korbilan: ended by SIGTERM; VORPEL.FON is unchanged\n");
  EXPECT_EQ(endingOf(SIGHUP,
                     [](int fd) {
                       fatal_signals::setState("");  // whatever an earlier test left
                       fatal_signals::reportEndingTo(fd, "p: ");
                     }),
            "p: ended by SIGHUP\n");
  EXPECT_EQ(endingOf(SIGRTMIN + 3,
                     [](int fd) {
                       fatal_signals::setState("");  // whatever an earlier test left
                       fatal_signals::reportEndingTo(fd, "p: ");
                     }),
            "p: ended by SIGRTMIN+3\n");
}

}  // namespace
}  // namespace korbilan
