// The address arithmetic both forms of EE memory (a Linux process, the
// page's wasm memory) share: ranges of host addresses, the 32-bit limit,
// and the ranges no EE address may ever name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/ee/memory.h"

namespace machine {

constexpr std::uint64_t kEeTop = 1ull << 32;

struct EeRange {
  std::uint64_t begin = 0, end = 0;
  bool holds(std::uint64_t addr, std::uint64_t size) const { return addr >= begin && addr + size <= end; }
};

constexpr EeRange kLowEeRange{kLowEeBase, kLowEeBase + kLowEeSize};

// An address range that can be EE memory at all: the low 64 KiB are never
// mapped, and the range must end within 4 GiB.
inline bool ee_range_possible(std::uint32_t addr, std::size_t size) {
  constexpr std::uint64_t kLowest = 0x10000;
  return addr >= kLowest && size <= kEeTop - addr;
}

}  // namespace machine
