// The EE core's instructions as a table: the encoding (as GNU as writes it
// for -march=r5900, with the source in the comment), the registers and
// memory before, and what they hold after. The R5900's own behaviour is in
// the table: 32-bit results sign-extended in 64-bit registers, the 64-bit
// forms, three-operand mult, HI1/LO1, branch-likely nullification, lq/sq
// ignoring the low address bits, the MMI the program uses, and the FPU
// rounding as the host build does (to nearest even).
#include <gtest/gtest.h>

#include <optional>

#include "tests/machine/r5900/core_fixture.h"

namespace {

using namespace r5900_test;

struct Reg {
  int id;
  std::uint64_t low;
  std::optional<std::uint64_t> high = {};  // the upper 64 bits, where they matter
};
struct Mem {
  std::uint32_t addr;
  int width;
  std::uint64_t value;
};
struct Case {
  const char* what;
  std::vector<std::uint32_t> code;
  std::vector<Reg> before, after;
  std::vector<Mem> mem_before, mem_after;
};

const Case kCases[] = {
    {"addu sign-extends its 32-bit sum",
     // addu $v0, $a0, $a1
     {0x00851021, 0x00000000, 0x00000000},
     {{r::a0, 0x7fffffffull}, {r::a1, 0x1ull}},
     {{r::v0, 0xffffffff80000000ull}},
     {},
     {}},
    {"addu ignores the upper halves",
     // addu $v0, $a0, $a1
     {0x00851021, 0x00000000, 0x00000000},
     {{r::a0, 0x123456780000000full}, {r::a1, 0x1ull}},
     {{r::v0, 0x10ull}},
     {},
     {}},
    {"daddu adds 64 bits",
     // daddu $v0, $a0, $a1
     {0x0085102d, 0x00000000, 0x00000000},
     {{r::a0, 0x7fffffffull}, {r::a1, 0x1ull}},
     {{r::v0, 0x80000000ull}},
     {},
     {}},
    {"dsubu subtracts 64 bits",
     // dsubu $v0, $a0, $a1
     {0x0085102f, 0x00000000, 0x00000000},
     {{r::a0, 0x0ull}, {r::a1, 0x1ull}},
     {{r::v0, 0xffffffffffffffffull}},
     {},
     {}},
    {"daddiu adds a sign-extended immediate",
     // daddiu $v0, $a0, -1
     {0x6482ffff, 0x00000000, 0x00000000},
     {{r::a0, 0x100000000ull}},
     {{r::v0, 0xffffffffull}},
     {},
     {}},
    {"subu wraps",
     // subu $v0, $a0, $a1
     {0x00851023, 0x00000000, 0x00000000},
     {{r::a0, 0x0ull}, {r::a1, 0x1ull}},
     {{r::v0, 0xffffffffffffffffull}},
     {},
     {}},
    {"negu",
     // negu $v0, $a0
     {0x00041023, 0x00000000, 0x00000000},
     {{r::a0, 0x5ull}},
     {{r::v0, 0xfffffffffffffffbull}},
     {},
     {}},
    {"lui sign-extends",
     // lui $v0, 0x8001
     {0x3c028001, 0x00000000, 0x00000000},
     {},
     {{r::v0, 0xffffffff80010000ull}},
     {},
     {}},
    {"ori zero-extends",
     // ori $v0, $a0, 0xffff
     {0x3482ffff, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffff80000000ull}},
     {{r::v0, 0xffffffff8000ffffull}},
     {},
     {}},
    {"andi keeps the low 16 bits",
     // andi $v0, $a0, 0x8001
     {0x30828001, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffffffffffffull}},
     {{r::v0, 0x8001ull}},
     {},
     {}},
    {"xori",
     // xori $v0, $a0, 0xff
     {0x388200ff, 0x00000000, 0x00000000},
     {{r::a0, 0xfull}},
     {{r::v0, 0xf0ull}},
     {},
     {}},
    {"nor of 64 bits",
     // nor $v0, $a0, $a1
     {0x00851027, 0x00000000, 0x00000000},
     {{r::a0, 0xffull}, {r::a1, 0xff00ull}},
     {{r::v0, 0xffffffffffff0000ull}},
     {},
     {}},
    {"sll sign-extends bit 31",
     // sll $v0, $a0, 4
     {0x00041100, 0x00000000, 0x00000000},
     {{r::a0, 0x8000001ull}},
     {{r::v0, 0xffffffff80000010ull}},
     {},
     {}},
    {"sll by 0 sign-extends a 64-bit value's low word",
     // sll $v0, $a0, 0
     {0x00041000, 0x00000000, 0x00000000},
     {{r::a0, 0x1ffffffffull}},
     {{r::v0, 0xffffffffffffffffull}},
     {},
     {}},
    {"srl of the low word",
     // srl $v0, $a0, 4
     {0x00041102, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffff80000000ull}},
     {{r::v0, 0x8000000ull}},
     {},
     {}},
    {"sra",
     // sra $v0, $a0, 4
     {0x00041103, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffff80000000ull}},
     {{r::v0, 0xfffffffff8000000ull}},
     {},
     {}},
    {"sllv takes 5 bits of the amount",
     // sllv $v0, $a0, $a1
     {0x00a41004, 0x00000000, 0x00000000},
     {{r::a0, 0x1ull}, {r::a1, 0x21ull}},
     {{r::v0, 0x2ull}},
     {},
     {}},
    {"srav",
     // srav $v0, $a0, $a1
     {0x00a41007, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffff80000000ull}, {r::a1, 0x1full}},
     {{r::v0, 0xffffffffffffffffull}},
     {},
     {}},
    {"dsll32",
     // dsll32 $v0, $a0, 4
     {0x0004113c, 0x00000000, 0x00000000},
     {{r::a0, 0xfull}},
     {{r::v0, 0xf000000000ull}},
     {},
     {}},
    {"dsrl32",
     // dsrl32 $v0, $a0, 0
     {0x0004103e, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffff80000000ull}},
     {{r::v0, 0xffffffffull}},
     {},
     {}},
    {"dsra32",
     // dsra32 $v0, $a0, 0
     {0x0004103f, 0x00000000, 0x00000000},
     {{r::a0, 0x8000000000000000ull}},
     {{r::v0, 0xffffffff80000000ull}},
     {},
     {}},
    {"dsll",
     // dsll $v0, $a0, 8
     {0x00041238, 0x00000000, 0x00000000},
     {{r::a0, 0x100000000000001ull}},
     {{r::v0, 0x100ull}},
     {},
     {}},
    {"dsrlv takes 6 bits",
     // dsrlv $v0, $a0, $a1
     {0x00a41016, 0x00000000, 0x00000000},
     {{r::a0, 0x8000000000000000ull}, {r::a1, 0x3full}},
     {{r::v0, 0x1ull}},
     {},
     {}},
    {"slt compares 64-bit signed",
     // slt $v0, $a0, $a1
     {0x0085102a, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffffffffffffull}, {r::a1, 0x0ull}},
     {{r::v0, 0x1ull}},
     {},
     {}},
    {"sltu compares 64-bit unsigned",
     // sltu $v0, $a0, $a1
     {0x0085102b, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffffffffffffull}, {r::a1, 0x0ull}},
     {{r::v0, 0x0ull}},
     {},
     {}},
    {"slti",
     // slti $v0, $a0, -1
     {0x2882ffff, 0x00000000, 0x00000000},
     {{r::a0, 0xfffffffffffffffeull}},
     {{r::v0, 0x1ull}},
     {},
     {}},
    {"sltiu sign-extends its immediate",
     // sltiu $v0, $a0, -1
     {0x2c82ffff, 0x00000000, 0x00000000},
     {{r::a0, 0x5ull}},
     {{r::v0, 0x1ull}},
     {},
     {}},
    {"movz moves on zero",
     // movz $v0, $a0, $a1
     {0x0085100a, 0x00000000, 0x00000000},
     {{r::a0, 0x7ull}, {r::a1, 0x0ull}, {r::v0, 0x3ull}},
     {{r::v0, 0x7ull}},
     {},
     {}},
    {"movn keeps on zero",
     // movn $v0, $a0, $a1
     {0x0085100b, 0x00000000, 0x00000000},
     {{r::a0, 0x7ull}, {r::a1, 0x0ull}, {r::v0, 0x3ull}},
     {{r::v0, 0x3ull}},
     {},
     {}},
    {"writes to $zero vanish",
     // addiu $zero, $a0, 5
     {0x24800005, 0x00000000, 0x00000000},
     {{r::a0, 0x1ull}},
     {{r::zero, 0x0ull}},
     {},
     {}},
    {"mult: three operands, HI and LO sign-extended",
     // mult $v1, $a0, $a1
     {0x00851818, 0x00000000, 0x00000000},
     {{r::a0, 0xfffffffffffffffdull}, {r::a1, 0x40000000ull}},
     {{r::v1, 0x40000000ull}, {r::lo, 0x40000000ull}, {r::hi, 0xffffffffffffffffull}},
     {},
     {}},
    {"multu of the largest words",
     // multu $v1, $a0, $a1
     {0x00851819, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffffffffffffull}, {r::a1, 0xffffffffffffffffull}},
     {{r::v1, 0x1ull}, {r::lo, 0x1ull}, {r::hi, 0xfffffffffffffffeull}},
     {},
     {}},
    {"mult1 fills HI1 and LO1, not HI and LO",
     // mult1 $v1, $a0, $a1; mflo1 $t0; mfhi1 $t1
     {0x70851818, 0x70004012, 0x70004810, 0x00000000},
     {{r::a0, 0x10000ull}, {r::a1, 0x10000ull}, {r::lo, 0x9ull}},
     {{r::v1, 0x0ull}, {r::t0, 0x0ull}, {r::t1, 0x1ull}, {r::lo, 0x9ull}},
     {},
     {}},
    {"madd accumulates into HI:LO",
     // mult $a0, $a1; madd $v1, $a0, $a1
     {0x00850018, 0x70851800, 0x00000000},
     {{r::a0, 0x80000000ull}, {r::a1, 0x2ull}},
     {{r::v1, 0x0ull}, {r::lo, 0x0ull}, {r::hi, 0xfffffffffffffffeull}},
     {},
     {}},
    {"div rounds toward zero",
     // div $zero, $a0, $a1; mflo $v0; mfhi $v1
     {0x0085001a, 0x00001012, 0x00001810, 0x00000000},
     {{r::a0, 0xfffffffffffffff9ull}, {r::a1, 0x2ull}},
     {{r::v0, 0xfffffffffffffffdull}, {r::v1, 0xffffffffffffffffull}},
     {},
     {}},
    {"divu",
     // divu $zero, $a0, $a1; mflo $v0; mfhi $v1
     {0x0085001b, 0x00001012, 0x00001810, 0x00000000},
     {{r::a0, 0xffffffffffffffffull}, {r::a1, 0x10ull}},
     {{r::v0, 0xfffffffull}, {r::v1, 0xfull}},
     {},
     {}},
    {"div of the least word by -1",
     // div $zero, $a0, $a1; mflo $v0; mfhi $v1
     {0x0085001a, 0x00001012, 0x00001810, 0x00000000},
     {{r::a0, 0xffffffff80000000ull}, {r::a1, 0xffffffffffffffffull}},
     {{r::v0, 0xffffffff80000000ull}, {r::v1, 0x0ull}},
     {},
     {}},
    {"mthi, mtlo keep 64 bits",
     // mthi $a0; mtlo $a1; mfhi $v0; mflo $v1
     {0x00800011, 0x00a00013, 0x00001010, 0x00001812},
     {{r::a0, 0x1234567890ull}, {r::a1, 0xabcdef01234ull}},
     {{r::v0, 0x1234567890ull}, {r::v1, 0xabcdef01234ull}},
     {},
     {}},
    {"branch taken: the delay slot runs",
     // beq $a0, $a1, 1f; addiu $v0, $zero, 1; addiu $v1, $zero, 2; 1: nop
     {0x10850002, 0x24020001, 0x24030002, 0x00000000},
     {{r::a0, 0x3ull}, {r::a1, 0x3ull}},
     {{r::v0, 0x1ull}, {r::v1, 0x0ull}},
     {},
     {}},
    {"branch not taken: the delay slot runs too",
     // bne $a0, $a1, 1f; addiu $v0, $zero, 1; addiu $v1, $zero, 2; 1: nop
     {0x14850002, 0x24020001, 0x24030002, 0x00000000},
     {{r::a0, 0x3ull}, {r::a1, 0x3ull}},
     {{r::v0, 0x1ull}, {r::v1, 0x2ull}},
     {},
     {}},
    {"branch compares 64 bits",
     // beq $a0, $a1, 1f; nop; addiu $v1, $zero, 2; 1: nop
     {0x10850002, 0x00000000, 0x24030002, 0x00000000},
     {{r::a0, 0x100000003ull}, {r::a1, 0x3ull}},
     {{r::v1, 0x2ull}},
     {},
     {}},
    {"the condition is read before the delay slot",
     // beq $a0, $zero, 1f; addiu $a0, $zero, 0; addiu $v1, $zero, 2; 1: nop
     {0x10800002, 0x24040000, 0x24030002, 0x00000000},
     {{r::a0, 0x3ull}},
     {{r::a0, 0x0ull}, {r::v1, 0x2ull}},
     {},
     {}},
    {"beql not taken nullifies the delay slot",
     // beql $a0, $a1, 1f; addiu $v0, $zero, 1; addiu $v1, $zero, 2; 1: nop
     {0x50850002, 0x24020001, 0x24030002, 0x00000000},
     {{r::a0, 0x3ull}, {r::a1, 0x4ull}},
     {{r::v0, 0x0ull}, {r::v1, 0x2ull}},
     {},
     {}},
    {"beql taken runs the delay slot",
     // beql $a0, $a1, 1f; addiu $v0, $zero, 1; addiu $v1, $zero, 2; 1: nop
     {0x50850002, 0x24020001, 0x24030002, 0x00000000},
     {{r::a0, 0x4ull}, {r::a1, 0x4ull}},
     {{r::v0, 0x1ull}, {r::v1, 0x0ull}},
     {},
     {}},
    {"bnezl not taken nullifies",
     // bnezl $a0, 1f; addiu $v0, $zero, 1; 1: nop
     {0x54800001, 0x24020001, 0x00000000},
     {{r::a0, 0x0ull}},
     {{r::v0, 0x0ull}},
     {},
     {}},
    {"bgezl taken",
     // bgezl $a0, 1f; addiu $v0, $zero, 1; addiu $v1, $zero, 2; 1: nop
     {0x04830002, 0x24020001, 0x24030002, 0x00000000},
     {{r::a0, 0x0ull}},
     {{r::v0, 0x1ull}, {r::v1, 0x0ull}},
     {},
     {}},
    {"blez, bgtz on 64-bit values",
     // blez $a0, 1f; nop; addiu $v1, $zero, 2; 1: nop
     {0x18800002, 0x00000000, 0x24030002, 0x00000000},
     {{r::a0, 0x8000000000000000ull}},
     {{r::v1, 0x0ull}},
     {},
     {}},
    {"bltz",
     // bltz $a0, 1f; nop; addiu $v1, $zero, 2; 1: nop
     {0x04800002, 0x00000000, 0x24030002, 0x00000000},
     {{r::a0, 0x80000000ull}},
     {{r::v1, 0x2ull}},
     {},
     {}},
    {"bal links past its delay slot",
     // bal 1f; addiu $v0, $zero, 1; 1: move $v1, $ra; move $ra, $t9
     {0x04110001, 0x24020001, 0x03e01825, 0x0320f825},
     {{r::t9, 0x800ull}},
     {{r::v0, 0x1ull}, {r::v1, 0x1008ull}},
     {},
     {}},
    {"jal links past its delay slot",
     // jal 0x1010; addiu $v0, $zero, 1; nop; nop; move $v1, $ra; move $ra, $t9
     {0x0c000404, 0x24020001, 0x00000000, 0x00000000, 0x03e01825, 0x0320f825, 0x00000000},
     {{r::t9, 0x800ull}},
     {{r::v0, 0x1ull}, {r::v1, 0x1008ull}},
     {},
     {}},
    {"jalr links into rd",
     // jalr $t0, $t1; nop; nop; nop; move $v1, $t0
     {0x01204009, 0x00000000, 0x00000000, 0x00000000, 0x01001825, 0x00000000, 0x00000000},
     {{r::t1, 0x1010ull}},
     {{r::v1, 0x1008ull}},
     {},
     {}},
    {"lw sign-extends, lwu does not",
     // lw $v0, 0($a0); lwu $v1, 0($a0)
     {0x8c820000, 0x9c830000, 0x00000000},
     {{r::a0, 0x2000ull}},
     {{r::v0, 0xffffffff80000001ull}, {r::v1, 0x80000001ull}},
     {{0x2000, 4, 0x80000001ull}},
     {}},
    {"lb, lbu, lh, lhu",
     // lb $v0, 1($a0); lbu $v1, 1($a0); lh $t0, 2($a0); lhu $t1, 2($a0)
     {0x80820001, 0x90830001, 0x84880002, 0x94890002},
     {{r::a0, 0x2000ull}},
     {{r::v0, 0xffffffffffffff82ull}, {r::v1, 0x82ull}, {r::t0, 0xffffffffffff8483ull}, {r::t1, 0x8483ull}},
     {{0x2000, 4, 0x84838281ull}},
     {}},
    {"ld and sd move 64 bits",
     // ld $v0, 0($a0); sd $v0, 8($a0)
     {0xdc820000, 0xfc820008, 0x00000000},
     {{r::a0, 0x2000ull}},
     {{r::v0, 0x8877665544332211ull}},
     {{0x2000, 8, 0x8877665544332211ull}},
     {{0x2008, 8, 0x8877665544332211ull}}},
    {"sb, sh, sw store the low bytes",
     // sb $a1, 0($a0); sh $a1, 2($a0); sw $a1, 4($a0)
     {0xa0850000, 0xa4850002, 0xac850004, 0x00000000},
     {{r::a0, 0x2000ull}, {r::a1, 0x1122334455667788ull}},
     {},
     {},
     {{0x2000, 8, 0x5566778877880088ull}}},
    {"uncached view reaches the same RAM",
     // lw $v0, 0($a0)
     {0x8c820000, 0x00000000, 0x00000000},
     {{r::a0, 0x20002000ull}},
     {{r::v0, 0x12345678ull}},
     {{0x2000, 4, 0x12345678ull}},
     {}},
    {"scratchpad is RAM of its own",
     // sw $a1, 0($a0); lw $v0, 0($a0)
     {0xac850000, 0x8c820000, 0x00000000},
     {{r::a0, 0x70000010ull}, {r::a1, 0x5aull}},
     {{r::v0, 0x5aull}},
     {},
     {}},
    {"lwl and lwr load an unaligned word",
     // lwl $v0, 4($a0); lwr $v0, 1($a0)
     {0x88820004, 0x98820001, 0x00000000},
     {{r::a0, 0x2000ull}},
     {{r::v0, 0x44332211ull}},
     {{0x2000, 8, 0x7766554433221100ull}},
     {}},
    {"swl and swr store an unaligned word",
     // swl $a1, 4($a0); swr $a1, 1($a0)
     {0xa8850004, 0xb8850001, 0x00000000},
     {{r::a0, 0x2000ull}, {r::a1, 0xddccbbaaull}},
     {},
     {{0x2000, 8, 0x0ull}},
     {{0x2000, 8, 0xddccbbaa00ull}}},
    {"ldl and ldr load an unaligned doubleword",
     // ldl $v0, 10($a0); ldr $v0, 3($a0)
     {0x6882000a, 0x6c820003, 0x00000000},
     {{r::a0, 0x2000ull}},
     {{r::v0, 0xa09080706050403ull}},
     {{0x2000, 8, 0x706050403020100ull}, {0x2008, 8, 0xf0e0d0c0b0a0908ull}},
     {}},
    {"lq ignores the low four address bits",
     // lq $v0, 8($a0)
     {0x78820008, 0x00000000, 0x00000000},
     {{r::a0, 0x2000ull}},
     {{r::v0, 0x1111111111111111ull, 0x2222222222222222ull}},
     {{0x2000, 8, 0x1111111111111111ull}, {0x2008, 8, 0x2222222222222222ull}},
     {}},
    {"sq ignores them too",
     // sq $a1, 7($a0)
     {0x7c850007, 0x00000000, 0x00000000},
     {{r::a0, 0x2000ull}, {r::a1, 0x33ull, 0x44ull}},
     {},
     {},
     {{0x2000, 8, 0x33ull}, {0x2008, 8, 0x44ull}}},
    {"pcpyld joins two low halves",
     // pcpyld $v0, $a0, $a1
     {0x70851389, 0x00000000, 0x00000000},
     {{r::a0, 0xaaaaull}, {r::a1, 0xbbbbull}},
     {{r::v0, 0xbbbbull, 0xaaaaull}},
     {},
     {}},
    {"pcpyud joins two high halves",
     // pcpyud $v0, $a0, $a1
     {0x708513a9, 0x00000000, 0x00000000},
     {{r::a0, 0x1ull, 0xaaaaull}, {r::a1, 0x2ull, 0xbbbbull}},
     {{r::v0, 0xaaaaull, 0xbbbbull}},
     {},
     {}},
    {"por moves 128 bits",
     // por $v0, $a0, $zero
     {0x708014a9, 0x00000000, 0x00000000},
     {{r::a0, 0x12ull, 0x34ull}},
     {{r::v0, 0x12ull, 0x34ull}},
     {},
     {}},
    {"pextlw interleaves the low words",
     // pextlw $v0, $a0, $a1
     {0x70851488, 0x00000000, 0x00000000},
     {{r::a0, 0x200000001ull}, {r::a1, 0xb0000000aull}},
     {{r::v0, 0x10000000aull, 0x20000000bull}},
     {},
     {}},
    {"paddw adds four words",
     // paddw $v0, $a0, $a1
     {0x70851008, 0x00000000, 0x00000000},
     {{r::a0, 0xffffffff00000001ull, 0x300000002ull}, {r::a1, 0x100000001ull, 0x1ull}},
     {{r::v0, 0x2ull, 0x300000003ull}},
     {},
     {}},
    {"ppacw packs the even words",
     // ppacw $v0, $a0, $a1
     {0x708514c8, 0x00000000, 0x00000000},
     {{r::a0, 0x1100000010ull, 0x1300000012ull}, {r::a1, 0x2100000020ull, 0x2300000022ull}},
     {{r::v0, 0x2200000020ull, 0x1200000010ull}},
     {},
     {}},
    {"pand, pxor, pnor",
     // pand $v0, $a0, $a1; pxor $v1, $a0, $a1; pnor $t0, $a0, $a1
     {0x70851489, 0x70851cc9, 0x708544e9, 0x00000000},
     {{r::a0, 0xffull, 0xf0ull}, {r::a1, 0xfull, 0xffull}},
     {{r::v0, 0xfull, 0xf0ull}, {r::v1, 0xf0ull, 0xfull}, {r::t0, 0xffffffffffffff00ull, 0xffffffffffffff00ull}},
     {},
     {}},
    {"pmfhi gives HI and HI1",
     // mult $a0, $a1; mult1 $a1, $a0; pmfhi $v0
     {0x00850018, 0x70a40018, 0x70001209, 0x00000000},
     {{r::a0, 0x40000000ull}, {r::a1, 0x8ull}},
     {{r::v0, 0x2ull, 0x2ull}},
     {},
     {}},
    {"psllw shifts each word",
     // psllw $v0, $a0, 4
     {0x7004113c, 0x00000000, 0x00000000},
     {{r::a0, 0x110000001ull, 0x80000001ull}},
     {{r::v0, 0x1000000010ull, 0x10ull}},
     {},
     {}},
    {"mfsa after mtsab",
     // mtsab $a0, 3; mfsa $v0
     {0x04980003, 0x00001028, 0x00000000},
     {{r::a0, 0x1ull}},
     {{r::v0, 0x2ull}},
     {},
     {}},
    {"add.s rounds to nearest even",
     // mtc1 $a0, $f0; mtc1 $a1, $f1; add.s $f2, $f0, $f1; mfc1 $v0, $f2
     {0x44840000, 0x44850800, 0x46010080, 0x44021000},
     {{r::a0, 0x3f800000ull}, {r::a1, 0x33800000ull}},
     {{r::v0, 0x3f800000ull}},
     {},
     {}},
    {"add.s rounds an odd tie up",
     // mtc1 $a0, $f0; mtc1 $a1, $f1; add.s $f2, $f0, $f1; mfc1 $v0, $f2
     {0x44840000, 0x44850800, 0x46010080, 0x44021000},
     {{r::a0, 0x3f800001ull}, {r::a1, 0x33800000ull}},
     {{r::v0, 0x3f800002ull}},
     {},
     {}},
    {"mul.s and sub.s",
     // mtc1 $a0, $f0; mtc1 $a1, $f1; mul.s $f2, $f0, $f1; sub.s $f3, $f2, $f0; mfc1 $v0, $f2; mfc1 $v1, $f3
     {0x44840000, 0x44850800, 0x46010082, 0x460010c1, 0x44021000, 0x44031800, 0x00000000},
     {{r::a0, 0x40400000ull}, {r::a1, 0x3eaaaaabull}},
     {{r::v0, 0x3f800000ull}, {r::v1, 0xffffffffc0000000ull}},
     {},
     {}},
    {"div.s by zero gives infinity, as the host build does",
     // mtc1 $a0, $f0; mtc1 $zero, $f1; div.s $f2, $f0, $f1; mfc1 $v0, $f2
     {0x44840000, 0x44800800, 0x46010083, 0x44021000},
     {{r::a0, 0xbf800000ull}},
     {{r::v0, 0xffffffffff800000ull}},
     {},
     {}},
    {"sqrt.s",
     // mtc1 $a0, $f0; sqrt.s $f1, $f0; mfc1 $v0, $f1
     {0x44840000, 0x46000044, 0x44020800, 0x00000000},
     {{r::a0, 0x40800000ull}},
     {{r::v0, 0x40000000ull}},
     {},
     {}},
    {"sqrt.s takes its operand from ft, as the R5900's manual encodes it (fd, ft; fs is zero)",
     // mtc1 $a0, $f2; mtc1 $a1, $f0; sqrt.s $f1, $f2 (0x46020044); mfc1 $v0, $f1
     {0x44841000, 0x44850000, 0x46020044, 0x44020800},
     {{r::a0, 0x41800000ull}, {r::a1, 0x42c80000ull}},  // $f2 = 16, $f0 = 100
     {{r::v0, 0x40800000ull}},                          // 4
     {},
     {}},
    {"rsqrt.s divides fs by the root of ft",
     // mtc1 $a0, $f2; mtc1 $a1, $f3; rsqrt.s $f1, $f2, $f3; mfc1 $v0, $f1
     {0x44841000, 0x44851800, 0x46031056, 0x44020800},
     {{r::a0, 0x40400000ull}, {r::a1, 0x41100000ull}},  // 3 / sqrt(9)
     {{r::v0, 0x3f800000ull}},                          // 1
     {},
     {}},
    {"trunc.w.s truncates toward zero",
     // mtc1 $a0, $f0; trunc.w.s $f1, $f0; mfc1 $v0, $f1
     {0x44840000, 0x46000064, 0x44020800, 0x00000000},
     {{r::a0, 0xc0200000ull}},
     {{r::v0, 0xfffffffffffffffeull}},
     {},
     {}},
    {"trunc.w.s saturates",
     // mtc1 $a0, $f0; trunc.w.s $f1, $f0; mfc1 $v0, $f1
     {0x44840000, 0x46000064, 0x44020800, 0x00000000},
     {{r::a0, 0x4f800000ull}},
     {{r::v0, 0x7fffffffull}},
     {},
     {}},
    {"cvt.s.w rounds to nearest even",
     // mtc1 $a0, $f0; cvt.s.w $f1, $f0; mfc1 $v0, $f1
     {0x44840000, 0x46800060, 0x44020800, 0x00000000},
     {{r::a0, 0x1000001ull}},
     {{r::v0, 0x4b800000ull}},
     {},
     {}},
    {"neg.s, abs.s, mov.s work on the sign bit",
     // mtc1 $a0, $f0; neg.s $f1, $f0; abs.s $f2, $f1; mov.s $f3, $f1; mfc1 $v0, $f1; mfc1 $v1, $f2; mfc1 $t0, $f3
     {0x44840000, 0x46000047, 0x46000885, 0x460008c6, 0x44020800, 0x44031000, 0x44081800, 0x00000000},
     {{r::a0, 0x3f800000ull}},
     {{r::v0, 0xffffffffbf800000ull}, {r::v1, 0x3f800000ull}, {r::t0, 0xffffffffbf800000ull}},
     {},
     {}},
    {"c.lt.s and bc1t",
     // mtc1 $a0, $f0; mtc1 $a1, $f1; c.lt.s $f0, $f1; bc1t 1f; nop; addiu $v1, $zero, 2; 1: nop
     {0x44840000, 0x44850800, 0x46010034, 0x45010002, 0x00000000, 0x24030002, 0x00000000},
     {{r::a0, 0xbf800000ull}, {r::a1, 0x3f800000ull}},
     {{r::v1, 0x0ull}},
     {},
     {}},
    {"c.le.s false and bc1fl taken",
     // mtc1 $a0, $f0; mtc1 $a1, $f1; c.le.s $f1, $f0; bc1fl 1f; addiu $v0, $zero, 1; addiu $v1, $zero, 2; 1: nop
     {0x44840000, 0x44850800, 0x46000836, 0x45020002, 0x24020001, 0x24030002, 0x00000000},
     {{r::a0, 0xbf800000ull}, {r::a1, 0x3f800000ull}},
     {{r::v0, 0x1ull}, {r::v1, 0x0ull}},
     {},
     {}},
    {"c.le.s of equal values is true",
     // mtc1 $a0, $f0; mtc1 $a0, $f1; c.le.s $f0, $f1; bc1t 1f; nop; addiu $v1, $zero, 2; 1: nop
     {0x44840000, 0x44840800, 0x46010036, 0x45010002, 0x00000000, 0x24030002, 0x00000000},
     {{r::a0, 0xc0400000ull}},
     {{r::v1, 0x0ull}},
     {},
     {}},
    {"c.lt.s of equal values is false",
     // mtc1 $a0, $f0; mtc1 $a0, $f1; c.lt.s $f0, $f1; bc1t 1f; nop; addiu $v1, $zero, 2; 1: nop
     {0x44840000, 0x44840800, 0x46010034, 0x45010002, 0x00000000, 0x24030002, 0x00000000},
     {{r::a0, 0x40400000ull}},
     {{r::v1, 0x2ull}},
     {},
     {}},
    {"lwc1 and swc1",
     // lwc1 $f4, 0($a0); swc1 $f4, 4($a0)
     {0xc4840000, 0xe4840004, 0x00000000},
     {{r::a0, 0x2000ull}},
     {},
     {{0x2000, 4, 0x3fc00000ull}},
     {{0x2000, 8, 0x3fc000003fc00000ull}}},
    {"qmtc2 and qmfc2 move 128 bits",
     // qmtc2 $a0, $vf5; qmfc2 $v0, $vf5
     {0x48a42800, 0x48222800, 0x00000000},
     {{r::a0, 0x1111ull, 0x2222ull}},
     {{r::v0, 0x1111ull, 0x2222ull}},
     {},
     {}},
    {"vf0 reads (0, 0, 0, 1) whatever is written to it",
     // qmtc2 $a0, $vf0; qmfc2 $v0, $vf0
     {0x48a40000, 0x48220000, 0x00000000},
     {{r::a0, 0x5ull, 0x5ull}},
     {{r::v0, 0x0ull, 0x3f80000000000000ull}},
     {},
     {}},
    {"lqc2 and sqc2",
     // lqc2 $vf1, 0($a0); sqc2 $vf1, 16($a0)
     {0xd8810000, 0xf8810010, 0x00000000},
     {{r::a0, 0x2000ull}},
     {},
     {{0x2000, 8, 0x1234ull}, {0x2008, 8, 0x5678ull}},
     {{0x2010, 8, 0x1234ull}, {0x2018, 8, 0x5678ull}}},
    {"ctc2 and cfc2 of vi registers keep 16 bits",
     // ctc2 $a0, $vi3; cfc2 $v0, $vi3; ctc2 $a0, $vi0; cfc2 $v1, $vi0
     {0x48c41800, 0x48421800, 0x48c40000, 0x48430000},
     {{r::a0, 0x12345ull}},
     {{r::v0, 0x2345ull}, {r::v1, 0x0ull}},
     {},
     {}},
};

