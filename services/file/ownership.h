// SPDX-License-Identifier: MIT
// Who may steer the directory file's rewrite: the rules by which a journal
// found beside it is taken as this program's, and a symbolic link by its
// name as the user's own. Decisions only, on what the file system said.
#pragma once

#include <cstdint>
#include <span>

#include "services/file/file_system.h"

namespace korbilan {

// Whether a journal on a file that carries no mark may be this program's,
// for this file: a regular file with one link that nobody but its owner may
// write and that sets no ID, owned by a user who may write the file, as the
// kernel would check it: root; under an access ACL (the stored xattr,
// fileAcl), its entries (owner, named user, the group class within the
// mask, other); else the mode's owner, group (ownerGroups) or other bits.
bool journalTrusted(const FileStatus& journal, const FileStatus& file,
                    std::span<const std::uint32_t> ownerGroups,
                    std::span<const std::uint8_t> fileAcl);

// A symbolic link that another user may have planted: in a sticky directory
// others may write, owned by neither the runner (user) nor the directory's
// owner. The kernel's protected_symlinks rule, whether or not it applies it.
bool isPlantedLink(const FileStatus& link, const FileStatus& directory, std::uint32_t user);

}  // namespace korbilan
