#include "machine/ee/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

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

}  // namespace machine
