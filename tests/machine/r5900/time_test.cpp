// The EE core's time: COP0 Count counts the cycles the R5900 takes (its
// latencies for multiply, divide, the FPU and VU0, the bus for uncached and
// register accesses), the host's deadline comes between two instructions
// at its cycle, and a polling loop waits for it without running each pass
// while a loop that does anything else runs pass by pass.
#include <gtest/gtest.h>

#include "tests/machine/r5900/core_fixture.h"

namespace {

using namespace r5900_test;

class CoreTime : public CoreTest {
 protected:
  // A deadline `at` cycles from now where `event` happens; none after it.
  void deadline_at(std::uint64_t at, std::function<void()> event) {
    host.on_deadline = [this, event] {
      event();
      host.on_deadline = nullptr;
    };
    core.set_deadline(at);
  }
  std::uint32_t word(std::uint32_t addr) {
    std::uint32_t w;
    std::memcpy(&w, ram.data() + addr, 4);
    return w;
  }
  void set_word(std::uint32_t addr, std::uint32_t w) { std::memcpy(ram.data() + addr, &w, 4); }
};

TEST_F(CoreTime, CountCountsTheCyclesOfEachInstruction) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    std::uint32_t cycles;
  } cases[] = {
      {"nop", {0x00000000}, 1},
      {"mult: its latency", {0x00850018}, 4},                            // mult $a0, $a1
      {"div: its latency", {0x0085001a}, 37},                            // div $zero, $a0, $a1
      {"add.s", {0x46020800}, 4},                                        // add.s $f0, $f1, $f2
      {"div.s", {0x46020803}, 8},                                        // div.s $f0, $f1, $f2
      {"vadd", {0x4be31068}, 4},                                         // vadd.xyzw $vf1, $vf2, $vf3
      {"vdiv", {0x4a020bbc}, 7},                                         // vdiv $Q, $vf1x, $vf2x
      // The rest of the latencies as the EE core's manual gives them.
      {"multu", {0x00850019}, 4},                                        // multu $a0, $a1
      {"madd, the pipeline's multiply-add", {0x70850000}, 4},            // madd $a0, $a1
      {"mult1, on the second pipeline", {0x70850018}, 4},                // mult1 $a0, $a1
      {"divu", {0x0085001b}, 37},                                        // divu $zero, $a0, $a1
      {"div1, on the second pipeline", {0x7085001a}, 37},                // div1 $zero, $a0, $a1
      {"sqrt.s", {0x46020004}, 8},                                       // sqrt.s $f0, $f2
      {"rsqrt.s", {0x46020816}, 14},                                     // rsqrt.s $f0, $f1, $f2
      {"vsqrt", {0x4a0203bd}, 7},                                        // vsqrt $Q, $vf2x
      {"vrsqrt", {0x4a020bbe}, 13},                                      // vrsqrt $Q, $vf1x, $vf2x
      {"an uncached load waits for the bus", {0x3c062000, 0x8cc30100}, 1 + 1 + 40},  // lui $a2, 0x2000; lw $v1, 0x100($a2)
      {"so does a register", {0x3c061000, 0x8cc30000}, 1 + 1 + 40},    // lui $a2, 0x1000; lw $v1, 0($a2)
      {"a kernel call", {0x0000000c}, 200},                              // syscall
      // b 1f; nop; nop; 1: the branch and its delay slot, not what it skips.
      {"a branch", {0x10000002, 0x00000000, 0x00000000}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> code = {0x40084800};  // mfc0 $t0, $9
    code.insert(code.end(), c.code.begin(), c.code.end());
    code.insert(code.end(), {0x40094800, 0x01281023});  // mfc0 $t1, $9; subu $v0, $t1, $t0
    run(code);
    EXPECT_EQ(gpr(r::v0), c.cycles + 1u) << c.what;  // the second mfc0 counts too
  }
}

