#include "machine/ee/memory.h"
#include "machine/ee/memory_range.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

extern "C" char __data_start[];  // first byte of the program's writable data

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#endif

namespace machine {

namespace {


// Where EE memory lies, found once from the executable's program headers.
// Only the heap's end moves; it is the brk area's current end.
struct Layout {
  static constexpr int kMaxImage = 8;
  EeRange image[kMaxImage];  // loaded segments below 4 GiB, adjacent ones joined
  int image_count = 0;
  EeRange data;              // writable data and uninitialised data, to the page's end
  std::uint64_t heap_begin = 0;
};

Layout find_layout() {
  Layout l;
  l.heap_begin = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const auto page = static_cast<std::uint64_t>(getauxval(AT_PAGESZ));
  const auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
  const auto count = getauxval(AT_PHNUM);
  std::uint64_t bias = 0;  // zero for the position-dependent executables we link
  for (std::size_t i = 0; i < count; ++i)
    if (phdr[i].p_type == PT_PHDR) bias = reinterpret_cast<std::uintptr_t>(phdr) - phdr[i].p_vaddr;
  const auto data_start = reinterpret_cast<std::uintptr_t>(__data_start);
  for (std::size_t i = 0; i < count; ++i) {
    if (phdr[i].p_type != PT_LOAD || phdr[i].p_memsz == 0) continue;
    const std::uint64_t begin = (bias + phdr[i].p_vaddr) & ~(page - 1);
    const std::uint64_t end = (bias + phdr[i].p_vaddr + phdr[i].p_memsz + page - 1) & ~(page - 1);
    if (end > kEeTop) continue;
    if ((phdr[i].p_flags & PF_W) && data_start >= begin && data_start < end) l.data = {data_start, end};
    if (l.image_count > 0 && begin <= l.image[l.image_count - 1].end)
      l.image[l.image_count - 1].end = end;
    else if (l.image_count < Layout::kMaxImage)
      l.image[l.image_count++] = {begin, end};
  }
  return l;
}

const Layout& layout() {
  static const Layout l = find_layout();
  return l;
}

std::atomic<bool> g_low_mapped{false};

EeRange heap() { return {layout().heap_begin, reinterpret_cast<std::uintptr_t>(sbrk(0))}; }

// The heap settings and the layout, from before the first allocation: the
// dynamic loader runs an executable's pre-initialisers ahead of every
// library's constructors, so no block the program or a loader copy gets can
// come from an mmap'd chunk or a thread's own arena, and the heap's start
// is the brk area's start.
void start_up(int, char**, char**) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_ARENA_MAX, 1);
  layout();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const g_start_up)(int, char**, char**) = start_up;

}  // namespace

void* ee_allocate(std::size_t alignment, std::size_t size) {
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
  // Only the brk area is EE memory. When it cannot grow, malloc maps a block
  // elsewhere: above 4 GiB on a 64-bit host, but anywhere below it on a
  // 32-bit one, where the address alone would pass.
  if (p && !(heap().holds(reinterpret_cast<std::uintptr_t>(p), rounded) &&
             reinterpret_cast<std::uintptr_t>(p) + rounded <= kEeTop)) {
    std::free(p);
    return nullptr;
  }
  return p;
}

bool ee_memory_valid(std::uint32_t addr, std::size_t size) {
  if (!ee_range_possible(addr, size)) return false;
  if (size == 0) return true;
  const Layout& l = layout();
  for (int i = 0; i < l.image_count; ++i)
    if (l.image[i].holds(addr, size)) return true;
  if (heap().holds(addr, size)) return true;
  return g_low_mapped.load(std::memory_order_acquire) && kLowEeRange.holds(addr, size);
}

bool ee_memory_writable(std::uint32_t addr, std::size_t size) {
  return layout().data.holds(addr, size) || heap().holds(addr, size);
}

#ifdef CORVANE_ASAN
// The copy a memory checker does not watch: word by word through volatile
// reads, so that no call to its checked memcpy is made.
[[gnu::no_sanitize_address]] void ee_read(void* dest, std::uint32_t addr, std::size_t size) {
  const volatile std::uint8_t* from = ee_bytes(addr);
  auto* to = static_cast<std::uint8_t*>(dest);
  for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
}
#else
void ee_read(void* dest, std::uint32_t addr, std::size_t size) { std::memcpy(dest, ee_bytes(addr), size); }
#endif

std::uint8_t* map_low_ee_memory() {
  static void* low = [] {
    void* p = mmap(reinterpret_cast<void*>(std::uintptr_t{kLowEeBase}), kLowEeSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != reinterpret_cast<void*>(std::uintptr_t{kLowEeBase})) return static_cast<void*>(nullptr);
    g_low_mapped.store(true, std::memory_order_release);
    return p;
  }();
  if (low) std::memset(low, 0, kLowEeSize);
  return static_cast<std::uint8_t*>(low);
}

}  // namespace machine
