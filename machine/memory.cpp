/*
 * Keeps malloc on the one brk heap, so ee_memory_valid can bound EE addresses by the executable's
 * start and the program break.
 */
#include "machine/memory.h"

#include <malloc.h>
#include <unistd.h>

extern "C" char __executable_start[];

namespace machine {

void keep_heap_low() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_ARENA_MAX, 1);
}

bool ee_memory_valid(std::uint32_t addr, std::size_t size) {
  auto lo = reinterpret_cast<std::uintptr_t>(__executable_start);
  auto hi = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // The size test uses hi - addr, so addr + size never wraps.
  return addr >= lo && addr <= hi && size <= hi - addr;
}

}  // namespace machine
