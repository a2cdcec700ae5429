#include "machine/ee/memory.h"
#include "machine/ee/memory_range.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

extern "C" char __data_start[];  // first byte of the program's writable data
extern "C" void __real_free(void* p);  // the host's own free (linked with --wrap=free)

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#endif
#ifdef CORVANE_ASAN
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define CORVANE_VALGRIND 1
#endif

namespace machine {

namespace {


// Where the program image lies, found once from the executable's program
// headers.
struct Layout {
  static constexpr int kMaxImage = 8;
  EeRange image[kMaxImage];  // loaded segments below 4 GiB, adjacent ones joined
  int image_count = 0;
  EeRange data;              // writable data and uninitialised data, to the page's end
};

Layout find_layout() {
  Layout l;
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

// The EE heap: one region reserved below 4 GiB when the process starts,
// from which every block the program allocates and every asset copy comes.
// The host's own allocator (or a memory checker's in its place) may put its
// blocks anywhere; this one keeps them at EE addresses and tells the
// checkers which bytes are a block's. Blocks are whole quadwords, placed
// first-fit by address, so a run places them the same way every time. The
// bookkeeping lives outside the region, where no program can overwrite it.
class EeHeap {
 public:
  EeHeap() {
    // Address space only: pages are taken when first written. A host that
    // cannot give this much below 4 GiB gets a smaller heap. A sanitizer
    // keeps its shadow from 2 GiB up, so addresses below that come first.
    for (std::uint64_t size = 512u << 20; size >= (64u << 20) && region_.end == 0; size /= 2)
      for (std::uint64_t at = 0x10000000; at + size <= kEeTop && region_.end == 0; at += 0x4000000) {
        void* hint = reinterpret_cast<void*>(static_cast<std::uintptr_t>(at));
        void* p = mmap(hint, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == hint)
          region_ = {at, at + size};
        else if (p != MAP_FAILED)
          munmap(p, static_cast<std::size_t>(size));  // a kernel that took the address as a hint only
      }
    // A host that takes the address as a hint only: anywhere below 4 GiB
    // will do (on a 32-bit host, anywhere at all).
    for (std::uint64_t size = 512u << 20; size >= (64u << 20) && region_.end == 0; size /= 2) {
      void* p = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) continue;
      const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
      if (at + size <= kEeTop)
        region_ = {at, at + size};
      else
        munmap(p, static_cast<std::size_t>(size));
    }
    if (region_.end == 0) return;
    free_[region_.begin] = region_.end - region_.begin;
    top_.store(region_.begin, std::memory_order_release);
    hide(region_.begin, region_.end - region_.begin);
  }

  bool holds(const void* p) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return at >= region_.begin && at < region_.end;
  }
  // The part of the region blocks have reached so far: EE memory, as the
  // brk area's end bounds a console heap.
  EeRange used_range() const { return {region_.begin, top_.load(std::memory_order_acquire)}; }

  void* allocate(std::size_t alignment, std::size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || size > region_.end - region_.begin) return nullptr;
    alignment = std::max<std::size_t>(alignment, 16);
    const std::uint64_t bytes = (std::max<std::uint64_t>(size, 1) + 15) / 16 * 16;
    const std::uint64_t taken = bytes + kRedZone;
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      const std::uint64_t begin = it->first, end = it->first + it->second;
      const std::uint64_t at = (begin + alignment - 1) & ~std::uint64_t{alignment - 1};
      if (at + taken > end) continue;
      free_.erase(it);
      if (at > begin) free_[begin] = at - begin;
      if (at + taken < end) free_[at + taken] = end - (at + taken);
      used_[at] = taken;
      if (at + taken > top_.load(std::memory_order_relaxed)) top_.store(at + taken, std::memory_order_release);
      allow(at, bytes);
      return reinterpret_cast<void*>(static_cast<std::uintptr_t>(at));
    }
    return nullptr;
  }

  void release(void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard lock(mutex_);
    auto used = used_.find(at);
    if (used == used_.end()) return;  // not a block's start: left alone, as the console's heap would not notice
    std::uint64_t begin = at, size = used->second;
    used_.erase(used);
    forbid(begin, size);
    auto next = free_.lower_bound(begin);
    if (next != free_.end() && begin + size == next->first) size += next->second, next = free_.erase(next);
    if (next != free_.begin()) {
      auto before = std::prev(next);
      if (before->first + before->second == begin) begin = before->first, size += before->second;
    }
    free_[begin] = size;
  }

  EeHeapUse use() {
    std::lock_guard lock(mutex_);
    EeHeapUse u{static_cast<std::size_t>(region_.end - region_.begin), 0, used_.size()};
    for (const auto& [at, size] : used_) u.used += static_cast<std::size_t>(size);
    return u;
  }

 private:
