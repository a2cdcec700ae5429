// EE memory in the page: wasm's one linear memory has 32-bit addresses
// throughout, so every object has an EE address as it is. The linker lays it
// out as
//   [0, 1 MiB)                    unused; the low EE area lives at 0x80000
//   [__global_base, __data_end)   the program image: read-only data and data
//   [__data_end, __heap_base)     the host's C stack (not EE memory)
//   [__heap_base, sbrk(0))        the heap, growing with the memory
// (web/CMakeLists.txt links with the data at 1 MiB). The image's read-only
// and writable data share one range: wasm keeps no boundary between them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/ee/memory.h"
#include "machine/ee/memory_range.h"

extern "C" char __global_base, __data_end, __heap_base;

namespace machine {

namespace {


std::uint64_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

EeRange image() { return {address(&__global_base), address(&__data_end)}; }
EeRange heap() { return {address(&__heap_base), address(sbrk(0))}; }

bool g_low_mapped = false;

}  // namespace

void* ee_allocate(std::size_t alignment, std::size_t size) {
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

bool ee_memory_valid(std::uint32_t addr, std::size_t size) {
  if (!ee_range_possible(addr, size)) return false;
  if (size == 0) return true;
  if (image().holds(addr, size) || heap().holds(addr, size)) return true;
  return g_low_mapped && kLowEeRange.holds(addr, size);
}

bool ee_memory_writable(std::uint32_t addr, std::size_t size) {
  return image().holds(addr, size) || heap().holds(addr, size);
}

void ee_read(void* dest, std::uint32_t addr, std::size_t size) { std::memcpy(dest, ee_bytes(addr), size); }

std::uint8_t* map_low_ee_memory() {
  if (address(&__global_base) < kLowEeBase + kLowEeSize) {
    std::fprintf(stderr, "machine: the program image starts below the end of low EE memory (link with GLOBAL_BASE=1 MiB)\n");
    std::abort();
  }
  g_low_mapped = true;
  auto* low = reinterpret_cast<std::uint8_t*>(std::uintptr_t{kLowEeBase});
  std::memset(low, 0, kLowEeSize);
  return low;
}

}  // namespace machine
