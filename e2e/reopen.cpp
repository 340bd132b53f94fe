// SPDX-License-Identifier: MIT
// Opens VORPEL.FON in the current directory as a run does, and closes it
// again: what a killed run left half-done is put back on the way. For the
// end-to-end crash tests, which compare the file afterwards.
#include <cstdio>

#include "platform/file/posix_directory_file.h"
#include "services/failure.h"

int main() {
  korbilan::PosixDirectoryFile directory;
  try {
    directory.file.open("VORPEL.FON");
    directory.file.close();
  } catch (const korbilan::Failure& failure) {
    std::fprintf(stderr, "reopen: failure %d\n", korbilan::numberOf(failure.code));
    return 1;
  }
  return 0;
}
