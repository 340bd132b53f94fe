// SPDX-License-Identifier: MIT
#include "platform/process/standard_streams.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <string>
#include <string_view>

namespace korbilan {

StandardStreams openClosedStandardStreams() {
  bool closed[3] = {false, false, false};
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means closed; an open descriptor is left as it is.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[fd] = true;
    // The lowest free descriptor is this one: the ones below are open.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
  return {closed[0], closed[1], closed[2]};
}

bool writeUtf8(std::FILE* out, std::u32string_view text) {
  // Encoded in place, four bytes at most for each character.
  std::string bytes(text.size() * 4, '\0');
  char* at = bytes.data();
  const auto put = [&at](char32_t bits) { *at++ = static_cast<char>(bits); };
  for (const char32_t c : text) {
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  const auto size = static_cast<std::size_t>(at - bytes.data());
  return std::fwrite(bytes.data(), 1, size, out) == size && std::fflush(out) == 0;
}

bool writeInLocale(std::FILE* out, std::u32string_view text) {
  // The usual case, without a conversion call for every character.
  if (std::string_view(nl_langinfo(CODESET)) == "UTF-8") return writeUtf8(out, text);
  std::string bytes;
  std::mbstate_t state{};
  char encoded[MB_LEN_MAX];
  for (char32_t character : text) {
    const std::size_t length = std::wcrtomb(encoded, static_cast<wchar_t>(character), &state);
    if (length == static_cast<std::size_t>(-1)) {
      bytes += '?';
      state = std::mbstate_t{};
    } else {
      bytes.append(encoded, length);
    }
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
}

}  // namespace korbilan
