#include "machine/r5900/poll_loop.h"

#include "machine/r5900/cycles.h"

namespace machine::r5900 {

namespace {

// What an instruction of a loop reads and writes, as sets of GPRs; kind
// says whether it may be part of a polling loop at all.
struct Step {
  enum Kind { other, arithmetic, load, branch } kind = other;
  std::uint32_t reads = 0, writes = 0;
  std::uint8_t base = 0;
  std::uint32_t offset = 0, size = 0;
};

std::uint32_t reg(unsigned r) { return r == 0 ? 0 : 1u << r; }

Step step(std::uint32_t w) {
  const unsigned op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, funct = w & 63;
  const auto imm = static_cast<std::uint32_t>(static_cast<std::int16_t>(w & 0xffff));
  Step s;
  switch (op) {
    case 0x00:
      switch (funct) {
        case 0x00: case 0x02: case 0x03:              // sll, srl, sra (and nop)
        case 0x38: case 0x3a: case 0x3b:              // dsll, dsrl, dsra
        case 0x3c: case 0x3e: case 0x3f:              // and their 32 forms
          if (rs != 0) return s;
          return {Step::arithmetic, reg(rt), reg(rd)};
        case 0x04: case 0x06: case 0x07:              // sllv, srlv, srav
        case 0x21: case 0x23: case 0x24: case 0x25:   // addu, subu, and, or
        case 0x26: case 0x27: case 0x2a: case 0x2b:   // xor, nor, slt, sltu
        case 0x2d: case 0x2f:                         // daddu, dsubu
          return {Step::arithmetic, reg(rs) | reg(rt), reg(rd)};
        case 0x0a: case 0x0b:                         // movz, movn keep rd otherwise
          return {Step::arithmetic, reg(rs) | reg(rt) | reg(rd), reg(rd)};
      }
      return s;
    case 0x01:
      if (rt <= 3) return {Step::branch, reg(rs), 0};  // bltz, bgez and their likely forms
      return s;
    case 0x02: return {Step::branch, 0, 0};            // j
    case 0x04: case 0x05: case 0x14: case 0x15:        // beq, bne, beql, bnel
      return {Step::branch, reg(rs) | reg(rt), 0};
    case 0x06: case 0x07: case 0x16: case 0x17:        // blez, bgtz, blezl, bgtzl
      return {Step::branch, reg(rs), 0};
    case 0x09: case 0x0a: case 0x0b: case 0x0c:        // addiu, slti, sltiu, andi
    case 0x0d: case 0x0e: case 0x19:                   // ori, xori, daddiu
      return {Step::arithmetic, reg(rs), reg(rt)};
    case 0x0f: return {Step::arithmetic, 0, reg(rt)};  // lui
    case 0x20: case 0x24: s.size = 1; break;           // lb, lbu
    case 0x21: case 0x25: s.size = 2; break;           // lh, lhu
    case 0x23: case 0x27: s.size = 4; break;           // lw, lwu
    case 0x37: s.size = 8; break;                      // ld
    default: return s;
  }
  s.kind = Step::load;
  s.reads = reg(rs);
  s.writes = reg(rt);
  s.base = static_cast<std::uint8_t>(rs);
  s.offset = imm;
  return s;
}

}  // namespace

std::optional<PollLoop> poll_loop(const std::uint32_t* code, std::uint32_t words) {
  if (words < 2) return std::nullopt;
  // The pass in the order it runs: the body, the branch's condition, then
  // its delay slot, whose writes the next pass reads.
  std::vector<Step> steps;
  std::uint32_t written = 0;
  for (std::uint32_t i = 0; i < words; ++i) {
    const Step s = step(code[i]);
    const bool is_branch = i == words - 2;
    if (s.kind == Step::other || (s.kind == Step::branch) != is_branch) return std::nullopt;
    steps.push_back(s);
    written |= s.writes;
  }
  PollLoop loop;
  std::uint32_t fresh = 0;  // written earlier in this pass
  for (std::uint32_t i = 0; i < words; ++i) {
    const Step& s = steps[i];
    if (s.reads & written & ~fresh) return std::nullopt;  // carried from the pass before
    if (s.kind == Step::load) {
      if (reg(s.base) & written) return std::nullopt;  // the address must stay
      loop.loads.push_back({s.base, s.offset, s.size});
    }
    fresh |= s.writes;
    loop.cycles += cycles_of(code[i]);
  }
  loop.instructions = words;
  return loop;
}

}  // namespace machine::r5900
