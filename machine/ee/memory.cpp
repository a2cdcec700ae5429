#include "machine/ee/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern "C" char __data_start[];  // first byte of the program's writable data

namespace machine {

void keep_heap_low() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_ARENA_MAX, 1);
}

// EE memory is what the host has mapped below 4 GiB: the program image and
// the heap (the low 64 KiB are never mapped). mincore fails on any page of
// the range that is not mapped.
bool ee_memory_valid(std::uint32_t addr, std::size_t size) {
  constexpr std::uint64_t kLowest = 0x10000, kTop = 1ull << 32;
  if (addr < kLowest || size > kTop - addr) return false;
  if (size == 0) return true;
  static const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t first = addr & ~(page - 1), end = (std::uint64_t{addr} + size + page - 1) & ~(page - 1);
  thread_local std::vector<unsigned char> residency;
  residency.resize((end - first) / page);
  return mincore(reinterpret_cast<void*>(first), end - first, residency.data()) == 0;
}

std::uint8_t* map_low_ee_memory() {
  static void* low = [] {
    void* p = mmap(reinterpret_cast<void*>(std::uintptr_t{kLowEeBase}), kLowEeSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    return p == reinterpret_cast<void*>(std::uintptr_t{kLowEeBase}) ? p : nullptr;
  }();
  if (low) std::memset(low, 0, kLowEeSize);
  return static_cast<std::uint8_t*>(low);
}

bool ee_memory_writable(std::uint32_t addr, std::size_t size) {
  const auto lo = reinterpret_cast<std::uintptr_t>(__data_start);
  const auto hi = reinterpret_cast<std::uintptr_t>(sbrk(0));
  return addr >= lo && std::uint64_t{addr} + size <= hi && ee_memory_valid(addr, size);
}

}  // namespace machine
