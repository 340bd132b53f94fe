#include "services/file/ownership.h"

#include <algorithm>

namespace korbilan {
namespace {

// Whether the stored access ACL gives user (or one of groups) write, within
// its mask: a version word, then entries of tag, permissions and id.
bool aclLetsWrite(std::span<const std::uint8_t> acl, std::uint32_t user,
                  std::span<const std::uint32_t> groups) {
  if (acl.size() < 4) return false;
  auto word16 = [&](std::size_t at) { return static_cast<unsigned>(acl[at] | acl[at + 1] << 8); };
  auto word32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(acl[at] | acl[at + 1] << 8 | acl[at + 2] << 16 |
                                      static_cast<std::uint32_t>(acl[at + 3]) << 24);
  };
  constexpr unsigned kUser = 0x02, kGroup = 0x08, kMask = 0x10, kWrite = 0x02;
  bool granted = false;
  bool masked = true;  // no mask entry: nothing is masked
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const unsigned tag = word16(at);
    const bool writes = (word16(at + 2) & kWrite) != 0;
    const std::uint32_t id = word32(at + 4);
    if (tag == kUser && id == user && writes) granted = true;
    if (tag == kGroup && writes && std::ranges::find(groups, id) != groups.end()) granted = true;
    if (tag == kMask) masked = writes;
  }
  return granted && masked;
}

}  // namespace

bool journalTrusted(const FileStatus& journal, const FileStatus& file,
                    std::span<const std::uint32_t> ownerGroups,
                    std::span<const std::uint8_t> fileAcl) {
  if (journal.kind != FileKind::Regular || journal.links != 1) return false;
  if ((journal.mode & (kGroupWrite | kOthersWrite | kSetIds)) != 0) return false;
  const std::uint32_t owner = journal.owner;
  if (owner == 0) return true;
  if (owner == file.owner && (file.mode & kOwnerWrite) != 0) return true;
  if ((file.mode & kOthersWrite) != 0) return true;
  if ((file.mode & kGroupWrite) != 0 &&
      std::ranges::find(ownerGroups, file.group) != ownerGroups.end())
    return true;
  return aclLetsWrite(fileAcl, owner, ownerGroups);
}

bool isPlantedLink(const FileStatus& link, const FileStatus& directory, std::uint32_t user) {
  if (link.kind != FileKind::Link) return false;
  const bool shared =
      (directory.mode & kSticky) != 0 && (directory.mode & (kOthersWrite | kGroupWrite)) != 0;
  return shared && link.owner != user && link.owner != directory.owner;
}

}  // namespace korbilan