// The core keeps code in pages of 4 KiB: an instruction costs its cycles
// also as the first of a page, reached by running on from the page before
// or as the delay slot of a branch at the end of it.
TEST_F(CoreTime, AnInstructionCostsItsCyclesAcrossAPageBoundary) {
  struct Case {
    const char* what;
    std::uint32_t at;
    std::vector<std::uint32_t> code;
  } cases[] = {
      // mfc0 $t0, $9; nop | div $zero, $a0, $a1; mfc0 $t1, $9; ...
      {"run on into the next page", 0x1ff8, {0x40084800, 0x00000000, 0x0085001a, 0x40094800}},
      // mfc0 $t0, $9; b 1f | div $zero, $a0, $a1 (its slot); 1: mfc0 $t1, $9; ...
      {"a delay slot on the next page", 0x2ff8, {0x40084800, 0x10000001, 0x0085001a, 0x40094800}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> code = c.code;
    code.insert(code.end(), {0x01281023, 0x03e00008, 0x00000000});  // subu $v0, $t1, $t0; jr $ra; nop
    place(c.at, code);
    gpr(r::ra) = machine::r5900::Core::kReturnAddress;
    core.run(c.at);
    // The nop or the branch, the division's latency, the second mfc0.
    EXPECT_EQ(gpr(r::v0), 1u + 37u + 1u) << c.what;
  }
}

TEST_F(CoreTime, TheDeadlineComesBetweenInstructionsAtItsCycle) {
  // 1: addiu $t0, $t0, 1; bne $t0, $t1, 1b; nop: a pass of three cycles
  // from cycle 0. The first boundary at or past cycle 50 is the top of
  // the pass from cycle 51, never the delay slot.
  gpr(r::t1) = 100;
  std::uint32_t pc = 0;
  std::uint64_t t0 = 0, at = 0;
  deadline_at(50, [&] {
    pc = core.state().pc;
    t0 = gpr(r::t0);
    at = core.cycles();
  });
  run({0x25080001, 0x1509fffe, 0x00000000});
  EXPECT_EQ(at, 51u);
  EXPECT_EQ(pc, kCode);
  EXPECT_EQ(t0, 17u);
  EXPECT_EQ(gpr(r::t0), 100u);
}

TEST_F(CoreTime, APollingLoopWaitsForTheDeadlineWithItsCyclesCounted) {
  // 1: lw $t1, 0x100($zero); beqz $t1, 1b; nop; then li $t2, 7. The event
  // at the deadline writes the word.
  std::uint64_t at = 0, executed = 0;
  deadline_at(1'000'000, [&] {
    set_word(0x100, 1);
    at = core.cycles();
    executed = core.executed();
  });
  run({0x8c090100, 0x1120fffe, 0x00000000, 0x240a0007});
  EXPECT_EQ(gpr(r::t2), 7u);
  EXPECT_GE(at, 1'000'000u);
  EXPECT_LT(at, 1'000'000u + 3);  // within a pass
  // Every instruction costs a cycle: the passes waited are counted as run.
  EXPECT_EQ(executed, at);
}

TEST_F(CoreTime, LoopsThatDoMoreThanPollRunEachPass) {
  // 1: addiu $t2, $t2, 1; lw $t1, 0x100($zero); beqz $t1, 1b; nop: the
  // count of passes is the program's to see. A pass takes four cycles.
  deadline_at(40'000, [&] { set_word(0x100, 1); });
  run({0x254a0001, 0x8c090100, 0x1120fffd, 0x00000000});
  EXPECT_EQ(gpr(r::t2), 10'001u);

  // lui $a2, 0x1000; 1: lw $t1, 0($a2); beqz $t1, 1b; nop: a register may
  // change at any read, and each read reaches the host.
  host.events.clear();
  deadline_at(core.cycles() + 4'300, [&] { host.io_value = 1; });
  run({0x3c061000, 0x8cc90000, 0x1120fffe, 0x00000000});
  EXPECT_GE(host.events.size(), 100u);
}

TEST_F(CoreTime, ALoopRewrittenByTheProgramIsLookedAtAgain) {
  // At 0x2000: 1: lw $t1, 0x100($zero); beqz $t1, 1b; nop; jr $ra; nop
  place(0x2000, {0x8c090100, 0x1120fffe, 0x00000000, 0x03e00008, 0x00000000});
  auto run_loop = [&] {
    gpr(r::ra) = machine::r5900::Core::kReturnAddress;
    core.run(0x2000);
  };
  deadline_at(1'000, [&] { set_word(0x100, 1); });
  run_loop();
  // The program stores addiu $t2, $t2, 1 into the delay slot, from a page
  // of its own (the loop's page stays decoded: only the store tells the
  // core): lui $t3, 0x254a; ori $t3, $t3, 1; sw $t3, 0x2008($zero).
  set_word(0x100, 0);
  const std::uint32_t store[] = {0x3c0b254a, 0x356b0001, 0xac0b2008, 0x03e00008, 0};
  std::memcpy(ram.data() + 0x5000, store, sizeof store);
  gpr(r::ra) = machine::r5900::Core::kReturnAddress;
  core.run(0x5000);
  ASSERT_EQ(word(0x2008), 0x254a0001u);
  gpr(r::t2) = 0;
  deadline_at(core.cycles() + 3'000, [&] { set_word(0x100, 1); });
  run_loop();
  EXPECT_EQ(gpr(r::t2), 1'001u);
}

}  // namespace
