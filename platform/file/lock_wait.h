// SPDX-License-Identifier: MIT
// A lock waited for under a deadline: the blocking call is made on a thread
// of its own, so the waiter wakes the moment the holder lets go, with no
// polling, and gives up when the deadline passes.
#pragma once

#include <chrono>

namespace korbilan {

// blockingLock(fd) takes the lock on fd, blocking as long as it must, and
// gives 0 or an errno. It is made on a duplicate of fd (locks of both kinds
// belong to the open file, which the duplicate shares). 0 once the lock is
// had, EWOULDBLOCK when until passed first: the thread is then left to end
// on its own, closing its duplicate, so that the lock it may yet get goes
// with the file when the caller closes it.
int waitForLockOn(int fd, int (*blockingLock)(int fd, short type), short type,
                  std::chrono::steady_clock::time_point until);

}  // namespace korbilan
