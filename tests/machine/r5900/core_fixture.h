// An EE core over its own RAM with a host that records what reaches it,
// for the instruction tests: code is placed at 0x1000 and run until it
// returns to the core's return address.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/r5900/core.h"
#include "machine/zeroed_memory.h"

namespace r5900_test {

// Registers by their o32 names; hi and lo name HI and LO.
namespace r {
enum : int { zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
             s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra, hi = 100, lo };
}

// A fault the core reported; thrown out of the run.
struct Fault {
  std::string report;
};

class RecordingHost : public machine::EeCorePort, public machine::FaultReporter {
 public:
  std::vector<std::string> events;
  std::uint64_t io_value = 0;

  std::uint64_t io_read(std::uint32_t addr, int width) override {
    note("read" + std::to_string(width * 8) + " " + hex(addr));
    return io_value;
  }
  void io_write(std::uint32_t addr, std::uint64_t value, int width) override {
    note("write" + std::to_string(width * 8) + " " + hex(addr) + " = " + hex(value));
  }
  bool io_mapped(std::uint32_t addr) const override { return addr >> 24 == 0x10 || addr >> 24 == 0x12 || addr >> 24 == 0x1f; }
  void syscall() override { note("syscall"); }
  void enable_interrupts() override { note("ei"); }
  void disable_interrupts() override { note("di"); }
  void sync(bool p) override { note(p ? "sync.p" : "sync"); }
  // A deadline reached: what the test does there, then the next one.
  void deadline() override {
    if (on_deadline) on_deadline();
    core->set_deadline(next_deadline);
  }
  std::uint32_t status() override {
    note("status");
    return 0x10000;
  }
  void writeback_line(std::uint32_t addr) override { note("write back " + hex(addr)); }
  std::uint32_t vu0_fbrst() override { return fbrst; }
  void vu0_set_fbrst(std::uint32_t value) override { fbrst = value; }
  void vu0_r_init(std::uint32_t bits) override { r = 0x3f800000 | (bits & 0x7fffff); }
  std::uint32_t vu0_r_next() override { return ++r; }
  std::uint32_t vu0_r_read() override { return r; }

  std::uint32_t fbrst = 0, r = 0x3f800000;
  // The core whose deadlines reach this host, and the one set at each.
  machine::r5900::Core* core = nullptr;
  std::uint64_t next_deadline = ~std::uint64_t{0} >> 1;
  std::function<void()> on_deadline;

 private:
  void stop_on_fault(const std::string& report) override { throw Fault{report}; }
  void note(const std::string& e) { events.push_back(e); }
  static std::string hex(std::uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
  }
};

class CoreTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kCode = 0x1000;
  machine::ZeroedMemory<std::uint8_t> ram{machine::r5900::Core::kRamSize};
  RecordingHost host;
  machine::r5900::Core core{ram.data(), host, host};

  CoreTest() { host.core = &core; }

  // Writes code behind the core's back, so it forgets what it decoded.
  void place(std::uint32_t addr, const std::vector<std::uint32_t>& words) {
    std::memcpy(ram.data() + addr, words.data(), words.size() * 4);
    core.forget_code();
  }
  // Places the code at kCode followed by jr $ra; nop, and runs it.
  void run(std::vector<std::uint32_t> code) {
    code.push_back(0x03e00008);
    code.push_back(0);
    place(kCode, code);
    core.state().gpr[r::ra][0] = machine::r5900::Core::kReturnAddress;
    core.run(kCode);
  }
  std::uint64_t& gpr(int reg, int half = 0) { return core.state().gpr[reg][half]; }
};

}  // namespace r5900_test
