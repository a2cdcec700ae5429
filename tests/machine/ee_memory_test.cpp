// EE memory on the host: heap blocks the program and the loader hand out
// have 32-bit EE addresses from the process's start, and the hardware
// reads and writes only the regions the machine knows as EE memory.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine/loader/asset_slots.h"
#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "kernel/registers.h"
#include "machine/ee/memory.h"
#include "machine/machine.h"

namespace {

constexpr std::uint64_t kFourGiB = 1ull << 32;

bool below_4gib(const void* p, std::size_t size) { return reinterpret_cast<std::uintptr_t>(p) + size <= kFourGiB; }

// A page below 4 GiB that the host mapped but the machine never gave out.
// MAP_32BIT is x86-64's; elsewhere addresses below 4 GiB are offered as
// hints until the host takes one.
void* map_low_page(int protection) {
#ifdef MAP_32BIT
  return mmap(nullptr, 4096, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
#else
  for (std::uint64_t hint = 0x40000000; hint < kFourGiB; hint += 0x1000000) {
    void* p = mmap(reinterpret_cast<void*>(static_cast<std::uintptr_t>(hint)), 4096, protection,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || below_4gib(p, 4096)) return p;
    munmap(p, 4096);
  }
  return MAP_FAILED;
#endif
}

struct ForeignPage {
  explicit ForeignPage(int protection) : p(map_low_page(protection)) {}
  ~ForeignPage() { munmap(p, 4096); }
  std::uint32_t addr() const { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
  void* p;
};

EE_BSS std::uint8_t program_data[256];
const std::uint8_t program_constants[256] = {1};

// Runs in a process where no machine was ever made (each test runs alone
// under ctest): large blocks and blocks of a thread started before any
// machine must still come from the low heap.
TEST(EeMemory, HeapBlocksHaveEeAddressesBeforeAnyMachine) {
  ASSERT_FALSE(machine::Machine::exists());
  constexpr std::size_t kLarge = 600 * 1024, kHuge = 8 << 20;
  void* large = std::malloc(kLarge);
  void* aligned = std::aligned_alloc(128, kLarge);
  auto huge = std::make_unique<char[]>(kHuge);
  EXPECT_TRUE(below_4gib(large, kLarge)) << large;
  EXPECT_TRUE(below_4gib(aligned, kLarge)) << aligned;
  EXPECT_TRUE(below_4gib(huge.get(), kHuge)) << static_cast<void*>(huge.get());
  void *small_on_thread = nullptr, *large_on_thread = nullptr;
  std::thread([&] {
    small_on_thread = std::malloc(64);
    large_on_thread = std::malloc(kLarge);
  }).join();
  EXPECT_TRUE(below_4gib(small_on_thread, 64)) << small_on_thread;
  EXPECT_TRUE(below_4gib(large_on_thread, kLarge)) << large_on_thread;
  for (void* p : {large, aligned, small_on_thread, large_on_thread}) std::free(p);
}

TEST(EeMemory, ValidityFollowsTheRegionsTheMachineKnows) {
  machine::Machine m;  // maps the low EE memory
  ForeignPage unreadable(PROT_NONE), readable(PROT_READ | PROT_WRITE);
  ASSERT_NE(unreadable.p, MAP_FAILED);
  ASSERT_NE(readable.p, MAP_FAILED);
  std::unique_ptr<std::uint8_t, decltype(&std::free)> block(static_cast<std::uint8_t*>(std::malloc(4096)), std::free);
  const std::uint32_t heap = ee_addr(block.get()), data = ee_addr(program_data),
                      constants = ee_addr(program_constants);
  struct Case {
    const char* what;
    std::uint32_t addr;
    std::size_t size;
    bool valid, writable;
  };
  const Case cases[] = {
      {"a heap block", heap, 4096, true, true},
      {"program data", data, sizeof program_data, true, true},
      {"program constants", constants, sizeof program_constants, true, false},
      {"program code", ee_addr(reinterpret_cast<const void*>(&below_4gib)), 16, true, false},
      {"low EE memory", machine::kLowEeBase, machine::kLowEeSize, true, false},
      {"past low EE memory", machine::kLowEeBase, machine::kLowEeSize + 1, false, false},
      {"a mapped page nobody may read", unreadable.addr(), 16, false, false},
      {"a readable page the machine never gave out", readable.addr(), 16, false, false},
      {"the first 64 KiB", 0x100, 16, false, false},
      {"a range that wraps past 4 GiB", 0xfffffff0u, 32, false, false},
      {"nothing at a heap address", heap, 0, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(machine::ee_memory_valid(c.addr, c.size), c.valid) << c.what;
    EXPECT_EQ(machine::ee_memory_writable(c.addr, c.size), c.writable) << c.what;
  }
  // The heap ends where the brk area ends now.
  const auto end = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(sbrk(0)));
  EXPECT_TRUE(machine::ee_memory_valid(end - 16, 16));
  EXPECT_FALSE(machine::ee_memory_valid(end - 16, 17));
}

// The hardware reading a page the host mapped but nobody may read: a stop
// with a message, never a crash of the host.
TEST(EeMemory, HardwareReadingAnUnreadablePageStopsTheMachine) {
  ForeignPage page(PROT_NONE);
  ASSERT_NE(page.p, MAP_FAILED);
  const std::uint32_t addr = page.addr();
  struct Case {
    const char* what;
    std::function<void()> program;
    const char* message;
  };
  const Case cases[] = {
      {"DMA channel 2",
       [addr] {
         hw_write32(D_CTRL, 1);
         FlushCache(0);
         hw_write32(D2_QWC, 1);
         hw_write32(D2_MADR, addr);
         hw_write32(D2_CHCR, CHCR_DIR | CHCR_STR);
         while (hw_read32(D2_CHCR) & CHCR_STR) ee_spin_hint();
       },
       "DMA channel 2 reads 1 quadwords at"},
      {"SIF DMA to the IOP",
       [addr] {
         const SifDmaTransfer t = {addr, 0x100000, 64, 0};
         SifSetDma(&t, 1);
         ee_sync();
       },
       "SIF DMA reads 64 bytes at"},
  };
  for (const Case& c : cases) {
    machine::Machine m;
    machine::RunResult r = m.run(c.program);
    EXPECT_EQ(r.kind, machine::StopKind::fault) << c.what;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
    EXPECT_NE(r.message.find("outside EE memory"), std::string::npos) << c.what << ": " << r.message;
  }
}

// With the brk area unable to grow, the host's allocator falls back to
// mapping blocks outside it (above 4 GiB on a 64-bit host, anywhere on a
// 32-bit one): a loader copy is then refused, never placed where the
// machine does not take it for EE memory.
TEST(EeMemory, AssetCopyIsRefusedWhenTheHeapCannotStayLow) {
  EXPECT_EXIT(
      {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto top = (reinterpret_cast<std::uintptr_t>(sbrk(0)) + page - 1) & ~(page - 1);
        void* wall = mmap(reinterpret_cast<void*>(top), page, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // qemu keeps a 32-bit guest's brk area mapped ahead and takes the
        // address as a mere hint: the heap then grows on, and a copy may be
        // placed, but only where the machine takes it for EE memory.
        const bool walled = wall == reinterpret_cast<void*>(top);
        if (!walled && wall != MAP_FAILED) munmap(wall, page);
        AssetSlot& flash = *asset_slot("flash");
        const unsigned char* before = *flash.data;
        const bool placed = asset_replace(flash, std::vector<std::uint8_t>(16 << 20, 0x5a));
        if (placed && walled) std::_Exit(below_4gib(*flash.data, 16 << 20) ? 4 : 1);
        if (placed) {
          const auto at = reinterpret_cast<std::uintptr_t>(*flash.data);
          std::_Exit(at < (1ull << 32) && machine::ee_memory_valid(static_cast<std::uint32_t>(at), 16 << 20) ? 0 : 5);
        }
        std::_Exit(*flash.data == before && machine::ee_allocate(16, 16 << 20) == nullptr ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
