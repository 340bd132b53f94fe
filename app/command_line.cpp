/*
 * Turns the arguments into one CommandLine and holds the help and version texts. Parsing walks the
 * arguments once, gathering options in local optionals, and checks which of them go together only
 * after the walk, so their order on the line does not matter. The first error found returns a
 * Misuse with its message. The result owns its strings and does not depend on the argument views
 * afterwards.
 */
#include "app/command_line.h"

#include <utility>

namespace korbilan {

namespace {

// Starts from a new CommandLine, so nothing gathered before the error reaches the caller.
CommandLine misuse(std::string problem) {
  CommandLine line;
  line.action = CommandLine::Action::Misuse;
  line.problem = std::move(problem);
  return line;
}

// One option's value, kept so that a second mention must agree with it.
template <typename T>
bool setOnce(std::optional<T>& slot, T value) {
  // Repeating the same value is accepted, as in --sort=name --sort=name; only a different one is
  // refused, and the first is then kept.
  if (slot && *slot != value) return false;
  slot = value;
  return true;
}

std::optional<SortOrder> orderNamed(std::string_view name) {
  if (name == "name") return SortOrder::ByName;
  if (name == "telephone") return SortOrder::ByTelephone;
  return std::nullopt;
}

std::optional<std::chrono::seconds> secondsNamed(std::string_view text) {
  // Five digits are enough for 86400 and keep std::stol from overflowing. Allowing digits only
  // also refuses signs and blanks, which std::stol would take.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::chrono::seconds value{std::stol(std::string(text))};
  // "0" and "99999" pass the text test and are refused here. With 1 as the least value, no typed
  // number can be mistaken for kWaitWithoutLimit, which is -1.
  if (value < std::chrono::seconds{1} || value > kLongestWait) return std::nullopt;
  return value;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  std::optional<CommandLine::Action> mode;  // Sort, Check or List
  std::optional<SortOrder> order;
  std::optional<ListFormat> format;
  std::optional<std::chrono::seconds> wait;
  bool print = false;
  bool backup = false;
  // Call only after named() has matched: an argument longer than the option then has '=' next, and
  // the value starts one past it. Otherwise the next argument is the value, and advancing at keeps
  // the main loop from reading it again. That holds even for an option, so "--sort --print" is
  // refused with '--print' as the bad value.
  auto valueOf = [&](std::size_t& at, std::string_view option) -> std::optional<std::string_view> {
    const std::string_view argument = arguments[at];
    if (argument.size() > option.size()) return argument.substr(option.size() + 1);
    if (at + 1 < arguments.size()) return arguments[++at];
    return std::nullopt;
  };
  auto named = [&](std::string_view argument, std::string_view option) {
    // The '=' test keeps longer words apart: "--sorted" does not match "--sort" and ends as an
    // unknown option.
    return argument == option || (argument.starts_with(option) && argument.size() > option.size() &&
                                  argument[option.size()] == '=');
  };
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (!optionsEnded && argument == "--") {
      // From here on every argument is a directory name, even one that starts with a hyphen or a
      // second "--".
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      // The first of --help and --version wins. The walk goes on, so a bad argument after it still
      // ends as Misuse.
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
    } else if (!optionsEnded && argument == "--version") {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
    } else if (!optionsEnded && (named(argument, "--sort") || named(argument, "--check"))) {
      const bool sort = named(argument, "--sort");
      const std::string option = sort ? "--sort" : "--check";
      const auto value = valueOf(at, option);
      // A value left out and an empty one both become "", which names no order, so they share the
      // message below.
      const auto chosen = orderNamed(value.value_or(""));
      if (!chosen) {
        return misuse(option + " takes name or telephone, not '" + std::string(value.value_or("")) +
                      "'");
      }
      // The mode is checked before the order, so --sort=name --check=telephone is reported as two
      // modes and not as two orders.
      if (!setOnce(mode, sort ? CommandLine::Action::Sort : CommandLine::Action::Check))
        return misuse("only one of --sort, --check and --list may be given");
      if (!setOnce(order, *chosen)) return misuse(option + " is given twice, differently");
    } else if (!optionsEnded && named(argument, "--list")) {
      ListFormat chosen = ListFormat::Text;
      // Unlike --sort, the format is taken only after '='. In "--list csv" the word csv is the
      // directory.
      if (argument != "--list") {
        const std::string_view value = argument.substr(std::string_view("--list=").size());
        if (value == "csv") {
          chosen = ListFormat::Csv;
        } else if (value == "json") {
          chosen = ListFormat::Json;
        } else if (value != "text") {
          return misuse("--list takes text, csv or json, not '" + std::string(value) + "'");
        }
      }
      if (!setOnce(mode, CommandLine::Action::List))
        return misuse("only one of --sort, --check and --list may be given");
      if (!setOnce(format, chosen)) return misuse("--list is given twice, differently");
    } else if (!optionsEnded && named(argument, "--wait")) {
      // Alone it means no limit. A number must follow '=', so "--wait 30" takes 30 as the
      // directory, and "--wait --wait=30" is refused as two different values.
      std::chrono::seconds chosen = kWaitWithoutLimit;
      if (argument != "--wait") {
        const std::string_view value = argument.substr(std::string_view("--wait=").size());
        const auto seconds = secondsNamed(value);
        if (!seconds) {
          return misuse("--wait takes whole seconds from 1 to 86400, not '" + std::string(value) +
                        "'");
        }
        chosen = *seconds;
      }
      if (!setOnce(wait, chosen)) return misuse("--wait is given twice, differently");
    } else if (!optionsEnded && argument == "--print") {
      print = true;
    } else if (!optionsEnded && argument == "--backup") {
      backup = true;
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      // A single "-" is too short to come here and is taken as a directory name.
      return misuse("unknown option '" + std::string(argument) + "'");
    } else if (argument.empty()) {
      // An empty name has to be refused, since an empty directory stands for the current one and
      // would also let a second name through below.
      return misuse("the directory name is empty");
    } else if (line.directory.empty()) {
      line.directory = argument;
    } else {
      return misuse("only one directory may be given");
    }
  }
  // Help and version skip the checks on combinations, so "--help --print" still shows the help.
  if (line.action != CommandLine::Action::Run) return line;
  const CommandLine::Action action = mode.value_or(CommandLine::Action::Run);
  if (print && action != CommandLine::Action::Sort) return misuse("--print goes only with --sort");
  // The full-screen run is allowed too, because it can also rewrite the file.
  if (backup && action != CommandLine::Action::Sort && action != CommandLine::Action::Run)
    return misuse("--backup goes only with --sort, or with the full-screen run");
  if (wait && action == CommandLine::Action::Run)
    return misuse("--wait goes only with --sort, --check or --list");
  line.action = action;
  // The defaults fill what was not given. For the full-screen run the order is just this default,
  // as no option sets one without also setting a mode.
  line.order = order.value_or(SortOrder::ByName);
  line.format = format.value_or(ListFormat::Text);
  line.print = print;
  line.backup = backup;
  // Left empty when --wait was not given, which differs from a wait without limit.
  line.wait = wait;
  return line;
}

std::string versionText() { return "korbilan 3.0\n"; }

std::string helpText(std::string_view printer, std::string_view device) {
  // The usage line comes first as a std::string so that + can join the rest; the neighbouring
  // literals are already one string by then. Option names, the 80x22 size and the status numbers
  // are plain text here, so a change to the parser or to kUsageLine has to be repeated by hand.
  return std::string(kUsageLine) +
         "\n"
         "Sorts the VORPEL telephone dialing directory VORPEL.FON in DIRECTORY (the\n"
         "current directory when none is given) by name or by telephone number, moves\n"
         "its empty slots to the end, writes it back, and prints a listing on request.\n"
         "It runs full-screen and needs a terminal of at least 80x22; with --sort,\n"
         "--check or --list it needs none.\n"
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
         "      --backup   with --sort or the full-screen run: keep the directory as\n"
         "                 read in VORPEL.FON~ (SIMPLE_BACKUP_SUFFIX) before it changes\n"
         "      --check=name, --check=telephone\n"
         "                 status 0 when such a sort would change nothing, 6 when it would\n"
         "      --list, --list=text|csv|json\n"
         "                 write every entry, with its record number, to standard\n"
         "                 output, changing nothing\n"
         "      --wait, --wait=SECONDS\n"
         "                 with --sort, --check or --list: wait for a file in use\n"
         "\n"
         "Examples:\n"
         "  korbilan ~/dialer                    the full-screen run in ~/dialer\n"
         "  korbilan --sort=name ~/dialer        sort by name, from a script\n"
         "  korbilan --sort telephone --print    sort by number here, and print it\n"
         "  korbilan --check=name ~/dialer || korbilan --sort=name ~/dialer\n"
         "  korbilan --list ~/dialer | less      read the directory without printing it\n"
         "\n"
         "Printer: " +
         std::string(printer) +
         "\n"
         "  chosen when the listing starts, the first that applies: KORBILAN_PRINTER\n"
         "  (a path, relative to where the command was typed, or a print queue as QUEUE\n"
         "  or QUEUE/INSTANCE); the device " +
         std::string(device) +
         ",\n"
         "  when it exists; the default print queue (LPDEST, PRINTER, lpoptions); or none.\n"
         "File: VORPEL.FON in DIRECTORY; the full-screen run creates it when absent\n"
         "  (200 zero records); its layout is in VORPEL.FON(5).\n"
         "\n"
         "Environment:\n"
         "  KORBILAN_PRINTER  the printer      TERM  the terminal's type\n"
         "  LANG, LC_ALL      a UTF-8 locale shows the PC's glyphs; others show '?'\n"
         "  LPDEST, PRINTER, CUPS_SERVER       the default print queue and its scheduler\n"
         "  NO_COLOR          set and not empty: the terminal's own colours throughout\n"
         "  SIMPLE_BACKUP_SUFFIX               the suffix of --backup's file\n"
         "\n"
         "Exit status:\n"
         "  0 normal ending          1 trouble with the file    2 trouble with the printer\n"
         "  3 an ending with no message on the screen (disk full, no printer, not a file)\n"
         "  4 the fatal report       5 no usable terminal       6 --check: not in order\n"
         "  64 a bad command line    66 no DIRECTORY, or no VORPEL.FON (sort, check, list)\n"
         "  75 the file is in use (--sort, --check, --list)     128+n ended by signal n\n"
         "\n"
         "Every ending but the normal one leaves one line on standard error saying why\n"
         "and, once the file was opened, what became of it. See korbilan(1).\n";
}

}  // namespace korbilan
