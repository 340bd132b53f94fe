// SPDX-License-Identifier: MIT
// Wires the real terminal, printer, file system and clock to the run, and
// says why on standard error when the run did not end normally.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_run.h"
#include "app/command_line.h"
#include "app/ending_report.h"
#include "app/list_run.h"
#include "app/main_flow.h"
#include "app/screenless_run.h"
#include "platform/file/posix_directory_file.h"
#include "platform/file/run_directory.h"
#include "platform/printer/printer_choice.h"
#include "platform/process/fatal_signals.h"
#include "platform/process/option_scan.h"
#include "platform/process/standard_streams.h"
#include "platform/process/system_clock.h"
#include "platform/terminal/console_ncurses.h"
#include "services/file/hidden_names.h"
#include "services/fitted_text.h"
#include "services/outside_text.h"
#include "services/record_file.h"

// KORBILAN_PRINTER_DEVICE comes from the build (CMakeLists.txt).

namespace {

using namespace korbilan;

// The printer a listing would go to; none when no listing is wanted, so that
// a printer device is not even opened (and reset). A printer path that is
// the directory file, as it is when printing starts, is no printer. A
// relative path is where korbilan was started, which stays the working
// directory whatever DIRECTORY says.
std::unique_ptr<PrinterPort> printerPort(bool wanted, const DirectoryFile& file) {
  PrinterChoice choice{PrinterChoice::Kind::NoPrinter, {}, KORBILAN_PRINTER_DEVICE};
  if (wanted) choice = choosePrinter(std::getenv("KORBILAN_PRINTER"), KORBILAN_PRINTER_DEVICE);
  return openPrinter(choice, std::string("korbilan ") + kDirectoryFileName, kDirectoryFileName,
                     [&file] { return file.identity(); });
}

// The line on standard error, and the exit status.
int reportEnding(const RunOutcome& outcome) {
  for (const std::string& warning : outcome.fileWarnings)
    std::fprintf(stderr, "korbilan: %s\n", warning.c_str());
  const std::string line = endingReport(outcome);
  if (!line.empty()) std::fprintf(stderr, "korbilan: %s\n", line.c_str());
  return static_cast<int>(outcome.ending);
}

// --backup: VORPEL.FON~, or the suffix the user's GNU tools use.
void keepBackupIfAsked(DirectoryFile& file, const CommandLine& line) {
  if (line.backup)
    file.keepBackupAs(backupName(kDirectoryFileName, std::getenv("SIMPLE_BACKUP_SUFFIX")));
}

// The terminal, the file and the printer, in that order; the terminal is given
// back before the report line is written, so the line lands where a shell
// prompt would.
// directory: DIRECTORY's descriptor, or -1 for the working directory.
int runFullScreen(const CommandLine& line, int directory) {
  RunOutcome outcome;
  try {
    NcursesTerminal terminal;
    PosixDirectoryFile posix(kDirectoryFileName, directory);
    keepBackupIfAsked(posix.file, line);
    const auto port = printerPort(true, posix.file);
    SystemClock clock;
    Console console(terminal, clock);
    Printer printer(*port);
    RecordFile file(posix.file);
    MainFlow flow(console, file, printer, clock);
    outcome = flow.run();
  } catch (const TerminalUnusable& why) {
    // Read in the terminal that was refused: lines that fit it word for word.
    for (const std::string& text : wrappedLines(std::string("korbilan: ") + why.what(), 80))
      std::fprintf(stderr, "%s\n", text.c_str());
    return static_cast<int>(Ending::NotStarted);
  }
  return reportEnding(outcome);
}

// --wait: a file in use is waited for, quietly, until it is free or the
// limit has passed.
void waitIfAsked(DirectoryFile& file, const CommandLine& line, const Clock& clock) {
  if (!line.wait) return;
  file.waitForLocks(
      clock, *line.wait == kWaitWithoutLimit ? Clock::TimePoint::max() : clock.now() + *line.wait);
}

int runSorted(const CommandLine& line, int directory) {
  PosixDirectoryFile posix(kDirectoryFileName, directory);
  SystemClock clock;
  waitIfAsked(posix.file, line, clock);
  keepBackupIfAsked(posix.file, line);
  const auto port = printerPort(line.print, posix.file);
  Printer printer(*port);
  RecordFile file(posix.file);
  return reportEnding(runScreenless(file, printer, clock, line.order, line.print));
}

int runCheck(const CommandLine& line, int directory) {
  PosixDirectoryFile posix(kDirectoryFileName, directory);
  SystemClock clock;
  waitIfAsked(posix.file, line, clock);
  RecordFile file(posix.file);
  return reportEnding(checkDirectory(file, clock, line.order));
}

// Whether what went to standard output got there; when not, says so.
// stdoutWasClosed: standard output was closed when the program started (and
// is /dev/null now): nothing could get there.
bool reachedStandardOutput(bool written, bool stdoutWasClosed) {
  if (written && !stdoutWasClosed) return true;
  std::fprintf(stderr, "korbilan: standard output: %s\n",
               std::strerror(stdoutWasClosed ? EBADF : errno));
  return false;
}

int runList(const CommandLine& line, int directory, bool stdoutWasClosed) {
  // The text is in the locale's characters, which is all it takes of the
  // locale; CSV and JSON are UTF-8 whatever it is.
  if (line.format == ListFormat::Text) std::setlocale(LC_CTYPE, "");
  PosixDirectoryFile posix(kDirectoryFileName, directory);
  SystemClock clock;
  waitIfAsked(posix.file, line, clock);
  RecordFile file(posix.file);
  std::u32string text;
  const RunOutcome outcome = listDirectory(file, line.format, text);
  if (outcome.ending != Ending::Normal) return reportEnding(outcome);
  const bool written =
      !stdoutWasClosed &&
      (line.format == ListFormat::Text ? writeInLocale(stdout, text) : writeUtf8(stdout, text));
  if (!reachedStandardOutput(written, stdoutWasClosed))
    return static_cast<int>(Ending::FileTrouble);
  return reportEnding(outcome);
}

// The whole signal policy, for a run that may write the file.
void installFatalSignals() {
  fatal_signals::install();
  fatal_signals::reportEndingTo(STDERR_FILENO, "korbilan: ");
  // An ending that cannot unwind still gives the terminal back.
  std::set_terminate([] {
    fatal_signals::cleanUp();
    std::abort();
  });
}

// Text for standard output, and the status: 1 when it could not be written.
int writeOut(const std::string& text, bool stdoutWasClosed) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return reachedStandardOutput(written, stdoutWasClosed) ? 0
                                                         : static_cast<int>(Ending::FileTrouble);
}

}  // namespace

