// SPDX-License-Identifier: MIT
#include "services/file/ownership.h"

#include <algorithm>
#include <optional>

namespace korbilan {
namespace {

// What the stored access ACL (a version word, then entries of tag,
// permissions and id) says of user's write, as the kernel checks it: the
// owner by its own entry; a named-user entry before any group; the group
// class (the owning group, named groups) within the mask, and a group that
// matches but does not grant denies; then other. Nothing when there is no ACL.
std::optional<bool> aclLetsWrite(std::span<const std::uint8_t> acl, const FileStatus& file,
                                 std::uint32_t user, std::span<const std::uint32_t> groups) {
  if (acl.size() < 4 + 8) return std::nullopt;
  auto word16 = [&](std::size_t at) { return static_cast<unsigned>(acl[at] | acl[at + 1] << 8); };
  auto word32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(acl[at] | acl[at + 1] << 8 | acl[at + 2] << 16 |
                                      static_cast<std::uint32_t>(acl[at + 3]) << 24);
  };
  constexpr unsigned kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                     kOther = 0x20, kWrite = 0x02;
  bool masked = true;  // no mask entry: nothing is masked
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    if (word16(at) == kMask) masked = (word16(at + 2) & kWrite) != 0;
  }
  const bool member = std::ranges::find(groups, file.group) != groups.end();
  bool groupMatched = false;
  bool groupWrites = false;
  bool otherWrites = false;
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const unsigned tag = word16(at);
    const bool writes = (word16(at + 2) & kWrite) != 0;
    const std::uint32_t id = word32(at + 4);
    if (tag == kUserObj && user == file.owner) return writes;
    if (tag == kUser && id == user) return writes && masked;
    const bool inGroup = (tag == kGroupObj && member) ||
                         (tag == kGroup && std::ranges::find(groups, id) != groups.end());
    if (inGroup) {
      groupMatched = true;
      groupWrites = groupWrites || writes;
    }
    if (tag == kOther) otherWrites = writes;
  }
  if (groupMatched) return groupWrites && masked;
  return otherWrites;
}

}  // namespace

bool journalTrusted(const FileStatus& journal, const FileStatus& file,
                    std::span<const std::uint32_t> ownerGroups,
                    std::span<const std::uint8_t> fileAcl) {
  if (journal.kind != FileKind::Regular || journal.links != 1) return false;
  if ((journal.mode & (kGroupWrite | kOthersWrite | kSetIds)) != 0) return false;
  const std::uint32_t owner = journal.owner;
  if (owner == 0) return true;
  // Under an access ACL the mode's group bits are its mask: the ACL decides.
  if (const auto acl = aclLetsWrite(fileAcl, file, owner, ownerGroups)) return *acl;
  if (owner == file.owner) return (file.mode & kOwnerWrite) != 0;
  if (std::ranges::find(ownerGroups, file.group) != ownerGroups.end())
    return (file.mode & kGroupWrite) != 0;
  return (file.mode & kOthersWrite) != 0;
}

bool isPlantedLink(const FileStatus& link, const FileStatus& directory, std::uint32_t user) {
  if (link.kind != FileKind::Link) return false;
  const bool shared =
      (directory.mode & kSticky) != 0 && (directory.mode & (kOthersWrite | kGroupWrite)) != 0;
  return shared && link.owner != user && link.owner != directory.owner;
}

}  // namespace korbilan
