// SPDX-License-Identifier: MIT
// The physical file work of a screenless sort and nothing else, for the
// figure the whole program is measured against: read VORPEL.FON, sort its
// 200 records by name with the empty slots last, write them to a new file
// beside it, flush, rename it over the file and flush the directory.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

namespace {

using Record = std::array<std::uint8_t, 48>;

bool isEmptySlot(const Record& r) { return std::memcmp(r.data() + 1, "------", 6) == 0; }

}  // namespace

int main() {
  std::vector<Record> records(200);
  const int in = open("VORPEL.FON", O_RDONLY | O_CLOEXEC);
  if (in < 0 || read(in, records.data(), 200 * 48) != 200 * 48) return 1;
  close(in);
  // Stable; std::stable_sort in libstdc++ 12 needs a deprecated temporary
  // buffer, which clang 19 warns of.
  std::list<Record> sorted(records.begin(), records.end());
  sorted.sort([](const Record& a, const Record& b) {
    if (isEmptySlot(a) != isEmptySlot(b)) return isEmptySlot(b);
    return !isEmptySlot(a) && a < b;
  });
  records.assign(sorted.begin(), sorted.end());
  const int out = open(".VORPEL.FON.yardstick", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || write(out, records.data(), 200 * 48) != 200 * 48 || fsync(out) != 0) return 1;
  close(out);
  if (rename(".VORPEL.FON.yardstick", "VORPEL.FON") != 0) return 1;
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
