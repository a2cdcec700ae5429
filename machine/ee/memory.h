// EE main memory on the host: the program image, the heap and the low EE
// memory area, all below 4 GiB so that every object has a 32-bit EE address.
// From the process's start, before any library allocates, heap blocks stay
// in the brk area: no mmap'd blocks, one arena for every thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/ports/ee_memory_port.h"

namespace machine {

// A heap block of `size` bytes aligned to `alignment` (a power of two) at a
// 32-bit EE address, for bytes the program or the hardware will see; free
// it with std::free. Null when the heap has no such block: the brk area
// cannot grow and the host's fallback would map the block above 4 GiB.
void* ee_allocate(std::size_t alignment, std::size_t size);

// True when [addr, addr + size) lies in EE memory as the machine knows it:
// the program image, the heap (the brk area up to its current end) or the
// low EE memory area once mapped. Other host mappings below 4 GiB (guard
// pages, a sanitizer's shadow) are not EE memory. DMA reads nothing else.
bool ee_memory_valid(std::uint32_t addr, std::size_t size);

// True when [addr, addr + size) is writable EE memory: the program's data
// and uninitialised data, or the heap. SIF transfers from the IOP write
// nothing else.
bool ee_memory_writable(std::uint32_t addr, std::size_t size);

// Copies EE memory as the hardware reads it: raw bytes, whatever object
// they belong to (a memory checker's red zones included). The range must
// be valid EE memory.
void ee_read(void* dest, std::uint32_t addr, std::size_t size);

// The low EE memory below the program image, 0x80000 to 0x100000, where the
// console's loader and resident helpers (such as the host link's) live.
// Mapped once at that address and zero-filled by each machine.
constexpr std::uint32_t kLowEeBase = 0x80000, kLowEeSize = 0x80000;
std::uint8_t* map_low_ee_memory();

inline const std::uint8_t* ee_bytes(std::uint32_t addr) {
  return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(addr));
}

// EE memory as the board wires it to the DMA paths outside the EE.
class EeMemory : public EeMemoryPort {
 public:
  bool readable(std::uint32_t addr, std::size_t size) const override { return ee_memory_valid(addr, size); }
  bool writable(std::uint32_t addr, std::size_t size) const override { return ee_memory_writable(addr, size); }
  void read(void* dest, std::uint32_t addr, std::size_t size) const override { ee_read(dest, addr, size); }
  void write(std::uint32_t addr, const void* src, std::size_t size) override {
    std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr)), src, size);
  }
  const std::uint8_t* view(std::uint32_t addr) const override { return ee_bytes(addr); }
};

}  // namespace machine
