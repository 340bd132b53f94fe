#include "app/command_line.h"

namespace korbilan {

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::string_view argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
    } else if (!optionsEnded && argument == "--version") {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      return {CommandLine::Action::Misuse, {}, "unknown option '" + std::string(argument) + "'"};
    } else if (line.directory.empty() && !argument.empty()) {
      line.directory = argument;
    } else {
      return {CommandLine::Action::Misuse, {}, "only one directory may be given"};
    }
  }
  return line;
}

std::string versionText() { return "korbilan 3.0\n"; }

std::string helpText(std::string_view printer, std::string_view device) {
  return std::string(kUsageLine) +
         "\n"
         "Sorts the VORPEL telephone dialing directory VORPEL.FON in DIRECTORY (the\n"
         "current directory when none is given) by name or by telephone number, moves\n"
         "its empty slots to the end, writes it back, and prints a listing on request.\n"
         "It runs full-screen and needs a terminal of at least 80x24.\n"
         "\n"
         "Keys:\n"
         "  N, n   sort by name             T, t   sort by telephone number\n"
         "  E, e   exit without touching the file\n"
         "  Y, y   after the sort: print a listing; then any key starts it\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "Printer: " +
         std::string(printer) +
         "\n"
         "  chosen at start, the first that applies: KORBILAN_PRINTER (a path, or a\n"
         "  print queue as QUEUE or QUEUE/INSTANCE); the device " +
         std::string(device) +
         ", when it exists;\n"
         "  the default print queue (LPDEST, PRINTER, lpoptions); else none.\n"
         "File: VORPEL.FON in DIRECTORY, created empty when absent.\n"
         "\n"
         "Environment:\n"
         "  KORBILAN_PRINTER  the printer      TERM  the terminal's type\n"
         "  LANG, LC_ALL      a UTF-8 locale shows the PC's glyphs; others show '?'\n"
         "  LPDEST, PRINTER, CUPS_SERVER       the default print queue and its scheduler\n"
         "\n"
         "Exit status:\n"
         "  0 normal ending          1 trouble with the file    2 trouble with the printer\n"
         "  3 a failure with no message of its own (disk full, no printer, not a file)\n"
         "  4 the fatal report       5 no usable terminal       64 a bad command line\n"
         "  66 a directory that cannot be entered               128+n ended by signal n\n"
         "\n"
         "Every ending but the normal one leaves one line on standard error saying why.\n"
         "See korbilan(1).\n";
}

}  // namespace korbilan
