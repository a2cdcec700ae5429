// A console executable's syscalls reach the machine's kernel through the
// dispatch built from kernel/services.def: each argument decoded from its
// register by the list's kinds, as the bus trace of the calls shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/elf_runner/elf_runner.h"
#include "machine/hex.h"
#include "machine/machine.h"

namespace {

constexpr std::uint32_t kEntry = 0x00100000, kText = 0x00100800, kParam = 0x00100900, kResults = 0x00100a00;
constexpr int kResultWords = 8;

// The kernel calls a hand-written program makes, as the bus trace names
// them, the message it stops with, and the words it stored at kResults.
struct ProgramRun {
  std::vector<std::string> calls;
  std::string message;
  std::vector<std::uint32_t> results;
};

ProgramRun run(const std::vector<std::uint32_t>& code) {
  machine::EeRam ram;
  std::memcpy(ram.data() + kEntry, code.data(), code.size() * 4);
  std::strcpy(reinterpret_cast<char*>(ram.data()) + kText, "done");
  const SemaParam param = {0, 1};
  std::memcpy(ram.data() + kParam, &param, sizeof param);
  machine::ElfImage image;
  image.entry = kEntry;
  image.segments.push_back({kEntry, 0, 0x1000, 0x1000, true});
  machine::Machine m({.frame_limit = 2, .gs_thread = false, .ee_memory = &ram});
  machine::ElfRunner program(m, ram, image);
  m.bus().trace(0, 0, true);
  ProgramRun r;
  r.message = program.boot().message;
  for (const machine::BusAccess& a : m.bus().traced())
    if (!a.call.empty()) r.calls.push_back(a.call);
  r.results.resize(kResultWords);
  std::memcpy(r.results.data(), ram.data() + kResults, kResultWords * 4);
  return r;
}

// The instructions the program is written in.
enum Reg : std::uint32_t { zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, t1 = 9 };
std::uint32_t li(Reg r, std::int16_t v) { return 0x24000000 | r << 16 | static_cast<std::uint16_t>(v); }
std::uint32_t lui(Reg r, std::uint16_t v) { return 0x3c000000 | r << 16 | v; }
std::uint32_t ori(Reg r, std::uint16_t v) { return 0x34000000 | r << 21 | r << 16 | v; }
std::uint32_t move(Reg to, Reg from) { return 0x00000021 | from << 21 | to << 11; }
std::uint32_t sw(Reg r, std::uint16_t offset, Reg base) { return 0xac000000 | base << 21 | r << 16 | offset; }
constexpr std::uint32_t kSyscall = 0x0000000c, kBreak1 = 0x0000004d;

TEST(ConsoleSyscalls, EachArgumentIsDecodedAsTheServicesListSays) {
  const ProgramRun r = run({
      // SetGsCrt(1, 3, 0): s16 arguments, the register's upper half dropped.
      li(a0, 1), lui(a1, 1), ori(a1, 3), li(a2, 0), li(v1, 0x02), kSyscall,
      // iGsPutIMR: a u64 from $a0 (low word) and $a1 (high word).
      lui(a0, 0x8000), ori(a0, 0xff00), li(a1, 1), li(v1, -0x71), kSyscall,
      // CreateSema with its parameter block in RAM; its id in $v0 ...
      lui(a0, kParam >> 16), ori(a0, kParam & 0xffff), li(v1, 0x40), kSyscall,
      // ... signalled by id, through a negative number too.
      move(a0, v0), li(v1, 0x42), kSyscall, li(v1, -0x43), kSyscall,
      lui(a0, kText >> 16), ori(a0, kText & 0xffff), kBreak1});
  const std::vector<std::string> expected = {"SetGsCrt(1, 3, 0)", "iGsPutIMR(" + machine::hex(0x18000ff00ull) + ")",
                                             "CreateSema()", "SignalSema(2)", "iSignalSema(2)"};
  EXPECT_EQ(r.calls, expected) << r.message;
  EXPECT_NE(r.message.find("program stopped: done (break 1)"), std::string::npos) << r.message;
}

// The enable and disable calls answer 1 when they changed the cause's
// state and 0 when it already was so; the INTC and DMAC forms alike.
TEST(ConsoleSyscalls, EnableAndDisableAnswerWhetherTheyChangedTheState) {
  std::vector<std::uint32_t> code = {lui(t1, kResults >> 16), ori(t1, kResults & 0xffff)};
  struct Call {
    std::int16_t cause, number;
  };
  const Call calls[kResultWords] = {{2, 0x14}, {2, 0x14}, {2, 0x15}, {2, 0x15},   // _EnableIntc, _DisableIntc
                                    {5, 0x16}, {5, 0x16}, {5, 0x17}, {5, 0x17}};  // _EnableDmac, _DisableDmac
  for (int i = 0; i < kResultWords; ++i)
    code.insert(code.end(), {li(a0, calls[i].cause), li(v1, calls[i].number), kSyscall,
                             sw(v0, static_cast<std::uint16_t>(4 * i), t1)});
  code.insert(code.end(), {lui(a0, kText >> 16), ori(a0, kText & 0xffff), kBreak1});
  const ProgramRun r = run(code);
  ASSERT_NE(r.message.find("program stopped: done (break 1)"), std::string::npos) << r.message;
  EXPECT_EQ(r.results, (std::vector<std::uint32_t>{1, 0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"_EnableIntc(2)", "_EnableIntc(2)", "_DisableIntc(2)", "_DisableIntc(2)",
                                               "_EnableDmac(5)", "_EnableDmac(5)", "_DisableDmac(5)",
                                               "_DisableDmac(5)"}));
}

// A number the list does not have stops the machine, naming it.
TEST(ConsoleSyscalls, ANumberOutsideTheListIsAFault) {
  const ProgramRun r = run({li(v1, 0x7f), kSyscall});
  EXPECT_NE(r.message.find("syscall 127 is not a service of this kernel"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("last kernel call: unknown (syscall 127"), std::string::npos) << r.message;
}

}  // namespace
