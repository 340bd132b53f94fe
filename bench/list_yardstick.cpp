// The least a listing to standard output can cost, for the figure --list is
// measured against: read VORPEL.FON, then write the listing's bytes (taken
// from LISTING: the program's own output of the same directory) to standard
// output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  std::vector<std::uint8_t> directory(200 * 48);
  const int in = open("VORPEL.FON", O_RDONLY | O_CLOEXEC);
  if (in < 0 || read(in, directory.data(), directory.size()) < 0) return 1;
  close(in);
  std::vector<std::uint8_t> listing(1 << 20);
  const int text = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (text < 0) return 1;
  const ssize_t size = read(text, listing.data(), listing.size());
  close(text);
  if (size < 0) return 1;
  return write(STDOUT_FILENO, listing.data(), static_cast<std::size_t>(size)) == size ? 0 : 1;
}
