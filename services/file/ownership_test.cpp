// SPDX-License-Identifier: MIT
#include "services/file/ownership.h"

#include <gtest/gtest.h>

#include <vector>

namespace korbilan {
namespace {

// One link is set here because journalTrusted refuses any other count before it looks at the
// owner. The group stays 0 unless given, and no row's group list makes a journal's owner a member
// of it by accident except root's, which is accepted earlier.
FileStatus entry(FileKind kind, std::uint32_t owner, std::uint32_t mode, std::uint32_t group = 0) {
  FileStatus status;
  status.kind = kind;
  status.owner = owner;
  status.group = group;
  status.mode = mode;
  status.links = 1;
  return status;
}

// A stored access ACL: the version word, then tag, permissions and id for each entry.
std::vector<std::uint8_t> acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  // The reader starts at byte 4, so without these four bytes every entry would be read out of
  // place. With one entry the result is 12 bytes, the least that counts as an ACL.
  std::vector<std::uint8_t> bytes{2, 0, 0, 0};
  for (const auto& [tag, permissions, id] : entries) {
    // Two bytes each, low byte first; with the four of the id an entry is 8 bytes, the reader's
    // step. {0x02, 6, 2000} becomes 02 00 06 00 D0 07 00 00.
    for (std::uint32_t value : {tag, permissions}) {
      bytes.push_back(static_cast<std::uint8_t>(value));
      bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(id >> shift));
  }
  return bytes;
}

TEST(Ownership, AJournalIsTrustedOnlyFromAUserWhoMayWriteTheFile) {
  // Owner 1000 and group 50 may write, others may not, so user 2000 is refused unless an ACL says
  // otherwise.
  const FileStatus file = entry(FileKind::Regular, 1000, 0664, 50);
  // Must equal the tags in aclLetsWrite, which are local to that function and can't be shared.
  constexpr std::uint32_t kUserObj = 0x01, kUserTag = 0x02, kGroupObj = 0x04, kGroupTag = 0x08,
                          kMaskTag = 0x10, kOtherTag = 0x20;
  // Rows are filled by position, so the order of these fields matters. The rows that spoil the
  // journal itself keep owner 1000, who would otherwise pass, so only the spoiled property can
  // refuse them.
  struct Case {
    const char* name;
    FileStatus journal;
    FileStatus file;
    // The groups of the journal's owner, not of the file's.
    std::vector<std::uint32_t> groups;
    // Empty means no ACL, and the mode bits decide. With one, a matching group ends the search:
    // user 1001 in group 50 with permissions 4 is refused even though the other entry has 6.
    std::vector<std::uint8_t> acl;
    bool trusted;
  } cases[] = {
      {"the file's owner", entry(FileKind::Regular, 1000, 0644), file, {1000}, {}, true},
      {"root", entry(FileKind::Regular, 0, 0600), file, {0}, {}, true},
      {"a member of the file's group",
       entry(FileKind::Regular, 1001, 0644),
       file,
       {1001, 50},
       {},
       true},
      {"a member where the group may not write",
       entry(FileKind::Regular, 1001, 0644),
       entry(FileKind::Regular, 1000, 0644, 50),
       {1001, 50},
       {},
       false},
      {"another user", entry(FileKind::Regular, 2000, 0644), file, {2000}, {}, false},
      {"anyone, where anyone may write the file",
       entry(FileKind::Regular, 2000, 0644),
       entry(FileKind::Regular, 1000, 0666),
       {2000},
       {},
       true},
      {"a user the ACL lets write",
       entry(FileKind::Regular, 2000, 0644),
       entry(FileKind::Regular, 1000, 0644),
       {2000},
       acl({{kUserTag, 6, 2000}}),
       true},
      {"a group the ACL lets write",
       entry(FileKind::Regular, 2000, 0644),
       entry(FileKind::Regular, 1000, 0644),
       {2000, 60},
       acl({{kGroupTag, 6, 60}}),
       true},
      {"the ACL's mask takes write away",
       entry(FileKind::Regular, 2000, 0644),
       entry(FileKind::Regular, 1000, 0644),
       {2000},
       acl({{kUserTag, 6, 2000}, {kMaskTag, 4, 0}}),
       false},
      // Under an ACL the mode's group bits are the mask, not the group's rights.
      {"a member the ACL names as read-only",
       entry(FileKind::Regular, 1001, 0644),
       file,
       {1001, 50},
       acl({{kUserObj, 6, 0},
            {kUserTag, 4, 1001},
            {kGroupObj, 6, 0},
            {kMaskTag, 6, 0},
            {kOtherTag, 4, 0}}),
       false},
      {"a member whose group the ACL lets only read",
       entry(FileKind::Regular, 1001, 0644),
       file,
       {1001, 50},
       acl({{kUserObj, 6, 0},
            {kGroupObj, 4, 0},
            {kUserTag, 6, 3000},
            {kMaskTag, 6, 0},
            {kOtherTag, 6, 0}}),
       false},
      {"anyone the ACL's other entry lets write",
       entry(FileKind::Regular, 2000, 0644),
       file,
       {2000},
       acl({{kUserObj, 6, 0}, {kGroupObj, 4, 0}, {kMaskTag, 4, 0}, {kOtherTag, 6, 0}}),
       true},
      {"a journal others may write", entry(FileKind::Regular, 1000, 0646), file, {1000}, {}, false},
      {"a journal the group may write",
       entry(FileKind::Regular, 1000, 0664),
       file,
       {1000},
       {},
       false},
      {"a set-ID journal", entry(FileKind::Regular, 1000, 04644), file, {1000}, {}, false},
      {"a symbolic link", entry(FileKind::Link, 1000, 0644), file, {1000}, {}, false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, since the expectation is the same line for all of them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(journalTrusted(c.journal, c.file, c.groups, c.acl), c.trusted);
  }
  // The same journal as the table's first accepted row, so the second link alone causes the
  // refusal.
  FileStatus twoLinks = entry(FileKind::Regular, 1000, 0644);
  twoLinks.links = 2;
  EXPECT_FALSE(journalTrusted(twoLinks, file, std::vector<std::uint32_t>{1000}, {}))
      << "a hard link to someone else's file";
}

TEST(Ownership, OnlyALinkAnotherUserPutInASharedStickyDirectoryIsPlanted) {
  struct Case {
    const char* name;
    FileStatus link;
    FileStatus directory;
    // True needs all of it: a link, a sticky directory with group or others' write, and an owner
    // who is neither the runner nor the directory's owner. Mode 01755 fails for want of a write
    // bit, 01770 passes on the group's.
    bool planted;
  } cases[] = {
      {"another user's, in /tmp", entry(FileKind::Link, 2000, 0777),
       entry(FileKind::Directory, 0, 01777), true},
      {"another user's, in a sticky group directory", entry(FileKind::Link, 2000, 0777),
       entry(FileKind::Directory, 0, 01770), true},
      {"the runner's own", entry(FileKind::Link, 1000, 0777), entry(FileKind::Directory, 0, 01777),
       false},
      {"the directory owner's", entry(FileKind::Link, 3000, 0777),
       entry(FileKind::Directory, 3000, 01777), false},
      {"not sticky", entry(FileKind::Link, 2000, 0777), entry(FileKind::Directory, 0, 0777), false},
      {"sticky, but only its owner may write", entry(FileKind::Link, 2000, 0777),
       entry(FileKind::Directory, 0, 01755), false},
      {"not a link", entry(FileKind::Regular, 2000, 0644), entry(FileKind::Directory, 0, 01777),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The runner is user 1000 in every row, so links owned by 2000 or 3000 belong to someone else.
    EXPECT_EQ(isPlantedLink(c.link, c.directory, 1000), c.planted);
  }
}

}  // namespace
}  // namespace korbilan
