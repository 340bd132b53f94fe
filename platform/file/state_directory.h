// SPDX-License-Identifier: MIT
// The runner's own state directory, where a rollback journal goes when none
// can be made beside the directory file: $XDG_STATE_HOME/korbilan, else
// ~/.local/state/korbilan. A journal there protects against this user's own
// crashes only: another user's run cannot see it.
#pragma once

#include <string>

namespace korbilan {

// Its descriptor, made (mode 0700) when create is true and it is missing;
// -1 when there is none.
int openStateDirectory(bool create);

// Where it shows in words, for the warning when even it takes no journal.
std::string stateDirectoryPath();

}  // namespace korbilan
