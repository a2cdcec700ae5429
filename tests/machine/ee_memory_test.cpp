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

#include "machine/asset_slots/asset_slots.h"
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

bool ee_block(const void* p, std::size_t size) {
  return below_4gib(p, size) &&
         machine::ee_memory_writable(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)), size);
}

// Runs in a process where no machine was ever made (each test runs alone
// under ctest): the program's heap calls give EE memory from the start, on
// any thread, large blocks too; the host's own heap is not EE memory.
TEST(EeMemory, TheProgramsHeapGivesEeMemoryBeforeAnyMachine) {
  ASSERT_FALSE(machine::Machine::exists());
  constexpr std::size_t kLarge = 600 * 1024, kHuge = 8 << 20;
  const machine::EeHeapUse before = machine::ee_heap_use();
  EXPECT_GE(before.capacity, 64u << 20);
  void* large = std::aligned_alloc(128, kLarge);
  void* huge = std::aligned_alloc(16, kHuge);
  void* on_thread = nullptr;
  std::thread([&] { on_thread = std::aligned_alloc(64, kLarge); }).join();
  EXPECT_TRUE(ee_block(large, kLarge)) << large;
  EXPECT_TRUE(ee_block(huge, kHuge)) << huge;
  EXPECT_TRUE(ee_block(on_thread, kLarge)) << on_thread;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large) % 128, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(on_thread) % 64, 0u);
  EXPECT_EQ(machine::ee_heap_use().blocks, before.blocks + 3);
  // The host's own blocks are not EE memory, and go on to the host's free.
  void* host_block = std::malloc(64);
  EXPECT_FALSE(ee_block(host_block, 64)) << host_block;
  std::free(host_block);
  for (void* p : {large, huge, on_thread}) std::free(p);
  EXPECT_EQ(machine::ee_heap_use().blocks, before.blocks);
  EXPECT_EQ(machine::ee_heap_use().used, before.used);
}

// First fit by address: a freed block is taken again by the next block it
// holds, and freed neighbours join into one that a larger block fits,
// whichever of the two is freed first.
TEST(EeMemory, FreedHeapBlocksAreReusedAndJoined) {
  void* a = machine::ee_allocate(16, 4096);
  void* b = machine::ee_allocate(16, 4096);
  void* c = machine::ee_allocate(16, 4096);
  ASSERT_TRUE(a && b && c);
  std::free(b);
  void* small = machine::ee_allocate(16, 1000);
  EXPECT_EQ(small, b);
  std::free(small);
  std::free(a);
  void* joined = machine::ee_allocate(16, 8000);
  EXPECT_EQ(joined, a) << "a joined with the free b above it";
  std::free(joined);
  // Freed in address order: b joins the free a below it.
  a = machine::ee_allocate(16, 4096);
  b = machine::ee_allocate(16, 4096);
  ASSERT_TRUE(a && b);
  std::free(a);
  std::free(b);
  joined = machine::ee_allocate(16, 8000);
  EXPECT_EQ(joined, a) << "b joined with the free a below it";
  std::free(joined);
  std::free(c);
  EXPECT_EQ(machine::ee_allocate(16, machine::ee_heap_use().capacity + 1), nullptr) << "larger than the heap";
  EXPECT_EQ(machine::ee_allocate(3, 16), nullptr) << "an alignment that is no power of two";
}

TEST(EeMemory, ValidityFollowsTheRegionsTheMachineKnows) {
  machine::Machine m;  // maps the low EE memory
  ForeignPage unreadable(PROT_NONE), readable(PROT_READ | PROT_WRITE);
  ASSERT_NE(unreadable.p, MAP_FAILED);
  ASSERT_NE(readable.p, MAP_FAILED);
  std::unique_ptr<std::uint8_t, decltype(&std::free)> block(static_cast<std::uint8_t*>(std::aligned_alloc(16, 4096)),
                                                             std::free);
  // The host's own heap, which may lie below 4 GiB too.
  std::unique_ptr<std::uint8_t, decltype(&std::free)> host_block(static_cast<std::uint8_t*>(std::malloc(4096)),
                                                                 std::free);
  const auto host_at = reinterpret_cast<std::uintptr_t>(host_block.get());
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
      {"a block of the host's own heap", below_4gib(host_block.get(), 4096) ? static_cast<std::uint32_t>(host_at) : 0,
       4096, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(machine::ee_memory_valid(c.addr, c.size), c.valid) << c.what;
    EXPECT_EQ(machine::ee_memory_writable(c.addr, c.size), c.writable) << c.what;
  }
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

// A loader copy the heap has no room for is refused, the built-in asset
// kept; once there is room it is placed, in EE memory.
TEST(EeMemory, AnAssetCopyTheHeapHasNoRoomForIsRefused) {
  constexpr std::size_t kCopy = 16 << 20;
  std::vector<void*> filler;
  for (std::size_t size = 64 << 20; size >= 4096; size /= 2)
    while (void* p = machine::ee_allocate(16, size)) filler.push_back(p);
  AssetSlot& flash = *asset_slot("flash");
  const unsigned char* before = *flash.data;
  EXPECT_FALSE(asset_replace(flash, std::vector<std::uint8_t>(kCopy, 0x5a)));
  EXPECT_EQ(*flash.data, before);
  for (void* p : filler) std::free(p);
  ASSERT_TRUE(asset_replace(flash, std::vector<std::uint8_t>(kCopy, 0x5a)));
  EXPECT_TRUE(ee_block(*flash.data, kCopy));
  asset_restore_all();
}

}  // namespace
