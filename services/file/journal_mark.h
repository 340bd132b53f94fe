// SPDX-License-Identifier: MIT
// The mark a rewrite in place sets on the directory file itself while its
// rollback journal is needed: which file it was set on, where the journal
// is and which journal it is, as the run that wrote it left it, and the
// journal's SHA-256. Only who may write the file can set it, so a journal
// the mark names is vouched for by the system itself; and it is on the
// inode, so a run through any name of the file finds it. A copy of the file
// (cp -a, tar --xattrs, rsync -aX) carries it, and the hash vouches for the
// journal copied with it. Each number 8 bytes, low byte first; each text a
// 2-byte length and its bytes. Marks of the first format (KORBMRK1) hold
// neither the device nor the hash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/file/file_system.h"
#include "services/file/journal_digest.h"

namespace korbilan {

struct JournalMark {
  enum class Place : std::uint8_t { Beside = 1, StateDirectory = 2 };

  std::uint64_t fileDevice = 0;  // of the file it was set on: another means a copy
  std::uint64_t fileInode = 0;
  Place place = Place::Beside;
  std::string directory;     // Beside: the journal's directory, from the root
  std::uint32_t writer = 0;  // StateDirectory: whose state directory
  // The journal as its writer left it: a replaced or rewritten one has a
  // new change time, which nobody can set back.
  std::string name;
  std::uint64_t journalInode = 0;
  std::uint64_t journalSize = 0;
  FileTime journalChanged;
  // The journal's bytes, hashed; none in a mark of the first format.
  std::optional<JournalDigest> journalDigest;

  // Whether it was set on this very file, not carried to it by a copy (a
  // mark of the first format knows the inode alone).
  bool names(const FileStatus& file) const {
    return file.inode == fileInode && (!journalDigest || file.device == fileDevice);
  }
};

std::vector<std::uint8_t> encodeMark(const JournalMark& mark);
// Nothing when the bytes are not a mark of this format.
std::optional<JournalMark> decodeMark(std::span<const std::uint8_t> bytes);

// Whether a journal's status is the one a mark of the first format names.
bool isMarkedJournal(const JournalMark& mark, const FileStatus& journal);

}  // namespace korbilan
