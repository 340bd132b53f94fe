// SPDX-License-Identifier: MIT
// A journal's SHA-256, which its mark holds: a journal is vouched for by its
// bytes, wherever a copy of it lies, and a forged one cannot match.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korbilan {

using JournalDigest = std::array<std::uint8_t, 32>;

JournalDigest digestOf(std::span<const std::uint8_t> bytes);

}  // namespace korbilan
