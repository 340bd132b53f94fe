// SPDX-License-Identifier: MIT
// Writes an invented dialing directory for demos, tests and benchmarks.
//   make_sample [--force] FILE            a small unsorted directory with empty slots
//   make_sample [--force] FILE reverse    200 entries in reverse order (the worst case)
//   make_sample [--force] FILE empty      200 empty slots
//   make_sample [--force] FILE random N   seeded random entries, slots and raw bytes
// An existing FILE is replaced only with --force. Every name and number is made up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "testing/directories.h"
#include "testing/record_builder.h"

namespace {

constexpr const char* kUsage =
    "usage: make_sample [--force] FILE [reverse | empty | random SEED]\n";

int misuse(const char* why) {
  std::fprintf(stderr, "make_sample: %s\n%s", why, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korbilan::testing;
  using korbilan::DirectoryRecord;
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  bool force = false;
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "--force") {
    force = true;
    args.erase(args.begin());
  }
  if (args.empty()) return misuse("no FILE given");
  if (args[0].empty() || args[0].front() == '-') return misuse("FILE must not begin with '-'");
  const std::string path(args[0]);
  const std::string_view kind = args.size() > 1 ? args[1] : "sample";
  std::vector<std::uint8_t> image;
  if (kind == "sample" && args.size() <= 2) {
    image = sampleDirectory();
  } else if (kind == "reverse" && args.size() == 2) {
    image = worstCaseDirectory();
  } else if (kind == "empty" && args.size() == 2) {
    image = directoryImage(std::vector<DirectoryRecord>(200, slot(300)));
  } else if (kind == "random" && args.size() == 3) {
    image = randomDirectory(static_cast<unsigned>(std::strtoul(args[2].data(), nullptr, 10)));
  } else {
    return misuse("unknown kind");
  }
  // "x": never replaces a file unless told to.
  std::FILE* out = std::fopen(path.c_str(), force ? "wb" : "wbx");
  if (out == nullptr) {
    if (errno == EEXIST) {
      std::fprintf(stderr, "make_sample: %s exists; give --force to replace it\n", path.c_str());
    } else {
      std::fprintf(stderr, "make_sample: %s: %s\n", path.c_str(), std::strerror(errno));
    }
    return 1;
  }
  std::fwrite(image.data(), 1, image.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
