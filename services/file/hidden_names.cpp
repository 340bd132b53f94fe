// SPDX-License-Identifier: MIT
#include "services/file/hidden_names.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace korbilan {
namespace {

constexpr std::string_view kSuffixLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool hasSuffixAfter(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + kHiddenSuffixLength &&
         name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string stagedCopyPrefix(const std::string& base) { return "." + base + "."; }

std::string journalPrefix(const std::string& base) { return "." + base + ".journal."; }

std::string hiddenSuffix(std::span<const std::uint8_t, kHiddenSuffixLength> random) {
  std::string suffix;
  // The remainder wraps past 62 letters: byte 61 gives '9', 62 gives 'A' again and 255 gives 'H'.
  for (std::uint8_t byte : random) suffix += kSuffixLetters[byte % kSuffixLetters.size()];
  return suffix;
}

bool isStagedCopyOf(const std::string& name, const std::string& base) {
  // A journal's name has a dot where a staged copy's suffix has none.
  const std::string prefix = stagedCopyPrefix(base);
  return hasSuffixAfter(name, prefix) && name.find('.', prefix.size()) == std::string::npos;
}

bool isJournalOf(const std::string& name, const std::string& base) {
  return hasSuffixAfter(name, journalPrefix(base));
}

std::string backupName(const std::string& base, const char* suffix) {
  const std::string chosen = suffix != nullptr ? suffix : "";
  // A control byte would make a name that breaks a listing or a script's line.
  const bool control = std::ranges::any_of(chosen, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
  });
  if (chosen.empty() || control || chosen.find('/') != std::string::npos ||
      base.size() + chosen.size() > 255)
    return base + "~";
  return base + chosen;
}

std::string stateJournalName(std::uint64_t device, std::uint64_t inode) {
  return "journal-" + std::to_string(device) + "-" + std::to_string(inode);
}

bool isStateJournalOf(const std::string& name, std::uint64_t inode) {
  const std::string prefix = "journal-";
  const std::string tail = std::to_string(inode);
  // This match must come first: for inode 77, "journal-77" also ends in "-77", and the length
  // computed below would wrap below zero.
  if (name == prefix + tail) return true;
  // journal-DEVICE-INODE
  if (!name.starts_with(prefix) || !name.ends_with("-" + tail)) return false;
  // The extra 1 is the hyphen before the inode: "journal-5-77" leaves "5", while "journal--77"
  // leaves nothing and is refused.
  const std::string device =
      name.substr(prefix.size(), name.size() - prefix.size() - tail.size() - 1);
  return !device.empty() && device.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace korbilan
