// SPDX-License-Identifier: MIT
#include "services/file/journal_digest.h"

#include <nettle/sha2.h>

namespace korbilan {

JournalDigest digestOf(std::span<const std::uint8_t> bytes) {
  static_assert(SHA256_DIGEST_SIZE == std::tuple_size_v<JournalDigest>);
  sha256_ctx context{};
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  JournalDigest digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

}  // namespace korbilan
