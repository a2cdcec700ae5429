// Little-endian words of the packets that cross the SIF, read by both its
// ends: the SIF (to name what the program sent) and the IOP.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace machine {

// The word at offset; 0 when the bytes end before it.
inline std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

}  // namespace machine
