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
#include "platform/file/record_file_posix.h"
#include "platform/printer/printer_choice.h"
#include "platform/process/fatal_signals.h"
#include "platform/process/standard_streams.h"
#include "platform/process/system_clock.h"
#include "platform/terminal/console_ncurses.h"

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
    PrinterChoice printerChoice =
        choosePrinter(std::getenv("KORBILAN_PRINTER"), KORBILAN_PRINTER_DEVICE);
    if (printerChoice.kind == PrinterChoice::Kind::DefaultQueue)
      printerChoice = lookUpDefaultQueue(KORBILAN_PRINTER_DEVICE);
    const auto port = openPrinter(printerChoice, std::string("korbilan ") + kDirectoryFileName,
                                  kDirectoryFileName);
    SystemClock clock;
    PosixFileStore store;
    Console console(terminal, clock);
    Printer printer(*port);
    RecordFile file(store);
    MainFlow flow(console, file, printer, clock);
    outcome = flow.run();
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
      const std::string printer =
          describePrinter(choosePrinter(std::getenv("KORBILAN_PRINTER"), KORBILAN_PRINTER_DEVICE));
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
  fatal_signals::install();
  // An ending that cannot unwind still gives the terminal back.
  std::set_terminate([] {
    fatal_signals::cleanUp();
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