class Instructions : public CoreTest {};

TEST_F(Instructions, DoWhatTheTableSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    core.state() = {};
    std::memset(ram.data() + 0x2000, 0, 0x100);
    for (const Reg& reg : c.before) {
      if (reg.id == r::hi)
        core.state().hi[0] = reg.low;
      else if (reg.id == r::lo)
        core.state().lo[0] = reg.low;
      else {
        gpr(reg.id) = reg.low;
        gpr(reg.id, 1) = reg.high.value_or(0);
      }
    }
    for (const Mem& m : c.mem_before) std::memcpy(ram.data() + m.addr, &m.value, static_cast<std::size_t>(m.width));
    try {
      run(c.code);
    } catch (const Fault& f) {
      ADD_FAILURE() << f.report;
      continue;
    }
    for (const Reg& reg : c.after) {
      const std::uint64_t low = reg.id == r::hi ? core.state().hi[0] : reg.id == r::lo ? core.state().lo[0] : gpr(reg.id);
      EXPECT_EQ(low, reg.low) << "register " << reg.id;
      if (reg.high) {
        EXPECT_EQ(gpr(reg.id, 1), *reg.high) << "upper half of register " << reg.id;
      }
    }
    for (const Mem& m : c.mem_after) {
      std::uint64_t v = 0;
      std::memcpy(&v, ram.data() + m.addr, static_cast<std::size_t>(m.width));
      EXPECT_EQ(v, m.value) << "memory at " << m.addr;
    }
  }
}

