// The program's heap on Linux: the C library calls the program makes for
// heap memory, aligned_alloc and free, are served from the EE heap, so
// that its blocks have EE addresses whatever allocator the host uses (a
// memory checker's included). Every executable that links the machine is
// linked with --wrap=aligned_alloc,--wrap=free, which sends those calls
// here; a free of a block the host allocated goes on to the host's free.
// A test that watches the program's heap links its own pair in place of
// this one and passes the calls on to ee_allocate and ee_free.
#include <cstddef>

#include "machine/ee/memory.h"

extern "C" void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  return machine::ee_allocate(alignment, size);
}

extern "C" void __wrap_free(void* p) { machine::ee_free(p); }
