// SPDX-License-Identifier: MIT
#include "platform/file/lock_wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace korbilan {
namespace {

struct Waiting {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int error = 0;
};

}  // namespace

int waitForLockOn(int fd, int (*blockingLock)(int fd, short type), short type,
                  std::chrono::steady_clock::time_point until) {
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return errno;
  auto waiting = std::make_shared<Waiting>();
  // Every signal stays the main thread's: the fatal-signal handler and the
  // holds of the rewrite assume one thread.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread waiter;
  try {
    waiter = std::thread([waiting, duplicate, blockingLock, type] {
      const int error = blockingLock(duplicate, type);
      close(duplicate);
      const std::lock_guard<std::mutex> guard(waiting->mutex);
      waiting->finished = true;
      waiting->error = error;
      waiting->done.notify_one();
    });
  } catch (const std::system_error& refused) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(duplicate);
    return refused.code().value() != 0 ? refused.code().value() : EAGAIN;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::unique_lock<std::mutex> guard(waiting->mutex);
  const auto over = [&] { return waiting->finished; };
  bool finished = true;
  if (until == std::chrono::steady_clock::time_point::max())
    waiting->done.wait(guard, over);
  else
    finished = waiting->done.wait_until(guard, until, over);
  if (!finished) {
    guard.unlock();
    waiter.detach();
    return EWOULDBLOCK;
  }
  const int error = waiting->error;
  guard.unlock();
  waiter.join();
  return error;
}

}  // namespace korbilan