// A branch in the last word of a page has its delay slot on the next one;
// a branch just before it may fall through past the page's end.
TEST_F(Instructions, BranchesAcrossAPageEnd) {
  // 0x1ff8: bne $a0, $zero, +2 (to 0x2004); 0x1ffc: addiu $v0, $v0, 1;
  // 0x2000: beq $zero, $zero, +2 (to 0x200c) at the page's start; ...
  place(0x1ff8, {0x14800002, 0x24420001, 0x10000002, 0x24420010, 0x24420100, 0x03e00008, 0x24430000});
  for (std::uint64_t a0 : {0, 1}) {
    core.state() = {};
    gpr(r::a0) = a0;
    gpr(r::ra) = machine::r5900::Core::kReturnAddress;
    core.run(0x1ff8);
    // Taken: the slot at 0x1ffc, then 0x2004 on. Not taken: 0x1ffc, the
    // branch at 0x2000 with its slot, then 0x200c on.
    EXPECT_EQ(gpr(r::v0), a0 ? 0x111u : 0x11u) << "a0 " << a0;
    EXPECT_EQ(gpr(r::v1), gpr(r::v0));
  }
  // A branch as the last word of a page, its delay slot the next page's first.
  place(0x2ffc, {0x10000002, 0x24420001, 0x24420010, 0x03e00008, 0x24430000});
  core.state() = {};
  gpr(r::ra) = machine::r5900::Core::kReturnAddress;
  core.run(0x2ffc);
  EXPECT_EQ(gpr(r::v0), 1u);
}

