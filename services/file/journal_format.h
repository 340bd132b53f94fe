// SPDX-License-Identifier: MIT
// The rollback journal as it is stored, and how it is judged against the
// file it names, without a system call: a magic word (KORBJRN3 for a
// journal whose file was to be marked, see journal_mark.h; KORBJRN2 for one
// on a file that takes no mark, and as every journal was before marks); the file's device and
// inode, its size before the overwrite and after it, the length of the range
// overwritten and the size of each write; a checksum of all of it; then the
// range as it was and as the rewrite was to write it. Each number 8 bytes,
// low byte first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korbilan {

constexpr std::size_t kJournalHeaderSize = 8 * 8;

struct JournalHeader {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t originalSize = 0;
  std::uint64_t finalSize = 0;
  std::uint64_t length = 0;  // of the range overwritten, from the start of the file
  std::uint64_t unit = 0;    // the size of each write: the file tears only between them
  bool marked = false;       // a mark on the file was to vouch for it
};

struct Journal {
  JournalHeader header;
  std::span<const std::uint8_t> before;  // the range as it was, zero-filled past originalSize
  std::span<const std::uint8_t> after;   // and as the rewrite was to write it
};

// The whole journal for a range; before and after are each header.length bytes.
std::vector<std::uint8_t> encodeJournal(const JournalHeader& header,
                                        std::span<const std::uint8_t> before,
                                        std::span<const std::uint8_t> after);

// The header alone, from the first kJournalHeaderSize bytes: nothing when
// they are too few or do not begin with the magic word.
std::optional<JournalHeader> decodeJournalHeader(std::span<const std::uint8_t> bytes);

// How many bytes the whole journal of this header is.
std::uint64_t journalSize(const JournalHeader& header);

// The whole journal, checked: nothing when it is not one, its checksum
// fails, or a length is out of bounds (past limit, the directory file's
// size, or not a whole number of writes), so a bad journal never costs more
// memory than the file it names.
std::optional<Journal> readJournal(std::span<const std::uint8_t> bytes, std::uint64_t limit);

// The file's range now (zero-filled past its end) against the journal:
// torn when every write-sized piece is as it was or as it was to be (or,
// torn inside the write, each byte one or the other), and both kinds occur;
// neither when a byte is something else (the file was written since).
enum class FileAgainstJournal { Torn, AsBefore, AsAfter, Neither };
FileAgainstJournal compareWithJournal(const Journal& journal, std::span<const std::uint8_t> now);

}  // namespace korbilan
