// Wires the real terminal, printer, file system and clock to the run, and
// says why on standard error when the run did not end normally.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/ending_report.h"
#include "app/main_flow.h"
#include "platform/console_ncurses.h"
#include "platform/printer_choice.h"
#include "platform/record_file_posix.h"
#include "platform/signal_cleanup.h"
#include "platform/standard_streams.h"
#include "platform/system_clock.h"

// KORBILAN_PRINTER_DEVICE comes from the build (CMakeLists.txt).

namespace {

using namespace korbilan;

// The terminal, the printer and the file, in that order; the terminal is given
// back before the report line is written, so the line lands where a shell
// prompt would.
int runProgram() {
  RunOutcome outcome;
  try {
    NcursesTerminal terminal;
    const PrinterChoice printerChoice =
        choosePrinter(std::getenv("KORBILAN_PRINTER"), KORBILAN_PRINTER_DEVICE);
    const auto port = openPrinter(printerChoice, std::string("korbilan ") + kDirectoryFileName,
                                  kDirectoryFileName);
    SystemClock clock;
    PosixFileStore store;
    Console console(terminal, clock);
    Printer printer(*port);
    RecordFile file(store);
    MainFlow flow(console, file, printer, clock);
    outcome.ending = flow.run();
    outcome.failure = flow.failure();
    outcome.reportedCode = flow.trap().reportedCode();
    outcome.reportedStep = flow.trap().reportedStep();
    outcome.fileOpened = file.wasOpened();
    outcome.rewritten = file.rewritten();
    outcome.printer = printerChoice.name;
    outcome.printerTrouble = port->trouble();
  } catch (const TerminalUnusable& why) {
    std::fprintf(stderr, "korbilan: %s\n", why.what());
    return static_cast<int>(Ending::NotStarted);
  }
  const std::string line = endingReport(outcome);
  if (!line.empty()) std::fprintf(stderr, "korbilan: %s\n", line.c_str());
  return static_cast<int>(outcome.ending);
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardStreams();
  const CommandLine line =
      parseCommandLine(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (line.action) {
    case CommandLine::Action::Help: {
      // Said without asking the print scheduler: help touches nothing.
      const char* setting = std::getenv("KORBILAN_PRINTER");
      std::string printer = setting != nullptr && *setting != '\0'
                                ? std::string(setting) + " (KORBILAN_PRINTER)"
                            : access(KORBILAN_PRINTER_DEVICE, F_OK) == 0
                                ? std::string(KORBILAN_PRINTER_DEVICE)
                                : std::string("the default print queue, if there is one");
      std::fputs(helpText(printer, KORBILAN_PRINTER_DEVICE).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    case CommandLine::Action::Version:
      std::fputs(versionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::Misuse:
      std::fprintf(stderr, "korbilan: %s\n%s\nTry 'korbilan --help' for more.\n",
                   line.problem.c_str(), kUsageLine);
      return kMisuseStatus;
    case CommandLine::Action::Run:
      break;
  }
  if (!line.directory.empty() && chdir(line.directory.c_str()) != 0) {
    std::fprintf(stderr, "korbilan: %s: %s\n", line.directory.c_str(), std::strerror(errno));
    return kNoDirectoryStatus;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("korbilan: needs a terminal on standard input and output\n", stderr);
    return static_cast<int>(Ending::NotStarted);
  }
  signal_cleanup::install();
  // An ending that cannot unwind still gives the terminal back.
  std::set_terminate([] {
    signal_cleanup::cleanUp();
    std::abort();
  });
  try {
    return runProgram();
  } catch (const std::exception& escaped) {
    // Unwound: the terminal is given back and an unfinished rewrite removed.
    std::fprintf(stderr, "korbilan: fatal error: %s\n", escaped.what());
  } catch (...) {
    std::fputs("korbilan: fatal error\n", stderr);
  }
  return static_cast<int>(Ending::FatalReport);
}
