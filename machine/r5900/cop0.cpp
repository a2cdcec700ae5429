// COP0 as far as a program in user code reaches it: ei and di (the
// interrupt enable, Status.EIE), reads of Status and Count, writes of
// Status's EIE bit. Count counts the EE clock's cycles (the core's cycle
// count, cycles.h), so a program that reads it sees time pass as on the
// console, and the same values on every run.
#include "machine/r5900/ops.h"

namespace machine::r5900 {

namespace {

constexpr std::uint8_t kCount = 9, kStatus = 12;
constexpr std::uint32_t kStatusEie = 1u << 16;

const Op* ei(Core& c, const Op* o) {
  c.note_pc(o);
  c.host().enable_interrupts();
  return o + 1;
}
const Op* di(Core& c, const Op* o) {
  c.host().disable_interrupts();
  return o + 1;
}
const Op* mfc0(Core& c, const Op* o) {
  const std::uint32_t v = o->rd == kStatus ? c.host().status() : static_cast<std::uint32_t>(c.cycles());
  c.state().gpr[o->rt][0] = sx32(v);
  return o + 1;
}
const Op* mtc0_status(Core& c, const Op* o) {
  c.note_pc(o);  // enabling interrupts is a safe point
  if (c.state().gpr[o->rt][0] & kStatusEie)
    c.host().enable_interrupts();
  else
    c.host().disable_interrupts();
  return o + 1;
}

}  // namespace

Decoded decode_cop0(std::uint32_t w) {
  using namespace field;
  switch (rs(w)) {
    case 0x00:
      if (rd(w) == kStatus || rd(w) == kCount) return {{mfc0, 0, dest(rt(w)), rd(w), 0, 0}, "mfc0", "%t, %c"};
      break;
    case 0x04:
      if (rd(w) == kStatus) return {{mtc0_status, 0, rt(w), rd(w), 0, 0}, "mtc0", "%t, %c"};
      break;
    case 0x10:
      if (funct(w) == 0x38) return {{ei, 0, 0, 0, 0, 0}, "ei", ""};
      if (funct(w) == 0x39) return {{di, 0, 0, 0, 0, 0}, "di", ""};
      break;
  }
  return unknown(w);
}

}  // namespace machine::r5900