#ifdef CORVANE_ASAN
  // Bytes after each block that the checker watches, to catch a write past it.
  static constexpr std::uint64_t kRedZone = 32;
#else
  static constexpr std::uint64_t kRedZone = 0;
#endif
  // The checkers see only blocks as memory the program may touch.
  static void allow(std::uint64_t at, std::uint64_t size) {
    [[maybe_unused]] void* p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(at));
#ifdef CORVANE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
#ifdef CORVANE_VALGRIND
    VALGRIND_MALLOCLIKE_BLOCK(p, size, 0, 0);
#endif
    (void)size;
  }
  static void forbid(std::uint64_t at, std::uint64_t size) {
    [[maybe_unused]] void* p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(at));
#ifdef CORVANE_ASAN
    ASAN_POISON_MEMORY_REGION(p, size);
#endif
#ifdef CORVANE_VALGRIND
    VALGRIND_FREELIKE_BLOCK(p, 0);
#endif
    (void)size;
  }
  static void hide(std::uint64_t at, std::uint64_t size) {
    [[maybe_unused]] void* p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(at));
#ifdef CORVANE_ASAN
    ASAN_POISON_MEMORY_REGION(p, size);
#endif
#ifdef CORVANE_VALGRIND
    VALGRIND_MAKE_MEM_NOACCESS(p, size);
#endif
    (void)size;
  }

  EeRange region_;
  std::atomic<std::uint64_t> top_{0};
  std::mutex mutex_;
  std::map<std::uint64_t, std::uint64_t> free_;  // start -> bytes, by address
  std::map<std::uint64_t, std::uint64_t> used_;  // block start -> bytes taken
};

// Never destroyed: blocks may be freed by other objects' destructors at exit.
EeHeap& ee_heap() {
  static EeHeap& heap = *new EeHeap;
  return heap;
}

// The layout and the heap's region, taken before any library constructor
// runs (the dynamic loader runs an executable's pre-initialisers first), so
// that the region is chosen before anything else is mapped below 4 GiB.
void start_up(int, char**, char**) {
  layout();
  ee_heap();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const g_start_up)(int, char**, char**) = start_up;

}  // namespace

void* ee_allocate(std::size_t alignment, std::size_t size) { return ee_heap().allocate(alignment, size); }

void ee_free(void* p) {
  if (ee_heap().holds(p))
    ee_heap().release(p);
  else
    __real_free(p);
}

EeHeapUse ee_heap_use() { return ee_heap().use(); }

bool ee_memory_valid(std::uint32_t addr, std::size_t size) {
  if (!ee_range_possible(addr, size)) return false;
  if (size == 0) return true;
  const Layout& l = layout();
  for (int i = 0; i < l.image_count; ++i)
    if (l.image[i].holds(addr, size)) return true;
  if (ee_heap().used_range().holds(addr, size)) return true;
  return g_low_mapped.load(std::memory_order_acquire) && kLowEeRange.holds(addr, size);
}

bool ee_memory_writable(std::uint32_t addr, std::size_t size) {
  return layout().data.holds(addr, size) || ee_heap().used_range().holds(addr, size);
}

#ifdef CORVANE_ASAN
// The copy a memory checker does not watch: word by word through volatile
// reads, so that no call to its checked memcpy is made.
[[gnu::no_sanitize_address]] void ee_read(void* dest, std::uint32_t addr, std::size_t size) {
  const volatile std::uint8_t* from = ee_bytes(addr);
  auto* to = static_cast<std::uint8_t*>(dest);
  for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
}
#elif defined(CORVANE_VALGRIND)
// The hardware reads whole quadwords, past a block's last byte too; under
// valgrind that is not the program's access, and not reported.
void ee_read(void* dest, std::uint32_t addr, std::size_t size) {
  VALGRIND_DISABLE_ERROR_REPORTING;
  std::memcpy(dest, ee_bytes(addr), size);
  VALGRIND_ENABLE_ERROR_REPORTING;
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
