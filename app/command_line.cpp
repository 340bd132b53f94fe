// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <array>
#include <utility>

namespace korbilan {

namespace {

// Where an option stands in the usage line: bracketed alone; one of the
// modes, of which one may be given; or with the mode before it in the table.
enum class Place { Alone, Mode, WithMode };

struct Option {
  OptionSyntax syntax;
  Place place;
  const char* usage;  // as the usage line gives it
  const char* forms;  // as the help's list gives it
  const char* help;   // lines of the help's list, '\n' between them
};

// Places in the table.
constexpr int kHelp = 0, kVersion = 1, kSort = 2, kPrint = 3, kBackup = 4, kCheck = 5, kList = 6,
              kWait = 7;

constexpr std::array<Option, 8> kOptions{{
    {{"help", 'h', OptionValue::None}, Place::Alone, "--help", "--help", "show this help and exit"},
    {{"version", '\0', OptionValue::None},
     Place::Alone,
     "--version",
     "--version",
     "show the version and exit"},
    {{"sort", '\0', OptionValue::Required},
     Place::Mode,
     "--sort=name|telephone",
     "--sort=name, --sort=telephone",
     "sort and write back without a screen, as N or T would"},
    {{"print", '\0', OptionValue::None},
     Place::WithMode,
     "--print",
     "--print",
     "with --sort: print the listing too, as Y would"},
    {{"backup", '\0', OptionValue::None},
     Place::WithMode,
     "--backup",
     "--backup",
     "with --sort or the full-screen run: keep the directory as\n"
     "read in VORPEL.FON~ (SIMPLE_BACKUP_SUFFIX) before it changes"},
    {{"check", '\0', OptionValue::Required},
     Place::Mode,
     "--check=name|telephone",
     "--check=name, --check=telephone",
     "status 0 when such a sort would change nothing, 6 when it would"},
    {{"list", '\0', OptionValue::Optional},
     Place::Mode,
     "--list[=text|csv|json]",
     "--list, --list=text|csv|json",
     "write every entry, with its record number, to standard\noutput, changing nothing"},
    {{"wait", '\0', OptionValue::Optional},
     Place::Alone,
     "--wait[=SECONDS]",
     "--wait, --wait=SECONDS",
     "with --sort, --check or --list: wait for a file in use"},
}};

static_assert(kOptions[kHelp].syntax.name == "help" &&
              kOptions[kVersion].syntax.name == "version" &&
              kOptions[kSort].syntax.name == "sort" && kOptions[kPrint].syntax.name == "print" &&
              kOptions[kBackup].syntax.name == "backup" &&
              kOptions[kCheck].syntax.name == "check" && kOptions[kList].syntax.name == "list" &&
              kOptions[kWait].syntax.name == "wait");

constexpr std::array<OptionSyntax, kOptions.size()> kSyntaxes = [] {
  std::array<OptionSyntax, kOptions.size()> syntaxes{};
  for (std::size_t i = 0; i < kOptions.size(); ++i) syntaxes[i] = kOptions[i].syntax;
  return syntaxes;
}();

// The help's column for what an option does.
constexpr std::size_t kHelpColumn = 17;

std::string optionList() {
  std::string out;
  for (const Option& option : kOptions) {
    std::string line = option.syntax.shortName != '\0'
                           ? std::string("  -") + option.syntax.shortName + ", "
                           : std::string(6, ' ');
    line += option.forms;
    // A long form gets the column to itself.
    line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                           : "\n" + std::string(kHelpColumn, ' ');
    for (const char c : std::string_view(option.help)) {
      line += c;
      if (c == '\n') line += std::string(kHelpColumn, ' ');
    }
    out += line + "\n";
  }
  return out;
}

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

std::span<const OptionSyntax> commandOptions() { return kSyntaxes; }

std::string usageLine() {
  std::string line = "usage: korbilan";
  bool inModes = false;
  for (const Option& option : kOptions) {
    const std::string usage = option.usage;
    if (option.place == Place::Mode) {
      line += inModes ? " | " + usage : " [" + usage;
      inModes = true;
      continue;
    }
    if (inModes && option.place == Place::Alone) {
      line += "]";
      inModes = false;
    }
    line += " [" + usage + "]";
  }
  return line + (inModes ? "]" : "") + " [DIRECTORY]";
}

CommandLine parseCommandLine(const ScannedArguments& scanned) {
  CommandLine line;
  std::optional<CommandLine::Action> mode;  // Sort, Check or List
  std::optional<SortOrder> order;
  std::optional<ListFormat> format;
  std::optional<std::chrono::seconds> wait;
  bool print = false;
  bool backup = false;
  bool haveDirectory = false;
  std::vector<ScannedArgument> given = scanned.arguments;
  using Problem = ScannedArguments::Problem;
  // A value left out is a value that is wrong, said as the option says it.
  if (scanned.problem == Problem::MissingValue) given.push_back({scanned.option, ""});
  for (const ScannedArgument& argument : given) {
    const std::string value = argument.value.value_or("");
    switch (argument.option) {
      case -1:
        if (value.empty()) return misuse("the directory name is empty");
        if (haveDirectory) return misuse("only one directory may be given");
        line.directory = value;
        haveDirectory = true;
        break;
      case kHelp:
        if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
        break;
      case kVersion:
        if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
        break;
      case kSort:
      case kCheck: {
        const bool sort = argument.option == kSort;
        const std::string option = sort ? "--sort" : "--check";
        const auto chosen = orderNamed(value);
        if (!chosen) return misuse(option + " takes name or telephone, not '" + value + "'");
        if (!setOnce(mode, sort ? CommandLine::Action::Sort : CommandLine::Action::Check))
          return misuse("only one of --sort, --check and --list may be given");
        if (!setOnce(order, *chosen)) return misuse(option + " is given twice, differently");
        break;
      }
      case kList: {
        ListFormat chosen = ListFormat::Text;
        if (value == "csv") {
          chosen = ListFormat::Csv;
        } else if (value == "json") {
          chosen = ListFormat::Json;
        } else if (argument.value && value != "text") {
          return misuse("--list takes text, csv or json, not '" + value + "'");
        }
        if (!setOnce(mode, CommandLine::Action::List))
          return misuse("only one of --sort, --check and --list may be given");
        if (!setOnce(format, chosen)) return misuse("--list is given twice, differently");
        break;
      }
      case kWait: {
        std::chrono::seconds chosen = kWaitWithoutLimit;
        if (argument.value) {
          const auto seconds = secondsNamed(value);
          if (!seconds)
            return misuse("--wait takes whole seconds from 1 to 86400, not '" + value + "'");
          chosen = *seconds;
        }
        if (!setOnce(wait, chosen)) return misuse("--wait is given twice, differently");
        break;
      }
      case kPrint:
        print = true;
        break;
      case kBackup:
        backup = true;
        break;
      default:
        break;
    }
  }
  switch (scanned.problem) {
    case Problem::None:
    case Problem::MissingValue:
      break;
    case Problem::Unknown:
      return misuse("unknown option '" + scanned.argument + "'");
    case Problem::Ambiguous:
      return misuse("ambiguous option '" + scanned.argument + "'");
    case Problem::NeedlessValue:
      return misuse("--" +
                    std::string(kOptions[static_cast<std::size_t>(scanned.option)].syntax.name) +
                    " takes no value, not '" + scanned.argument + "'");
  }
  if (line.action != CommandLine::Action::Run) return line;
  const CommandLine::Action action = mode.value_or(CommandLine::Action::Run);
  if (print && action != CommandLine::Action::Sort) return misuse("--print goes only with --sort");
  if (backup && action != CommandLine::Action::Sort && action != CommandLine::Action::Run)
    return misuse("--backup goes only with --sort, or with the full-screen run");
  if (wait && action == CommandLine::Action::Run)
    return misuse("--wait goes only with --sort, --check or --list");
  line.action = action;
  line.order = order.value_or(SortOrder::ByName);
  line.format = format.value_or(ListFormat::Text);
  line.print = print;
  line.backup = backup;
  line.wait = wait;
  return line;
}

std::string versionText() { return "korbilan 3.0\n"; }

std::string helpText(std::string_view printer, std::string_view device) {
  return usageLine() +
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
         "  A paste is no key where the terminal marks pastes (see KEYS in korbilan(1)).\n"
         "\n"
         "Options (a long one may be shortened to any unique prefix; -- ends them):\n" +
         optionList() +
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
         "  LANG, LC_ALL      on the screen a UTF-8 locale shows the PC's glyphs, others\n"
         "                    '?' beyond ASCII; --list: the locale's characters, else '?'\n"
         "  LPDEST, PRINTER, CUPS_SERVER       the default print queue and its scheduler\n"
         "  NO_COLOR          set and not empty: the terminal's own colours throughout\n"
         "  SIMPLE_BACKUP_SUFFIX               the suffix of --backup's file\n"
         "\n"
         "Exit status:\n"
         "  0 normal ending          1 trouble with the file    2 trouble with the printer\n"
         "  1 also: standard output that cannot be written (--list, --help, --version)\n"
         "  3 an ending with no message on the screen (disk full, no printer, not a file)\n"
         "  4 the fatal report       5 no usable terminal       6 --check: not in order\n"
         "  64 a bad command line    66 DIRECTORY cannot be entered, or (sort, check,\n"
         "                              list) there is no VORPEL.FON\n"
         "  75 the file is in use (--sort, --check, --list)     128+n ended by signal n\n"
         "\n"
         "Every ending but the normal one leaves one line on standard error saying why\n"
         "and, once the file was opened, what became of it. See korbilan(1).\n";
}

}  // namespace korbilan
