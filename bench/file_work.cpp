// SPDX-License-Identifier: MIT
// The limit the whole run is measured against, measured the same way: waits
// in the terminal for one key, then does the run's file work alone on
// VORPEL.FON (read 200 records, write 200 records into the staged copy, flush
// and rename) and says "done". Used by tools/bench_terminal.py.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/file/posix_directory_file.h"
#include "services/failure.h"
#include "services/record_file.h"

int main() {
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  std::fputs("ready", stdout);
  std::fflush(stdout);
  char key = 0;
  const ssize_t got = read(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (got != 1) return 1;

  korbilan::PosixDirectoryFile directory;
  korbilan::RecordFile file(directory.file);
  std::vector<std::vector<std::uint8_t>> records;
  try {
    file.open("VORPEL.FON", 48);
    for (int k = 1; k <= 200; ++k) {
      file.read(k);
      records.emplace_back(file.buffer().begin(), file.buffer().end());
    }
    for (int k = 200; k >= 1; --k) {
      file.write(201 - k, records[static_cast<std::size_t>(k - 1)]);
    }
    file.commit();
    file.close();
  } catch (const korbilan::Failure& failure) {
    std::printf("failed %d\n", korbilan::numberOf(failure.code));
    return 1;
  }
  std::fputs(" done\n", stdout);
  return 0;
}
