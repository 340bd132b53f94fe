// SPDX-License-Identifier: MIT
// The least a listing to standard output can cost, for the figure --list,
// --list=csv, --list=json and --check are measured against: read VORPEL.FON
// once, make one line for each entry (its record number, name, number and
// settings) and write them all with one write. Linked as korbilan is, so
// that starting either costs the same.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int signed16(const std::uint8_t* at) {
  const int value = at[0] | at[1] << 8;
  return value >= 0x8000 ? value - 0x10000 : value;
}

}  // namespace

int main() {
  std::vector<std::uint8_t> directory(200 * 48);
  const int in = open("VORPEL.FON", O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  const ssize_t size = read(in, directory.data(), directory.size());
  close(in);
  if (size < 0) return 1;
  std::string out;
  for (int k = 1; k * 48 <= size; ++k) {
    const std::uint8_t* r = directory.data() + (k - 1) * 48;
    if (std::memcmp(r + 1, "------", 6) == 0) continue;
    const int length = r[26] < 14 ? r[26] : 14;
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%11d  %.25s  %14.*s %6d %d - %d - %s\n", k,
                                reinterpret_cast<const char*>(r + 1), length,
                                reinterpret_cast<const char*>(r + 27), signed16(r + 41),
                                signed16(r + 43), signed16(r + 45), r[47] == 0 ? "None" : "Even");
    out.append(line, static_cast<std::size_t>(n));
  }
  return write(STDOUT_FILENO, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 1;
}
