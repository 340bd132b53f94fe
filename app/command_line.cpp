#include "app/command_line.h"

#include <utility>

namespace korbilan {

namespace {

CommandLine misuse(std::string problem) {
  return {CommandLine::Action::Misuse, {}, SortOrder::ByName, false, std::move(problem)};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  bool sort = false;
  bool list = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
    } else if (!optionsEnded && argument == "--version") {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
    } else if (!optionsEnded && (argument == "--sort" || argument.starts_with("--sort="))) {
      std::string_view order;
      if (argument != "--sort") {
        order = argument.substr(std::string_view("--sort=").size());
      } else if (at + 1 < arguments.size()) {
        order = arguments[++at];
      }
      if (order == "name") {
        line.order = SortOrder::ByName;
      } else if (order == "telephone") {
        line.order = SortOrder::ByTelephone;
      } else {
        return misuse("--sort takes name or telephone, not '" + std::string(order) + "'");
      }
      sort = true;
    } else if (!optionsEnded && argument == "--print") {
      line.print = true;
    } else if (!optionsEnded && argument == "--list") {
      list = true;
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      return misuse("unknown option '" + std::string(argument) + "'");
    } else if (argument.empty()) {
      return misuse("the directory name is empty");
    } else if (line.directory.empty()) {
      line.directory = argument;
    } else {
      return misuse("only one directory may be given");
    }
  }
  if (line.action != CommandLine::Action::Run) return line;
  if (list && (sort || line.print)) return misuse("--list goes with neither --sort nor --print");
  if (line.print && !sort) return misuse("--print goes only with --sort");
  if (sort) line.action = CommandLine::Action::Sort;
  if (list) line.action = CommandLine::Action::List;
  return line;
}

std::string versionText() { return "korbilan 3.0\n"; }

std::string helpText(std::string_view printer, std::string_view device) {
  return std::string(kUsageLine) +
         "\n"
         "Sorts the VORPEL telephone dialing directory VORPEL.FON in DIRECTORY (the\n"
         "current directory when none is given) by name or by telephone number, moves\n"
         "its empty slots to the end, writes it back, and prints a listing on request.\n"
         "It runs full-screen and needs a terminal of at least 80x24; with --sort or\n"
         "--list it needs none.\n"
         "\n"
         "Keys:\n"
         "  N, n   sort by name             T, t   sort by telephone number\n"
         "  E, e   exit without touching the file\n"
         "  Y, y   after the sort: print a listing; then any key starts it\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "      --sort=name, --sort=telephone\n"
         "                 sort and write back without a screen, as N or T would\n"
         "      --print    with --sort: print the listing too, as Y would\n"
         "      --list     write the listing of VORPEL.FON as it stands to standard\n"
         "                 output, changing nothing\n"
         "\n"
         "Examples:\n"
         "  korbilan ~/dialer                    the full-screen run in ~/dialer\n"
         "  korbilan --sort=name ~/dialer        sort by name, from a script\n"
         "  korbilan --sort telephone --print    sort by number here, and print it\n"
         "  korbilan --list ~/dialer | less      read the directory without printing it\n"
         "\n"
         "Printer: " +
         std::string(printer) +
         "\n"
         "  chosen when the listing starts, the first that applies: KORBILAN_PRINTER\n"
         "  (a path, or a print queue as QUEUE or QUEUE/INSTANCE); the device " +
         std::string(device) +
         ",\n"
         "  when it exists; the default print queue (LPDEST, PRINTER, lpoptions); else none.\n"
         "File: VORPEL.FON in DIRECTORY, created empty when absent (not by --list);\n"
         "  its layout is in VORPEL.FON(5).\n"
         "\n"
         "Environment:\n"
         "  KORBILAN_PRINTER  the printer      TERM  the terminal's type\n"
         "  LANG, LC_ALL      a UTF-8 locale shows the PC's glyphs; others show '?'\n"
         "  LPDEST, PRINTER, CUPS_SERVER       the default print queue and its scheduler\n"
         "  NO_COLOR          set and not empty: the terminal's own colours throughout\n"
         "\n"
         "Exit status:\n"
         "  0 normal ending          1 trouble with the file    2 trouble with the printer\n"
         "  3 a failure with no message of its own (disk full, no printer, not a file)\n"
         "  4 the fatal report       5 no usable terminal       64 a bad command line\n"
         "  66 a directory that cannot be entered               128+n ended by signal n\n"
         "\n"
         "Every ending but the normal one leaves one line on standard error saying why\n"
         "(and a rewrite without its rollback journal says so whatever the ending).\n"
         "See korbilan(1).\n";
}

}  // namespace korbilan
