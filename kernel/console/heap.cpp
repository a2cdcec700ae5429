// The C library's heap over the kernel's: blocks laid end to end from the
// end of the program's static data (where the start-up glue put the heap,
// SetupHeap) up to EndOfHeap(), the bottom of the main thread's stack.
// First fit; neighbouring free blocks merge while a search walks past them.
// Every block starts with a 16-byte header, so payloads are 16-byte aligned
// and any larger power-of-two alignment is reached by splitting off a free
// block in front.
#include <cstddef>
#include <cstdint>

#include "kernel/hardware.h"
#include "kernel/kernel.h"

namespace {

struct alignas(16) Header {
  u32 size;  // bytes, header included, a multiple of 16
  u32 used;
  u32 pad[2];
};
constexpr u32 kHeader = sizeof(Header);

Header* heap_begin;  // first block
Header* heap_top;    // one past the last block

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
Header* at(std::uintptr_t a) { return reinterpret_cast<Header*>(a); }
Header* next(Header* h) { return at(address(h) + h->size); }

void start() {
  heap_begin = heap_top = at((address(__stop_ee_bss) + 15) & ~std::uintptr_t{15});
}

// The block h, free and big enough, made into a used block of payload
// `bytes` at an `alignment` boundary; what is left on either side stays
// free. Null when it does not fit.
void* take(Header* h, u32 bytes, u32 alignment) {
  const std::uintptr_t payload = (address(h) + kHeader + alignment - 1) & ~std::uintptr_t{alignment - 1};
  const std::uintptr_t block = payload - kHeader;
  const std::uintptr_t end = address(h) + h->size;
  if (payload + bytes > end) return nullptr;
  if (block != address(h)) {  // the gap in front stays a free block
    const u32 gap = static_cast<u32>(block - address(h));
    at(block)->size = h->size - gap;
    h->size = gap;
    h = at(block);
  }
  h->used = 1;
  const u32 needed = kHeader + bytes;
  if (h->size - needed >= 2 * kHeader) {  // the rest stays a free block
    Header* rest = at(address(h) + needed);
    rest->size = h->size - needed;
    rest->used = 0;
    h->size = needed;
  }
  return reinterpret_cast<void*>(payload);
}

}  // namespace

extern "C" {

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (!heap_begin) start();
  if (alignment < kHeader) alignment = kHeader;
  if ((alignment & (alignment - 1)) != 0 || size > 0x7fffffffu) return nullptr;
  const u32 bytes = (static_cast<u32>(size) + 15) & ~15u;
  const u32 align = static_cast<u32>(alignment);
  Header* last_free = nullptr;  // a free block that ends at the top
  for (Header* h = heap_begin; h != heap_top; h = next(h)) {
    if (h->used) continue;
    while (next(h) != heap_top && !next(h)->used) h->size += next(h)->size;
    if (void* p = take(h, bytes, align)) return p;
    if (next(h) == heap_top) last_free = h;
  }
  // The top moves up: the free block below it grows, or a new one starts
  // there, big enough for the payload at its alignment.
  Header* h = last_free ? last_free : heap_top;
  const std::uintptr_t payload = (address(h) + kHeader + align - 1) & ~std::uintptr_t{align - 1};
  const std::uintptr_t end = payload + bytes;
  if (end > address(EndOfHeap()) || end < payload) return nullptr;
  h->size = static_cast<u32>(end - address(h));
  h->used = 0;
  heap_top = at(end);
  return take(h, bytes, align);
}

void* malloc(std::size_t size) { return aligned_alloc(16, size); }

void free(void* p) {
  if (!p) return;
  Header* h = at(address(p) - kHeader);
  h->used = 0;
}

}  // extern "C"
