// Wires the real terminal, printer, file system and clock to the run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/main_flow.h"
#include "platform/console_ncurses.h"
#include "platform/printer_choice.h"
#include "platform/record_file_posix.h"
#include "platform/signal_cleanup.h"
#include "platform/system_clock.h"

// KORBILAN_PRINTER_DEVICE comes from the build (CMakeLists.txt).

// Arguments are ignored: the run is decided by three key presses.
int main() {
  using namespace korbilan;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("korbilan: needs a terminal on standard input and output\n", stderr);
    return static_cast<int>(Ending::NotStarted);
  }
  signal_cleanup::install();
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
    return static_cast<int>(flow.run());
  } catch (const TerminalUnusable& why) {
    std::fprintf(stderr, "korbilan: %s\n", why.what());
    return static_cast<int>(Ending::NotStarted);
  }
}