int main(int argc, char** argv) {
  const StandardStreams closed = openClosedStandardStreams();
  const CommandLine line = parseCommandLine(scanArguments(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), commandOptions()));
  switch (line.action) {
    case CommandLine::Action::Help: {
      // Said without asking the print scheduler: help touches nothing.
      const std::string printer =
          describePrinter(choosePrinter(std::getenv("KORBILAN_PRINTER"), KORBILAN_PRINTER_DEVICE));
      return writeOut(helpText(printer, KORBILAN_PRINTER_DEVICE), closed.output);
    }
    case CommandLine::Action::Version:
      return writeOut(versionText(), closed.output);
    case CommandLine::Action::Misuse:
      std::fprintf(stderr, "korbilan: %s\n%s\nTry 'korbilan --help' for more.\n",
                   line.problem.c_str(), usageLine().c_str());
      return static_cast<int>(Ending::Misuse);
    case CommandLine::Action::Run:
    case CommandLine::Action::Sort:
    case CommandLine::Action::List:
    case CommandLine::Action::Check:
      break;
  }
  int directory = -1;
  if (!line.directory.empty()) {
    const RunDirectory opened = openRunDirectory(line.directory);
    if (opened.error != 0) {
      std::fprintf(stderr, "korbilan: %s: %s\n", quotedOutsideText(line.directory).c_str(),
                   std::strerror(opened.error));
      return static_cast<int>(Ending::NoInput);
    }
    directory = opened.descriptor;
  }
  if (line.action == CommandLine::Action::Run &&
      (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    std::fputs("korbilan: needs a terminal on standard input and output\n", stderr);
    return static_cast<int>(Ending::NotStarted);
  }
  installFatalSignals();
  // Only reads, and a reader gone (korbilan --list | head) ends it quietly, as
  // it ends cat.
  if (line.action == CommandLine::Action::List || line.action == CommandLine::Action::Check)
    std::signal(SIGPIPE, SIG_DFL);
  try {
    switch (line.action) {
      case CommandLine::Action::List:
        return runList(line, directory, closed.output);
      case CommandLine::Action::Check:
        return runCheck(line, directory);
      case CommandLine::Action::Sort:
        return runSorted(line, directory);
      default:
        return runFullScreen(line, directory);
    }
  } catch (const std::exception& escaped) {
    // Unwound: the terminal is given back and an unfinished rewrite removed.
    std::fprintf(stderr, "korbilan: fatal error: %s\n", escaped.what());
  } catch (...) {
    std::fputs("korbilan: fatal error\n", stderr);
  }
  return static_cast<int>(Ending::FatalReport);
}
