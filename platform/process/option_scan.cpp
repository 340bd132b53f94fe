// SPDX-License-Identifier: MIT
#include "platform/process/option_scan.h"

#include <getopt.h>

#include <algorithm>

namespace korbilan {
namespace {

// Long options answer with their place in the table past every short one.
constexpr int kLongBase = 256;

int hasArgument(OptionValue value) {
  switch (value) {
    case OptionValue::None:
      return no_argument;
    case OptionValue::Required:
      return required_argument;
    case OptionValue::Optional:
      return optional_argument;
  }
  return no_argument;
}

// getopt_long says only that a long option was not taken: whether more than
// one name begins with it is ours to tell, for the words.
bool ambiguous(std::string_view argument, std::span<const OptionSyntax> options) {
  if (!argument.starts_with("--")) return false;
  std::string_view typed = argument.substr(2);
  typed = typed.substr(0, typed.find('='));
  const auto begins = [typed](const OptionSyntax& o) { return o.name.starts_with(typed); };
  const bool exact =
      std::ranges::any_of(options, [typed](const OptionSyntax& o) { return o.name == typed; });
  return !exact && std::ranges::count_if(options, begins) > 1;
}

}  // namespace

ScannedArguments scanArguments(const std::vector<std::string>& arguments,
                               std::span<const OptionSyntax> options) {
  // '-': operands come back in place, as option 1; ':': a missing value is ':'.
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OptionSyntax& syntax = options[i];
    if (syntax.shortName != '\0') {
      shortOptions += syntax.shortName;
      if (syntax.value == OptionValue::Required) shortOptions += ':';
      if (syntax.value == OptionValue::Optional) shortOptions += "::";
    }
    longOptions.push_back(
        {syntax.name.data(), hasArgument(syntax.value), nullptr, kLongBase + static_cast<int>(i)});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});
  // getopt_long may reorder what it is given: it gets copies.
  std::vector<std::string> copies = arguments;
  copies.insert(copies.begin(), "korbilan");
  std::vector<char*> argv;
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  const auto placeOf = [&](int answer) {
    if (answer >= kLongBase) return answer - kLongBase;
    const auto found =
        std::ranges::find(options, static_cast<char>(answer), &OptionSyntax::shortName);
    return found == options.end() ? -1 : static_cast<int>(found - options.begin());
  };
  ScannedArguments scanned;
  opterr = 0;
  optind = 0;  // from the start, whatever an earlier scan left
  for (;;) {
    const int answer =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (answer == -1) break;
    // The argument just taken, as typed (its value too when it was in it).
    const std::string typed = arguments[static_cast<std::size_t>(std::max(optind - 2, 0))];
    if (answer == 1) {
      scanned.arguments.push_back({-1, std::string(optarg)});
    } else if (answer == '?' || answer == ':') {
      const bool isShort = optopt > 0 && optopt < kLongBase;
      scanned.option = optopt >= kLongBase ? optopt - kLongBase : isShort ? placeOf(optopt) : -1;
      scanned.argument = isShort ? std::string{'-', static_cast<char>(optopt)} : typed;
      if (answer == ':') {
        scanned.problem = ScannedArguments::Problem::MissingValue;
      } else if (scanned.option >= 0) {
        scanned.problem = ScannedArguments::Problem::NeedlessValue;
      } else {
        scanned.problem = ambiguous(typed, options) ? ScannedArguments::Problem::Ambiguous
                                                    : ScannedArguments::Problem::Unknown;
      }
      return scanned;
    } else {
      ScannedArgument given{placeOf(answer), std::nullopt};
      if (optarg != nullptr) given.value = optarg;
      scanned.arguments.push_back(given);
    }
  }
  for (int i = optind; i < argc; ++i)
    scanned.arguments.push_back({-1, copies[static_cast<std::size_t>(i)]});
  return scanned;
}

}  // namespace korbilan
