// EE main memory on the host: the program image and the heap, which the
// machine keeps below 4 GiB so that every object has a 32-bit EE address.
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

// Keeps heap blocks in the brk area (no mmap'd blocks, one arena). Must run
// before the program allocates; the Machine constructor calls it.
void keep_heap_low();

// True when [addr, addr + size) is EE memory: mapped and below 4 GiB, which
// on the host means the program image or the heap. DMA reads nothing else.
bool ee_memory_valid(std::uint32_t addr, std::size_t size);

// True when [addr, addr + size) is writable EE memory: the program's data
// and uninitialised data, or the heap. SIF transfers from the IOP write
// nothing else.
bool ee_memory_writable(std::uint32_t addr, std::size_t size);

// The low EE memory below the program image, 0x80000 to 0x100000, where the
// console's loader and resident helpers (such as the host link's) live.
// Mapped once at that address and zero-filled by each machine.
constexpr std::uint32_t kLowEeBase = 0x80000, kLowEeSize = 0x80000;
std::uint8_t* map_low_ee_memory();

inline const std::uint8_t* ee_bytes(std::uint32_t addr) {
  return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(addr));
}

}  // namespace machine
