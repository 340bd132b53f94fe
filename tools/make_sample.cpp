// Writes an invented dialing directory for demos, tests and benchmarks.
//   make_sample FILE            a small unsorted directory with empty slots
//   make_sample FILE reverse    200 entries in reverse order (the worst case)
//   make_sample FILE random N   seeded random entries, slots and raw bytes
// Every name and number is made up.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "testing/directories.h"

int main(int argc, char** argv) {
  using namespace korbilan::testing;
  if (argc < 2) {
    std::fputs("usage: make_sample FILE [reverse | random SEED]\n", stderr);
    return 2;
  }
  const std::string_view kind = argc > 2 ? argv[2] : "sample";
  std::vector<std::uint8_t> image;
  if (kind == "sample") {
    image = sampleDirectory();
  } else if (kind == "reverse") {
    image = worstCaseDirectory();
  } else if (kind == "random" && argc > 3) {
    image = randomDirectory(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  } else {
    std::fputs("make_sample: unknown kind\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fwrite(image.data(), 1, image.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
