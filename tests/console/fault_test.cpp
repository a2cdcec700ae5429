// A fault in the running executable stops the machine with what happened,
// the pc, the instruction there disassembled, the registers and the last
// kernel call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/console/ee_program.h"
#include "machine/console/ee_ram.h"
#include "machine/machine.h"

namespace {

// Runs code placed at 0x00100000 (the entry) and returns the stop message.
std::string run(const std::vector<std::uint32_t>& code, const char* text = "") {
  machine::EeRam ram;
  std::memcpy(ram.data() + 0x00100000, code.data(), code.size() * 4);
  std::strcpy(reinterpret_cast<char*>(ram.data()) + 0x00100800, text);
  machine::ElfImage image;
  image.entry = 0x00100000;
  image.segments.push_back({0x00100000, 0, 0x1000, 0x1000, true});
  machine::Machine m({.frame_limit = 2, .gs_thread = false, .ee_memory = &ram});
  machine::EeProgram program(m, ram, image);
  const machine::RunResult r = program.boot();
  EXPECT_EQ(r.kind, machine::StopKind::fault) << r.message;
  return r.message;
}

// li $v1, 0x2f; syscall (GetThreadId, which answers 1 in $v0); then the
// instructions of the case.
std::vector<std::uint32_t> after_a_call(std::vector<std::uint32_t> words) {
  words.insert(words.begin(), {0x2403002f, 0x0000000c});
  return words;
}

TEST(ConsoleFault, StopsWithPcInstructionRegistersAndLastCall) {
  const std::string report = run(after_a_call({0x8c080001}));  // lw $t0, 1($zero)
  EXPECT_NE(report.find("misaligned 32-bit load from 0x00000001 at pc 0x00100008: 8c080001  lw $t0, 1($zero)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\n  zero 00000000  at   00000000  v0   00000001  v1   0000002f\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  sp   00070000"), std::string::npos) << report;
  EXPECT_NE(report.find("last kernel call: GetThreadId (syscall 47, $a0 0x400"), std::string::npos) << report;
}

// An error the board or a chip finds names where the program stood too.
TEST(ConsoleFault, AChipsFaultNamesWhereTheProgramStood) {
  // lui $t1, 0x1001; sw $zero, -0x1f90($t1): a DMA controller register
  // that does not exist.
  const std::string report = run(after_a_call({0x3c091001, 0xad20e070}));
  EXPECT_NE(report.find("write to unknown DMA controller register 0x1000e070"), std::string::npos) << report;
  EXPECT_NE(report.find("the program stood at pc 0x0010000c: ad20e070  sw $zero, -8080($t1)"), std::string::npos)
      << report;
  EXPECT_NE(report.find("  t1   10010000"), std::string::npos) << report;
  EXPECT_NE(report.find("last kernel call: GetThreadId"), std::string::npos) << report;
}

TEST(ConsoleFault, EachKindOfFaultIsNamed) {
  struct Case {
    std::vector<std::uint32_t> code;
    const char* says;
  } cases[] = {
      {{0xec000000}, "an instruction this core does not know at pc 0x00100008: ec000000  (unknown)"},
      {{0x0000000d}, "break at pc 0x00100008: 0000000d  break 0x0"},
      // lui $t1, 0x4000; lw $t0, 0($t1)
      {{0x3c094000, 0x8d280000}, "32-bit load from 0x40000000, outside the memory map at pc 0x0010000c"},
      // lui $t1, 0x1000; sw $t0, -0x5fff($t1): a register address, misaligned
      {{0x3c091000, 0xad28a001}, "misaligned 32-bit store to 0x0fffa001 at pc 0x0010000c"},
      // lui $t1, 0x4000; jr $t1; nop
      {{0x3c094000, 0x01200008, 0}, "jump to 0x40000000, outside the RAM code can run from at pc 0x0010000c"},
      // teq $zero, $zero (the compiler's division-by-zero guard)
      {{0x00000034}, "trap taken at pc 0x00100008: 00000034  teq $zero, $zero"},
      // lui $a0, 0x10; ori $a0, $a0, 0x800; break 1
      {{0x3c040010, 0x34840800, 0x0000004d}, "program stopped: heap exhausted (break 1) at pc 0x00100010"},
      // lui $t0, 0x10; lqc2 $vf1, 8($t0)
      {{0x3c080010, 0xd9010008}, "lqc2 from an address that is not quadword aligned at pc 0x0010000c"},
      // li $v1, 0x99; syscall
      {{0x24030099, 0x0000000c}, "syscall 153 is not a service of this kernel at pc 0x0010000c"},
      // lui $a0, 0x400; li $a1, 1; li $v1, 0x77; syscall: SifSetDma of records past RAM
      {{0x3c040400, 0x24050001, 0x24030077, 0x0000000c},
       "SifSetDma: its argument 0x4000000 is not 16 bytes of RAM at a multiple of 4\n  the program stood at pc "
       "0x00100014: 0000000c  syscall"},
  };
  for (const Case& c : cases) {
    const std::string report = run(after_a_call(c.code), "heap exhausted");
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    EXPECT_NE(report.find("last kernel call: "), std::string::npos) << report;
  }
}

}  // namespace
