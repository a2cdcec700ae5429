// A fault in the running executable stops the machine with what happened,
// the pc, the instruction there disassembled, the registers and the last
// kernel call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/machine.h"

namespace {

// Pages the core held decoded when the last run() stopped.
std::uint32_t decoded_pages = 0;

// Runs code placed at 0x00100000 (the entry) and returns the stop message.
std::string run(const std::vector<std::uint32_t>& code, const char* text = "") {
  machine::EeRam ram;
  std::memcpy(ram.data() + 0x00100000, code.data(), code.size() * 4);
  std::strcpy(reinterpret_cast<char*>(ram.data()) + 0x00100800, text);
  machine::ElfImage image;
  image.entry = 0x00100000;
  image.segments.push_back({0x00100000, 0, 0x1000, 0x1000, true});
  machine::Machine m({.frame_limit = 2, .gs_thread = false, .ee_memory = &ram});
  machine::ElfRunner program(m, ram, image);
  const machine::RunResult r = program.boot();
  decoded_pages = program.core().decoded_pages();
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

// Executables written to break the machine, as a console programmer might
// try them by hand: each stops with a fault that says what the program
// did, where, with its registers; none reaches the host's memory, recurses
// on the host's stack, ends as a clean exit or makes the machine grow
// without bound.
TEST(ConsoleFault, HostileExecutablesAreFaults) {
  std::vector<std::uint32_t> chain(16384, 0x10000000);  // b .+4, each in the one before's delay slot
  // li $s0, 0; 1: AddIntcHandler(2, 0x00100000, 0); bltz $v0, 2f; nop;
  // b 1b; addiu $s0, $s0, 1; 2: break 1 with the text, once a call is refused
  const std::vector<std::uint32_t> fill_handlers = {0x24100000, 0x24040002, 0x3c050010, 0x24060000, 0x24030010,
                                                    0x0000000c, 0x04400003, 0,          0x1000fff8, 0x26100001,
                                                    0x3c040010, 0x34840800, 0x0000004d};
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    const char* says;
  } cases[] = {
      {"a VI field above 15", {0x4a1ffa32},  // viaddi $vi31, $vi31, 8
       "a VI register field above 15 (VU0's integer registers are vi0..vi15) at pc 0x00100008: 4a1ffa32  viaddi "
       "$vi31, $vi31, 8"},
      {"a SIF DMA record count whose size wraps 32 bits",
       // lui $a0, 0x10; lui $a1, 0x1000; li $v1, 0x77; syscall
       {0x3c040010, 0x3c051000, 0x24030077, 0x0000000c},
       "SifSetDma: its argument 0x100000 is not 4294967296 bytes of RAM at a multiple of 4"},
      {"16384 branches each in the one before's delay slot", chain,
       "a branch in the delay slot of another branch (the R5900 leaves this undefined) at pc 0x0010000c: 10000000  "
       "beq $zero, $zero, 0x100010"},
      {"a jump into the kernel's memory", {0x24080404, 0x01000008, 0},  // li $t0, 0x404; jr $t0; nop
       "jump to 0x00000404, into the kernel's memory (a program's code lies from 0x00100000 up) at pc 0x0010000c"},
      {"_start returning", {0x03e00008, 0},  // jr $ra; nop
       "the program returned from its entry point 0x100000 to the $ra it started with; a program ends with "
       "ExitThread at pc 0x00000800 (the return address the core gave)"},
      {"a run through zeroed RAM", {0x3c080020, 0x01000008, 0},  // lui $t0, 0x20; jr $t0; nop
       "jump to 0x02000000, outside the RAM code can run from"},
      {"an interrupt cause past the INTC's", {0x24040028, 0x24030014, 0x0000000c},  // li $a0, 40; li $v1, 0x14; syscall
       "_EnableIntc: 40 is not an INTC cause (0..14)"},
      {"a DMA channel past the controller's", {0x24040020, 0x24030012, 0x0000000c},  // li $a0, 32; AddDmacHandler
       "AddDmacHandler: 32 is not a DMA channel interrupt (0..15)"},
      {"a SIF system register past the kernel's table",
       // lui $a0, 0x8000; ori $a0, $a0, 0x1000; li $a1, 1; li $v1, 0x79; syscall
       {0x3c048000, 0x34841000, 0x24050001, 0x24030079, 0x0000000c},
       "SifSetReg of unknown SIF register 0x80001000"},
      {"handlers until the kernel's table is full", fill_handlers,
       "program stopped: done (break 1)"},
      {"cache on an address inside a line writes the line back",
       // lui $t0, 0x10; cache 0x14, 0x23($t0); break 1 with the text
       {0x3c080010, 0xbd140023, 0x3c040010, 0x34840800, 0x0000004d},
       "program stopped: done (break 1)"},
  };
  for (const Case& c : cases) {
    const std::string report = run(after_a_call(c.code), "done");
    EXPECT_NE(report.find(c.says), std::string::npos) << c.what << ": " << report;
    EXPECT_NE(report.find("\n  a0   "), std::string::npos) << c.what << ": the registers follow: " << report;
    EXPECT_LE(decoded_pages, machine::r5900::Core::kMaxPages) << c.what;
  }
  EXPECT_NE(run(after_a_call(fill_handlers), "full").find("  s0   00000080"), std::string::npos)
      << "128 handlers taken, the 129th refused";
}

// Code that DMA writes over a page the core has decoded runs as written.
TEST(ConsoleFault, CodeWrittenByDmaRunsAsWritten) {
  machine::EeRam ram;
  const std::uint32_t before[] = {0x0000000d};  // break
  std::memcpy(ram.data() + 0x00100000, before, 4);
  std::strcpy(reinterpret_cast<char*>(ram.data()) + 0x00100800, "rewritten");
  machine::ElfImage image;
  image.entry = 0x00100000;
  image.segments.push_back({0x00100000, 0, 0x1000, 0x1000, true});
  machine::Machine m({.frame_limit = 2, .gs_thread = false, .ee_memory = &ram});
  machine::ElfRunner program(m, ram, image);
  ASSERT_NE(program.core().op_at(0x00100000), nullptr);  // decoded
  // lui $a0, 0x10; ori $a0, $a0, 0x800; break 1, written as the SIF writes
  const std::uint32_t after[] = {0x3c040010, 0x34840800, 0x0000004d};
  static_cast<machine::EeMemoryPort&>(ram).write(0x00100000, after, sizeof after);
  const machine::RunResult r = program.boot();
  EXPECT_NE(r.message.find("program stopped: rewritten (break 1)"), std::string::npos) << r.message;
}

}  // namespace