// Code the program writes runs as written, also where it was run before.
TEST_F(Instructions, StoresIntoCodeAreRunAsStored) {
  // 0x1000: addiu $v0, $v0, 1; then sw $a1, 0($a0) overwrites it; run again.
  place(0x3000, {0xac850000, 0x03e00008, 0});  // sw $a1, 0($a0); jr $ra; nop
  run({0x24420001});
  EXPECT_EQ(gpr(r::v0), 1u);
  gpr(r::a0) = kCode;
  gpr(r::a1) = 0x24420005;  // addiu $v0, $v0, 5
  gpr(r::ra) = machine::r5900::Core::kReturnAddress;
  core.run(0x3000);
  core.run(kCode);
  EXPECT_EQ(gpr(r::v0), 6u);
}

// What reaches the host, in order: the safe points, register accesses,
// cache write-backs and kernel calls; ordinary instructions do not.
TEST_F(Instructions, SafePointsRegistersAndCallsReachTheHost) {
  gpr(r::a0) = 0x12000000;
  gpr(r::a1) = 0x0000000100000002;
  gpr(r::t1) = 0x1fc7ff52;
  gpr(r::t2) = 0x00102040;
  run({0x00000000,   // nop
       0x00000040,   // ssnop: a plain nop on the R5900
       0x0000000f,   // sync
       0x0000040f,   // sync.p
       0x42000039,   // di
       0x40026000,   // mfc0 $v0, $12
       0x42000038,   // ei
       0xfc850008,   // sd $a1, 8($a0)
       0x81230000,   // lb $v1, 0($t1)
       0xbd540000,   // cache 0x14, 0($t2)
       0xbd580027,   // cache 0x18, 0x27($t2): inside the same line
       0x0000000c,   // syscall
       0x24080001}); // addiu $t0, $zero, 1
  const std::vector<std::string> expected = {"sync", "sync.p", "di", "status", "ei",
                                             "write64 0x12000008 = 0x100000002", "read8 0x1fc7ff52",
                                             "write back 0x102040", "write back 0x102040", "syscall"};
  EXPECT_EQ(host.events, expected);
  EXPECT_EQ(gpr(r::v0), 0x10000u);
}

