// The disassembler of fault reports: the forms the program's code uses,
// written as GNU as reads them back.
#include <gtest/gtest.h>

#include "machine/r5900/disasm.h"

namespace {

// Each word is disassembled as if it sat at pc 0x1000, so branch and jump targets come out
// absolute: beq with offset 3 gives 0x1000 + 4 + 3*4 = 0x1010, and jal's 26-bit index 0x40048
// shifted left by 2 gives 0x100120.
TEST(Disassembler, WritesTheInstructionsTheProgramUses) {
  // A 32-bit instruction word paired with the exact text expected for it; a word the disassembler
  // does not decode must read "(unknown)".
  struct Case {
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {0x27bdffe0, "addiu $sp, $sp, -32"},
      {0x8fbf001c, "lw $ra, 28($sp)"},
      {0x0c040048, "jal 0x100120"},
      {0x10800003, "beq $a0, $zero, 0x1010"},
      {0x50850003, "beql $a0, $a1, 0x1010"},
      {0x45010003, "bc1t 0x1010"},
      {0x03e00008, "jr $ra"},
      {0xfc850008, "sd $a1, 8($a0)"},
      {0xbc940000, "cache 0x14, 0($a0)"},
      {0x00000000, "nop"},
      {0x00000040, "ssnop"},
      {0x0000040f, "sync.p"},
      {0x42000038, "ei"},
      {0x40026000, "mfc0 $v0, $12"},
      {0x00851818, "mult $v1, $a0, $a1"},
      {0x0004113c, "dsll32 $v0, $a0, 4"},
      {0x70a62488, "pextlw $a0, $a1, $a2"},
      {0x46000824, "trunc.w.s $f0, $f1"},
      {0x46062036, "c.le.s $f4, $f6"},
      {0x4bc3104b, "vmaddw.xyz $vf1, $vf2, $vf3w"},
      {0x4be311bc, "vmulax.xyzw $ACC, $vf2, $vf3x"},
      {0x4a820bbc, "vdiv $Q, $vf1x, $vf2y"},
      {0x4a0003bf, "vwaitq"},
      {0xd8810010, "lqc2 $vf1, 16($a0)"},
      {0x4844b000, "cfc2 $a0, $vi22"},
      {0x48c4e000, "ctc2 $a0, $vi28"},
      {0x4b01043c, "vrnext.x $vf1, $R"},
      {0x4a000c3e, "vrinit $R, $vf1x"},
      {0xec000000, "(unknown)"},
  };
  // On a mismatch the word is printed in hex, which identifies the failing case.
  for (const Case& c : cases) EXPECT_EQ(machine::r5900::disassemble(c.word, 0x1000), c.text) << std::hex << c.word;
}

}  // namespace
