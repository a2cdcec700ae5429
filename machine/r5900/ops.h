// What the instruction handlers share: field extraction, sign extension,
// the delay slot, and the decoded form with its name for the disassembler.
#pragma once
#include <cstdint>

#include "machine/r5900/core.h"

namespace machine::r5900 {

// An instruction decoded: the Op the core runs, and how the disassembler
// writes it (a mnemonic and an operand format, see disasm.cpp).
struct Decoded {
  Op op;
  const char* name;
  const char* format;
};

Decoded decode(std::uint32_t word, std::uint32_t pc);
// The groups, each in its own file.
Decoded decode_cop0(std::uint32_t word);
Decoded decode_cop1(std::uint32_t word, std::uint32_t pc);
Decoded decode_cop2(std::uint32_t word);
Decoded decode_mmi(std::uint32_t word);
Decoded decode_lqc2_sqc2(std::uint32_t word);
// An instruction the core does not know: faults when run.
Decoded unknown(std::uint32_t word);

namespace field {
inline unsigned op(std::uint32_t w) { return w >> 26; }
inline std::uint8_t rs(std::uint32_t w) { return (w >> 21) & 31; }
inline std::uint8_t rt(std::uint32_t w) { return (w >> 16) & 31; }
inline std::uint8_t rd(std::uint32_t w) { return (w >> 11) & 31; }
inline std::uint8_t sa(std::uint32_t w) { return (w >> 6) & 31; }
inline unsigned funct(std::uint32_t w) { return w & 63; }
inline std::uint32_t simm(std::uint32_t w) { return static_cast<std::uint32_t>(static_cast<std::int16_t>(w & 0xffff)); }
inline std::uint32_t uimm(std::uint32_t w) { return w & 0xffff; }
// A register written: $zero's writes go to the discard register.
inline std::uint8_t dest(std::uint8_t r) { return r == 0 ? static_cast<std::uint8_t>(kDiscard) : r; }
}  // namespace field


// Runs the instruction in a branch's delay slot. The Op after the last of a
// page continues on the next page, so o + 1 is always the delay slot. A
// branch there faults instead of running its own slot in turn.
inline void run_delay_slot(Core& c, const Op* o) {
  const Op* d = o + 1;
  c.enter_delay_slot(o);
  d->fn(c, d);
  c.leave_delay_slot();
}

// A branch on cond, its target in o->imm. The condition is taken before
// the delay slot runs; the likely form nullifies the slot when not taken.
template <bool (*cond)(Core&, const Op*)>
const Op* branch(Core& c, const Op* o) {
  const bool taken = cond(c, o);
  run_delay_slot(c, o);
  return taken ? c.branch_to(o, c.jump(o, o->imm)) : o + 2;
}
template <bool (*cond)(Core&, const Op*)>
const Op* branch_likely(Core& c, const Op* o) {
  if (!cond(c, o)) {
    c.not_in_delay_slot(o);
    return o + 2;
  }
  run_delay_slot(c, o);
  return c.branch_to(o, c.jump(o, o->imm));
}

}  // namespace machine::r5900