// An interrupt handler runs like a C call: its $a0, a return address the
// core recognises, a stack below the interrupted one; the state is back
// as it was afterwards, and its $v0 is the result.
TEST_F(Instructions, CallsRunLikeAFunctionAndLeaveTheStateAsItWas) {
  // 0x4000: sw $a0, 0($sp); addiu $v0, $a0, 7; addiu $t0, $zero, 9; jr $ra; nop
  place(0x4000, {0xafa40000, 0x24820007, 0x24080009, 0x03e00008, 0});
  core.state() = {};
  gpr(r::sp) = 0x00080008;
  gpr(r::t0) = 0x1234;
  gpr(r::v0) = 0x55;
  EXPECT_EQ(core.call(0x4000, 3), 10u);
  EXPECT_EQ(gpr(r::t0), 0x1234u);
  EXPECT_EQ(gpr(r::v0), 0x55u);
  EXPECT_EQ(gpr(r::sp), 0x00080008u);
  std::uint32_t stored;
  std::memcpy(&stored, ram.data() + 0x0007ff00, 4);
  EXPECT_EQ(stored, 3u) << "the handler's stack is 0x100 below, aligned to 16";
}

// The core keeps a bounded number of pages decoded, dropping the oldest
// past that, but never one the code a call interrupted stands in.
TEST(DecodedPages, StayBoundedAndTheInterruptedCodeRunsOn) {
  class CallingHost : public RecordingHost {
   public:
    machine::r5900::Core* core = nullptr;
    void syscall() override { core->call(0x8000, 0); }
  } host;
  machine::ZeroedMemory<std::uint8_t> ram{machine::r5900::Core::kRamSize};
  machine::r5900::Core core{ram.data(), host, host, 2};
  host.core = &core;
  // 0x1000: li $t0, 5; syscall; addiu $t0, $t0, 1; jr $ra; move $v0, $t0
  const std::uint32_t outer[] = {0x24080005, 0x0000000c, 0x25080001, 0x03e00008, 0x01001025};
  std::memcpy(ram.data() + 0x1000, outer, sizeof outer);
  // The handler runs through three pages of nops to jr $ra; nop at 0xb000.
  const std::uint32_t back[] = {0x03e00008, 0};
  std::memcpy(ram.data() + 0xb000, back, sizeof back);
  core.state().gpr[r::ra][0] = machine::r5900::Core::kReturnAddress;
  core.run(0x1000);
  EXPECT_EQ(core.state().gpr[r::v0][0], 6u);
  // The outer page, the handler's last and the return address's: the
  // bound, and one more that the call could not drop.
  EXPECT_EQ(core.decoded_pages(), 3u);
}

