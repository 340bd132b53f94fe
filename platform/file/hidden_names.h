// The hidden files a run makes beside the directory file, by name: a staged
// copy ".BASE.XXXXXX" and a rollback journal ".BASE.journal.XXXXXX", each
// with a random suffix of six letters and digits. Names only: making the
// files is the POSIX side's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korbilan {

constexpr std::size_t kHiddenSuffixLength = 6;

std::string stagedCopyPrefix(const std::string& base);
std::string journalPrefix(const std::string& base);
// Six letters and digits from six random bytes.
std::string hiddenSuffix(std::span<const std::uint8_t, kHiddenSuffixLength> random);

bool isStagedCopyOf(const std::string& name, const std::string& base);
bool isJournalOf(const std::string& name, const std::string& base);

}  // namespace korbilan
