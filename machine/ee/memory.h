// EE main memory on the host: the program image, the heap and the low EE
// memory area, all below 4 GiB so that every object has a 32-bit EE address.
// The heap is one region reserved below 4 GiB when the process starts; the
// program's aligned_alloc and free are served from it (every executable
// that links the machine is linked with --wrap=aligned_alloc,--wrap=free),
// so its blocks have EE addresses whatever allocator the host uses, a
// memory checker's included.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/memory_map.h"
#include "machine/ports/ee_memory_port.h"

namespace machine {

// A block of the EE heap of `size` bytes aligned to `alignment` (a power of
// two), for bytes the program or the hardware will see; free it with
// std::free. Null when the heap has no room for it.
void* ee_allocate(std::size_t alignment, std::size_t size);
// Releases a block of the EE heap, or hands any other block to the host's
// own free: what the program's free does.
void ee_free(void* p);

// How much of the EE heap is in use (block sizes as taken, whole quadwords).
struct EeHeapUse {
  std::size_t capacity = 0, used = 0, blocks = 0;
};
EeHeapUse ee_heap_use();

// True when [addr, addr + size) lies in EE memory as the machine knows it:
// the program image, the heap (up to the end of the furthest block it has
// given out) or the low EE memory area once mapped. Other host mappings below 4 GiB (guard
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

// The low EE memory below the program image, 0x80000 to EE_USER_BASE, where the
// console's loader and resident helpers (such as the host link's) live.
// Mapped once at that address and zero-filled by each machine.
constexpr std::uint32_t kLowEeBase = 0x80000, kLowEeSize = EE_USER_BASE - kLowEeBase;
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
