// Runs arbitrary instruction words on the EE core: the input, up to a page
// of little-endian words, is the code at the user base of RAM, followed by a page of
// break instructions. The registers start as pointers into a data page and
// small numbers, so that loads, stores and jumps reach RAM as often as they
// miss it. Kernel calls, register accesses and safe points are stubs; a
// syscall with $v1 = 0x10 runs the code at $a0 as an interrupt handler
// would be run, nested calls included. The core keeps only a few pages
// decoded, so that dropping pages while code runs from them is exercised
// too. A run ends at a fault, a return, or after 5000 instructions; the
// fuzzer looks for crashes and undefined behaviour. One core serves every
// run, its decoded code forgotten in between.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/memory_map.h"
#include "machine/r5900/core.h"

namespace {

using machine::r5900::Core;

constexpr std::uint32_t kCode = EE_USER_BASE, kData = kCode + 0x2000;

struct Stop {};

class StubHost : public machine::EeCorePort, public machine::FaultReporter {
 public:
  Core* core = nullptr;
  int depth = 0;

  std::uint64_t io_read(std::uint32_t addr, int) override { return addr * 0x9e3779b97f4a7c15ull; }
  void io_write(std::uint32_t, std::uint64_t, int) override {}
  bool io_mapped(std::uint32_t addr) const override { return addr >> 24 == 0x10 || addr >> 24 == 0x12; }
  void syscall() override {
    auto& s = core->state();
    if (s.r32(machine::r5900::kV1) == 0x10 && depth < 3) {
      ++depth;
      s.gpr[machine::r5900::kV0][0] = core->call(s.r32(machine::r5900::kA0), 7);
      --depth;
    }
  }
  void enable_interrupts() override {}
  void disable_interrupts() override {}
  void sync(bool) override {}
  // No events come: a program that waits for one (a polling loop counted
  // up to the deadline) has nothing more to do.
  void deadline() override { throw Stop{}; }
  std::uint32_t status() override { return 0x10000; }
  void writeback_line(std::uint32_t addr) override {
    if (addr % 64 != 0) std::abort();  // the core hands over line addresses
  }
  std::uint32_t vu0_fbrst() override { return fbrst_; }
  void vu0_set_fbrst(std::uint32_t value) override { fbrst_ = value; }
  void vu0_r_init(std::uint32_t bits) override { r_ = 0x3f800000 | (bits & 0x7fffff); }
  std::uint32_t vu0_r_next() override { return r_ = 0x3f800000 | ((r_ * 1103515245u + 12345u) & 0x7fffff); }
  std::uint32_t vu0_r_read() override { return r_; }
  void instruction_limit_reached() override { throw Stop{}; }

 private:
  void stop_on_fault(const std::string& report) override {
    if (report.empty()) std::abort();
    throw Stop{};
  }
  std::uint32_t fbrst_ = 0, r_ = 0x3f800000;
};

// The RAM, mapped once; after each run the pages it touched are handed
// back, so the next run finds zeros again at the cost of what was written.
std::uint8_t* ram() {
  static auto* bytes = static_cast<std::uint8_t*>(
      mmap(nullptr, Core::kRamSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (bytes == MAP_FAILED) std::abort();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t* mem = ram();
  std::memcpy(mem + kCode, data, size < 4096 ? size : 4096);
  for (std::uint32_t a = kCode + 4096; a < kCode + 8192; a += 4) std::memcpy(mem + a, "\x0d\0\0\0", 4);  // break
  static StubHost host;
  static Core core(mem, host, host, 4);
  host = StubHost();
  host.core = &core;
  core.forget_code();
  std::memset(core.host_bytes(Core::kScratchBase, Core::kScratchSize), 0, Core::kScratchSize);
  core.set_code_start(kCode);
  core.set_instruction_limit(core.executed() + 5000);
  {
    auto& s = core.state();
    s = {};
    for (int r = 1; r < 32; ++r)
      s.gpr[r][0] = r % 3 == 0 ? static_cast<std::uint64_t>(r - 8) : machine::r5900::sx32(kData + 0x40u * static_cast<std::uint32_t>(r));
    s.gpr[machine::r5900::kSp][0] = 0x00180000;
    s.gpr[machine::r5900::kRa][0] = Core::kReturnAddress;
    try {
      core.run(kCode);
    } catch (const Stop&) {
    }
  }
  core.forget_code();
  madvise(mem, Core::kRamSize, MADV_DONTNEED);
  return 0;
}
