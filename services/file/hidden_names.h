// SPDX-License-Identifier: MIT
// The hidden files a run makes beside the directory file, by name: a staged
// copy ".BASE.XXXXXX" and a rollback journal ".BASE.journal.XXXXXX", each
// with a random suffix of six letters and digits; and the journal a run
// keeps in its state directory when none can go beside the file.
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

// The backup's name: base and suffix (SIMPLE_BACKUP_SUFFIX as the user set
// it), where the suffix is not empty, holds no '/' and no control byte, and
// keeps the name within 255 bytes; base and "~" otherwise.
std::string backupName(const std::string& base, const char* suffix);

// The journal in the runner's state directory for the file of this device
// and inode, and whether a name may be one of a file of this inode: by the
// inode alone, as runs before named it, or with any device (a disk attached
// again may have another number). The journal's header tells whose it is.
std::string stateJournalName(std::uint64_t device, std::uint64_t inode);
bool isStateJournalOf(const std::string& name, std::uint64_t inode);

}  // namespace korbilan