TEST_F(Instructions, FaultsNameTheInstruction) {
  struct FaultCase {
    std::vector<std::uint32_t> code;
    const char* says;
  } cases[] = {
      {{0x8c880002}, "misaligned 32-bit load from 0x00002002 at pc 0x00001000: 8c880002  lw $t0, 2($a0)"},
      {{0xa4880001}, "misaligned 16-bit store to 0x00002001"},
      {{0xd8810008}, "lqc2 from an address that is not quadword aligned"},
      {{0x8c880000 | 0x0000}, "32-bit load from 0x02002000, outside the memory map"},
      {{0xec000000}, "an instruction this core does not know at pc 0x00001000: ec000000  (unknown)"},
      {{0x0000000d}, "break at pc 0x00001000"},
      // VU0 has vi0..vi15; the 5-bit fields can name 16..31, which are none.
      {{0x4a1ffa32}, "a VI register field above 15 (VU0's integer registers are vi0..vi15) at pc 0x00001000: "
                     "4a1ffa32  viaddi $vi31, $vi31, 8"},
      {{0x4a020c30}, "a VI register field above 15 (VU0's integer registers are vi0..vi15) at pc 0x00001000: "
                     "4a020c30  viadd $vi16, $vi1, $vi2"},
      {{0x4be18bfd}, "a VI register field above 15"},  // vmfir.xyzw $vf1, $vi17
      // A branch in a delay slot: undefined on the R5900, a fault here
      // whether the inner branch is taken, not taken, or likely.
      {{0x10000002, 0x10000001}, "a branch in the delay slot of another branch (the R5900 leaves this undefined) at "
                                 "pc 0x00001004: 10000001  beq $zero, $zero, 0x100c"},
      {{0x10000002, 0x14000001}, "a branch in the delay slot of another branch (the R5900 leaves this undefined) at "
                                 "pc 0x00001004"},  // bne $zero, $zero: not taken
      {{0x10000002, 0x54000001}, "a branch in the delay slot of another branch (the R5900 leaves this undefined) at "
                                 "pc 0x00001004"},  // bnel $zero, $zero: not taken, likely
      {{0x03e00008, 0x0c000400}, "a branch in the delay slot of another branch"},  // jr $ra; jal 0x1000
  };
  for (const FaultCase& c : cases) {
    core.state() = {};
    gpr(r::a0) = c.says == cases[3].says ? 0x02002000 : 0x2000;
    try {
      run(c.code);
      ADD_FAILURE() << "no fault: " << c.says;
    } catch (const Fault& f) {
      EXPECT_NE(f.report.find(c.says), std::string::npos) << f.report;
      EXPECT_NE(f.report.find("\n  a0   "), std::string::npos) << "the registers follow: " << f.report;
    }
  }
}

}  // namespace
