// The integer instructions: arithmetic, logic and shifts in their 32-bit
// forms (results sign-extended to 64 bits) and 64-bit forms, HI/LO and the
// R5900's three-operand mult, branches and jumps with their delay slots
// (the likely forms skip the slot when not taken), loads and stores up to
// lq/sq, and the SPECIAL and REGIMM groups. decode() is the top of the
// decoder.
#include <cstdint>
#include <cstring>
#include <string>

#include "machine/r5900/ops.h"

namespace machine::r5900 {

namespace {

using S = CpuState;
// R reads and writes all 64 low bits, W takes the low 32 for the 32-bit forms, and SR reads the
// low 64 as signed. None of them touches the upper half gpr[r][1].
inline std::uint64_t& R(Core& c, int r) { return c.state().gpr[r][0]; }
inline std::uint32_t W(Core& c, int r) { return static_cast<std::uint32_t>(c.state().gpr[r][0]); }
inline std::int64_t SR(Core& c, int r) { return static_cast<std::int64_t>(c.state().gpr[r][0]); }
// The effective address is the low 32 bits of rs plus imm (the offset from simm()), wrapping at
// 2^32.
inline std::uint32_t ea(Core& c, const Op* o) { return W(c, o->rs) + o->imm; }

#define OP(name) const Op* name(Core& c, const Op* o)

// --- Arithmetic and logic ------------------------------------------------------

OP(nop) {
  (void)c;
  // Also runs ssnop and pref, which the decoder maps here.
  return o + 1;
}
// The 32-bit sum wraps and is then sign-extended. Example: 0x7fffffff + 1 gives 0xffffffff80000000
// with no fault.
OP(addu) { R(c, o->rd) = sx32(W(c, o->rs) + W(c, o->rt)); return o + 1; }
OP(subu) { R(c, o->rd) = sx32(W(c, o->rs) - W(c, o->rt)); return o + 1; }
// The operands are added in 64 bits so the sum is exact; a sum that differs from its own int32
// truncation has overflowed. Example: 0x7fffffff + 1 = 2^31, which truncates to -2^31, so fault()
// is called.
OP(add) {
  const std::int64_t r = static_cast<std::int64_t>(static_cast<std::int32_t>(W(c, o->rs))) +
                         static_cast<std::int32_t>(W(c, o->rt));
  if (r != static_cast<std::int32_t>(r)) c.fault(o, "integer overflow");
  R(c, o->rd) = static_cast<std::uint64_t>(r);
  return o + 1;
}
OP(sub) {
  const std::int64_t r = static_cast<std::int64_t>(static_cast<std::int32_t>(W(c, o->rs))) -
                         static_cast<std::int32_t>(W(c, o->rt));
  if (r != static_cast<std::int32_t>(r)) c.fault(o, "integer overflow");
  R(c, o->rd) = static_cast<std::uint64_t>(r);
  return o + 1;
}
// The 64-bit forms wrap modulo 2^64, with no sign-extension step.
OP(daddu) { R(c, o->rd) = R(c, o->rs) + R(c, o->rt); return o + 1; }
OP(dsubu) { R(c, o->rd) = R(c, o->rs) - R(c, o->rt); return o + 1; }
OP(and_) { R(c, o->rd) = R(c, o->rs) & R(c, o->rt); return o + 1; }
OP(or_) { R(c, o->rd) = R(c, o->rs) | R(c, o->rt); return o + 1; }
OP(xor_) { R(c, o->rd) = R(c, o->rs) ^ R(c, o->rt); return o + 1; }
OP(nor) { R(c, o->rd) = ~(R(c, o->rs) | R(c, o->rt)); return o + 1; }
// slt compares the whole low 64 bits as signed, and sltu compares them as unsigned.
OP(slt) { R(c, o->rd) = SR(c, o->rs) < SR(c, o->rt); return o + 1; }
OP(sltu) { R(c, o->rd) = R(c, o->rs) < R(c, o->rt); return o + 1; }
// When the condition fails, rd is not written and keeps its value.
OP(movz) { if (R(c, o->rt) == 0) R(c, o->rd) = R(c, o->rs); return o + 1; }
OP(movn) { if (R(c, o->rt) != 0) R(c, o->rd) = R(c, o->rs); return o + 1; }

// imm is added to the low word and the 32-bit sum is sign-extended.
OP(addiu) { R(c, o->rt) = sx32(W(c, o->rs) + o->imm); return o + 1; }
OP(addi) {
  const std::int64_t r = static_cast<std::int64_t>(static_cast<std::int32_t>(W(c, o->rs))) +
                         static_cast<std::int32_t>(o->imm);
  if (r != static_cast<std::int32_t>(r)) c.fault(o, "integer overflow");
  R(c, o->rt) = static_cast<std::uint64_t>(r);
  return o + 1;
}
// sx32 widens the 32-bit immediate to 64 bits with its sign.
OP(daddiu) { R(c, o->rt) = R(c, o->rs) + sx32(o->imm); return o + 1; }
OP(slti) { R(c, o->rt) = SR(c, o->rs) < static_cast<std::int32_t>(o->imm); return o + 1; }
// The immediate is sign-extended first and then compared unsigned, so an immediate of -1 becomes
// the largest 64-bit value.
OP(sltiu) { R(c, o->rt) = R(c, o->rs) < sx32(o->imm); return o + 1; }
// imm is a 32-bit value, so the upper 32 bits of an andi result are always zero, while ori and
// xori leave rs's upper bits as they are.
OP(andi) { R(c, o->rt) = R(c, o->rs) & o->imm; return o + 1; }
OP(ori) { R(c, o->rt) = R(c, o->rs) | o->imm; return o + 1; }
OP(xori) { R(c, o->rt) = R(c, o->rs) ^ o->imm; return o + 1; }
// The shift stays within 32 bits and the result is sign-extended. Example: imm 0x8000 gives
// 0xffffffff80000000.
OP(lui) { R(c, o->rt) = sx32(o->imm << 16); return o + 1; }

// --- Shifts ------------------------------------------------------------------------

OP(sll) { R(c, o->rd) = sx32(W(c, o->rt) << o->sa); return o + 1; }
OP(srl) { R(c, o->rd) = sx32(W(c, o->rt) >> o->sa); return o + 1; }
// The low word is shifted as int32, so the sign fills from the left; the result is then
// sign-extended again.
OP(sra) { R(c, o->rd) = sx32(static_cast<std::uint32_t>(static_cast<std::int32_t>(W(c, o->rt)) >> o->sa)); return o + 1; }
// Only the low five bits of rs count as the amount.
OP(sllv) { R(c, o->rd) = sx32(W(c, o->rt) << (W(c, o->rs) & 31)); return o + 1; }
OP(srlv) { R(c, o->rd) = sx32(W(c, o->rt) >> (W(c, o->rs) & 31)); return o + 1; }
OP(srav) {
  R(c, o->rd) = sx32(static_cast<std::uint32_t>(static_cast<std::int32_t>(W(c, o->rt)) >> (W(c, o->rs) & 31)));
  return o + 1;
}
// For dsll32, dsrl32 and dsra32, the decoder adds 32 to sa, so the amount here ranges from 0 to
// 63.
OP(dsll) { R(c, o->rd) = R(c, o->rt) << o->sa; return o + 1; }
OP(dsrl) { R(c, o->rd) = R(c, o->rt) >> o->sa; return o + 1; }
OP(dsra) { R(c, o->rd) = static_cast<std::uint64_t>(SR(c, o->rt) >> o->sa); return o + 1; }
// Only the low six bits of rs count as the amount.
OP(dsllv) { R(c, o->rd) = R(c, o->rt) << (W(c, o->rs) & 63); return o + 1; }
OP(dsrlv) { R(c, o->rd) = R(c, o->rt) >> (W(c, o->rs) & 63); return o + 1; }
OP(dsrav) { R(c, o->rd) = static_cast<std::uint64_t>(SR(c, o->rt) >> (W(c, o->rs) & 63)); return o + 1; }

// --- HI/LO, multiply and divide -------------------------------------------------
// mult and multu write LO to rd as well (the R5900's three-operand form;
// rd is $zero in the two-operand one).

void set_hilo(Core& c, int unit, std::uint32_t lo, std::uint32_t hi) {
  // Each half is stored sign-extended from its 32 bits, in LO/HI for unit 0 or in LO1/HI1 for unit
  // 1.
  c.state().lo[unit] = sx32(lo);
  c.state().hi[unit] = sx32(hi);
}

// The signed 32x32 product is exact in 64 bits. Its low word goes to LO and its high word to HI,
// and rd gets the sign-extended LO.
template <int unit>
OP(mult) {
  const std::int64_t p = static_cast<std::int64_t>(static_cast<std::int32_t>(W(c, o->rs))) *
                         static_cast<std::int32_t>(W(c, o->rt));
  set_hilo(c, unit, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32));
  R(c, o->rd) = c.state().lo[unit];
  return o + 1;
}
template <int unit>
OP(multu) {
  const std::uint64_t p = std::uint64_t{W(c, o->rs)} * W(c, o->rt);
  set_hilo(c, unit, static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p >> 32));
  R(c, o->rd) = c.state().lo[unit];
  return o + 1;
}
// madd / maddu: HI:LO += rs * rt, rd = LO.
template <int unit, bool is_signed>
OP(madd) {
  // Rebuilds the 64-bit HI:LO from the low words: LO is masked because it is stored sign-extended,
  // and HI's upper bits shift out. Example: HI 1 with LO 0xffffffff80000000 gives 0x180000000.
  const std::uint64_t acc = (c.state().hi[unit] << 32) | (c.state().lo[unit] & 0xffffffffu);
  std::uint64_t p;
  if constexpr (is_signed)
    p = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(W(c, o->rs))) *
                                   static_cast<std::int32_t>(W(c, o->rt)));
  else
    p = std::uint64_t{W(c, o->rs)} * W(c, o->rt);
  // The sum wraps modulo 2^64; the signed product is added as its two's-complement bits.
  const std::uint64_t r = acc + p;
  set_hilo(c, unit, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r >> 32));
  R(c, o->rd) = c.state().lo[unit];
  return o + 1;
}
// Division by zero leaves what the hardware leaves (a quotient of -1 or 1,
// the dividend as remainder); the compiler guards it with a trap.
template <int unit>
OP(div) {
  const auto n = static_cast<std::int32_t>(W(c, o->rs)), d = static_cast<std::int32_t>(W(c, o->rt));
  // A zero divisor is checked first, then INT32_MIN / -1, whose quotient 2^31 does not fit in
  // int32; that case gives LO 0x80000000 and HI 0. C++ / and % truncate toward zero, so -7 / 2
  // gives LO -3 and HI -1.
  if (d == 0)
    set_hilo(c, unit, n >= 0 ? 0xffffffffu : 1u, static_cast<std::uint32_t>(n));
  else if (n == INT32_MIN && d == -1)
    set_hilo(c, unit, 0x80000000u, 0);
  else
    set_hilo(c, unit, static_cast<std::uint32_t>(n / d), static_cast<std::uint32_t>(n % d));
  return o + 1;
}
template <int unit>
OP(divu) {
  const std::uint32_t n = W(c, o->rs), d = W(c, o->rt);
  // A zero divisor gives LO 0xffffffff (sign-extended) and HI the dividend.
  if (d == 0)
    set_hilo(c, unit, 0xffffffffu, n);
  else
    set_hilo(c, unit, n / d, n % d);
  return o + 1;
}
template <int unit>
OP(mfhi) { R(c, o->rd) = c.state().hi[unit]; return o + 1; }
template <int unit>
OP(mflo) { R(c, o->rd) = c.state().lo[unit]; return o + 1; }
// All 64 low bits of rs are copied, with no sign-extension from 32 bits.
template <int unit>
OP(mthi) { c.state().hi[unit] = R(c, o->rs); return o + 1; }
template <int unit>
OP(mtlo) { c.state().lo[unit] = R(c, o->rs); return o + 1; }
OP(mfsa) { R(c, o->rd) = c.state().sa; return o + 1; }
// Only the low four bits of rs are kept.
OP(mtsa) { c.state().sa = W(c, o->rs) & 0xf; return o + 1; }
// mtsab sets SA to (rs ^ imm) & 15, a byte count; mtsah sets it to the halfword count times two.
// Example: mtsah with rs 3 and imm 0 gives SA 6.
OP(mtsab) { c.state().sa = ((W(c, o->rs) & 15) ^ (o->imm & 15)); return o + 1; }
OP(mtsah) { c.state().sa = ((W(c, o->rs) & 7) ^ (o->imm & 7)) * 2; return o + 1; }

// --- Branches and jumps ------------------------------------------------------------
// The condition is taken before the delay slot runs; o->imm is the target.

template <bool (*cond)(Core&, const Op*)>
OP(branch_link) {
  // The condition is read before $ra is written, so a test on $ra sees its old value. The link
  // address pc + 8 skips the delay slot.
  const bool taken = cond(c, o);
  R(c, kRa) = sx32(c.pc_of(o) + 8);
  run_delay_slot(c, o);
  // When not taken, execution goes on at o + 2, past the delay slot that has already run.
  return taken ? c.jump(o, o->imm) : o + 2;
}
template <bool (*cond)(Core&, const Op*)>
OP(branch_link_likely) {
  const bool taken = cond(c, o);
  R(c, kRa) = sx32(c.pc_of(o) + 8);
  // When not taken, the slot is skipped: not_in_delay_slot() is called on it and execution resumes
  // at o + 2.
  if (!taken) {
    c.not_in_delay_slot(o);
    return o + 2;
  }
  run_delay_slot(c, o);
  return c.jump(o, o->imm);
}

// eq and ne compare the full 64-bit low halves; lez through gez read rs as signed 64.
bool eq(Core& c, const Op* o) { return R(c, o->rs) == R(c, o->rt); }
bool ne(Core& c, const Op* o) { return R(c, o->rs) != R(c, o->rt); }
bool lez(Core& c, const Op* o) { return SR(c, o->rs) <= 0; }
bool gtz(Core& c, const Op* o) { return SR(c, o->rs) > 0; }
bool ltz(Core& c, const Op* o) { return SR(c, o->rs) < 0; }
bool gez(Core& c, const Op* o) { return SR(c, o->rs) >= 0; }
// j decodes as branch<always>.
bool always(Core&, const Op*) { return true; }

OP(jal) {
  R(c, kRa) = sx32(c.pc_of(o) + 8);
  run_delay_slot(c, o);
  return c.jump(o, o->imm);
}
OP(jr) {
  // The target is read before the delay slot runs, so a slot that writes rs does not change where
  // the jump goes.
  const std::uint32_t target = W(c, o->rs);
  run_delay_slot(c, o);
  return c.jump(o, target);
}
OP(jalr) {
  const std::uint32_t target = W(c, o->rs);
  // rd is written after the target is read, so jalr with rd equal to rs still jumps to rs's old
  // value.
  R(c, o->rd) = sx32(c.pc_of(o) + 8);
  run_delay_slot(c, o);
  return c.jump(o, target);
}

// --- Traps, system calls, safe points -----------------------------------------------

template <bool (*cond)(Core&, const Op*)>
OP(trap) {
  if (cond(c, o)) c.fault(o, "trap taken");
  return o + 1;
}
bool t_ge(Core& c, const Op* o) { return SR(c, o->rs) >= SR(c, o->rt); }
bool t_geu(Core& c, const Op* o) { return R(c, o->rs) >= R(c, o->rt); }
bool t_lt(Core& c, const Op* o) { return SR(c, o->rs) < SR(c, o->rt); }
bool t_ltu(Core& c, const Op* o) { return R(c, o->rs) < R(c, o->rt); }
// teqi and tnei compare the signed 64-bit register with the immediate sign-extended from 32 bits.
bool t_eqi(Core& c, const Op* o) { return SR(c, o->rs) == static_cast<std::int32_t>(o->imm); }
bool t_nei(Core& c, const Op* o) { return SR(c, o->rs) != static_cast<std::int32_t>(o->imm); }

OP(syscall) {
  // syscall, sync and cache each call note_pc() before handing control to the host.
  c.note_pc(o);
  c.host().syscall();
  return o + 1;
}
// break 1 is the program's own stop with a message: its address in $a0.
OP(break_) {
  // Reads at most 200 bytes from $a0, stopping at a NUL or at the first address for which
  // host_bytes returns null, so an unterminated or unmapped string still gives a message.
  std::string what = "break";
  if (o->imm == 1) {
    const auto a0 = static_cast<std::uint32_t>(c.state().gpr[kA0][0]);
    std::string text;
    for (std::uint32_t a = a0; text.size() < 200; ++a) {
      const std::uint8_t* p = c.host_bytes(a, 1);
      if (!p || *p == 0) break;
      text += static_cast<char>(*p);
    }
    what = "program stopped: " + text + " (break 1)";
  }
  c.fault(o, what);
}
OP(sync) {
  c.note_pc(o);
  c.host().sync(false);
  return o + 1;
}
OP(sync_p) {
  c.note_pc(o);
  c.host().sync(true);
  return o + 1;
}

// --- Loads and stores -----------------------------------------------------------------

template <typename T>
OP(load_signed) {
  // T is signed here, so the loaded value sign-extends through int64 to all 64 bits; lw uses
  // int32_t, while lwu zero-extends through load_unsigned.
  R(c, o->rt) = static_cast<std::uint64_t>(static_cast<std::int64_t>(c.load<T>(o, ea(c, o))));
  return o + 1;
}
template <typename T>
OP(load_unsigned) {
  R(c, o->rt) = c.load<T>(o, ea(c, o));
  return o + 1;
}
template <typename T>
OP(store) {
  // Only the low sizeof(T) bytes of rt are stored.
  c.store<T>(o, ea(c, o), static_cast<T>(R(c, o->rt)));
  return o + 1;
}
// lq/sq ignore the low four bits of the address.
OP(lq) {
  // Both elements of gpr[rt] take part. Example: the address 0x1007 loads the 16 bytes at 0x1000.
  c.load128(o, ea(c, o) & ~15u, c.state().gpr[o->rt]);
  return o + 1;
}
OP(sq) {
  c.store128(o, ea(c, o) & ~15u, c.state().gpr[o->rt]);
  return o + 1;
}

// The unaligned pairs, on the aligned word (or doubleword) around the
// address, little-endian: lwl/ldl fill the high bytes, lwr/ldr the low.
template <typename T, bool left>
OP(load_part) {
  // k is the address's offset in the aligned unit. Example: lwl at 0x1001 gives k 1 and shift 16,
  // so memory's low two bytes fill the register's high two bytes, and the old low 16 bits stay;
  // lwr there gives shift 8 and keeps only the old top byte.
  constexpr unsigned n = sizeof(T);
  const std::uint32_t addr = ea(c, o);
  const unsigned k = addr & (n - 1);
  const T mem = c.load<T>(o, addr & ~(n - 1));
  const T old = static_cast<T>(R(c, o->rt));
  T v;
  if (left) {
    const unsigned shift = 8 * (n - 1 - k);
    const T keep = shift == 0 ? T{0} : static_cast<T>((T{1} << shift) - 1);
    v = static_cast<T>((old & keep) | static_cast<T>(mem << shift));
  } else {
    const unsigned shift = 8 * k;
    const T keep = shift == 0 ? T{0} : static_cast<T>(~(~T{0} >> shift));
    v = static_cast<T>((old & keep) | (mem >> shift));
  }
  // lwl and lwr sign-extend the merged word, while ldl and ldr replace all 64 bits.
  if constexpr (n == 4)
    R(c, o->rt) = sx32(v);
  else
    R(c, o->rt) = v;
  return o + 1;
}
template <typename T, bool left>
OP(store_part) {
  // The store is a read-modify-write of the aligned unit: it loads it, merges rt's bytes in, and
  // stores it back.
  constexpr unsigned n = sizeof(T);
  const std::uint32_t addr = ea(c, o);
  const unsigned k = addr & (n - 1);
  const std::uint32_t aligned = addr & ~(n - 1);
  const T mem = c.load<T>(o, aligned);
  const T reg = static_cast<T>(R(c, o->rt));
  T v;
  if (left) {
    const unsigned shift = 8 * (n - 1 - k);
    const T keep = k == n - 1 ? T{0} : static_cast<T>(~(~T{0} >> shift));
    // Example for swl with k 1: shift 16 and keep 0xffff0000, so memory's top two bytes stay and
    // rt's top two bytes land in bytes 0 and 1.
    v = static_cast<T>((mem & keep) | (reg >> shift));
  } else {
    const unsigned shift = 8 * k;
    const T keep = shift == 0 ? T{0} : static_cast<T>((T{1} << shift) - 1);
    // Example for swr with k 1: keep 0xff, so memory's byte 0 stays and rt's low three bytes fill
    // bytes 1 to 3.
    v = static_cast<T>((mem & keep) | static_cast<T>(reg << shift));
  }
  c.store<T>(o, aligned, v);
  return o + 1;
}

OP(cache) {
  // Hit write-back (with or without invalidate): the line holding the
  // address reaches memory, wherever in its 64 bytes the address lies.
  if (o->rt == 0x14 || o->rt == 0x18) {
    c.note_pc(o);
    c.host().writeback_line(ea(c, o) & ~63u);
  }
  return o + 1;
}

#undef OP

// --- The decoder -------------------------------------------------------------------------

Decoded d(Handler fn, const char* name, const char* format, std::uint8_t rs, std::uint8_t rt, std::uint8_t rd,
          std::uint8_t sa, std::uint32_t imm) {
  // The arguments run rs, rt, rd, sa, imm, matching Op's fields; callers pass 0 for fields a form
  // does not use.
  return {{fn, rs, rt, rd, sa, imm}, name, format};
}

Decoded special(std::uint32_t w) {
  using namespace field;
  // r is rd passed through dest(), for the forms that write rd. The shift lambda takes its own
  // amount so that the 32 forms can add 32.
  const std::uint8_t s = rs(w), t = rt(w), r = dest(rd(w)), a = sa(w);
  auto rrr = [&](Handler fn, const char* name) { return d(fn, name, "%d, %s, %t", s, t, r, a, 0); };
  auto shift = [&](Handler fn, const char* name, std::uint8_t amount) {
    return d(fn, name, "%d, %t, %a", s, t, r, amount, 0);
  };
  auto shiftv = [&](Handler fn, const char* name) { return d(fn, name, "%d, %t, %s", s, t, r, a, 0); };
  switch (funct(w)) {
    case 0x00:
      // The all-zero word decodes as nop and 0x40 (sll with sa 1) as ssnop; both run the nop
      // handler.
      if (w == 0) return d(nop, "nop", "", 0, 0, 0, 0, 0);
      if (w == 0x40) return d(nop, "ssnop", "", 0, 0, 0, 0, 0);
      return shift(sll, "sll", a);
    case 0x02: return shift(srl, "srl", a);
    case 0x03: return shift(sra, "sra", a);
    case 0x04: return shiftv(sllv, "sllv");
    case 0x06: return shiftv(srlv, "srlv");
    case 0x07: return shiftv(srav, "srav");
    case 0x08: return d(jr, "jr", "%s", s, 0, 0, 0, 0);
    case 0x09: return d(jalr, "jalr", "%d, %s", s, 0, r, 0, 0);
    case 0x0a: return rrr(movz, "movz");
    case 0x0b: return rrr(movn, "movn");
    case 0x0c: return d(syscall, "syscall", "", 0, 0, 0, 0, 0);
    case 0x0d: return d(break_, "break", "%q", 0, 0, 0, 0, (w >> 6) & 0xfffff);
    // An sa field of 0x10 marks sync.p; any other sa gives plain sync.
    case 0x0f: return a == 0x10 ? d(sync_p, "sync.p", "", 0, 0, 0, 0, 0) : d(sync, "sync", "", 0, 0, 0, 0, 0);
    case 0x10: return d(mfhi<0>, "mfhi", "%d", 0, 0, r, 0, 0);
    case 0x11: return d(mthi<0>, "mthi", "%s", s, 0, 0, 0, 0);
    case 0x12: return d(mflo<0>, "mflo", "%d", 0, 0, r, 0, 0);
    case 0x13: return d(mtlo<0>, "mtlo", "%s", s, 0, 0, 0, 0);
    case 0x14: return shiftv(dsllv, "dsllv");
    case 0x16: return shiftv(dsrlv, "dsrlv");
    case 0x17: return shiftv(dsrav, "dsrav");
    case 0x18: return rrr(mult<0>, "mult");
    case 0x19: return rrr(multu<0>, "multu");
    case 0x1a: return d(div<0>, "div", "%s, %t", s, t, 0, 0, 0);
    case 0x1b: return d(divu<0>, "divu", "%s, %t", s, t, 0, 0, 0);
    case 0x20: return rrr(add, "add");
    case 0x21: return rrr(addu, "addu");
    case 0x22: return rrr(sub, "sub");
    case 0x23: return rrr(subu, "subu");
    case 0x24: return rrr(and_, "and");
    case 0x25: return rrr(or_, "or");
    case 0x26: return rrr(xor_, "xor");
    case 0x27: return rrr(nor, "nor");
    case 0x28: return d(mfsa, "mfsa", "%d", 0, 0, r, 0, 0);
    case 0x29: return d(mtsa, "mtsa", "%s", s, 0, 0, 0, 0);
    case 0x2a: return rrr(slt, "slt");
    case 0x2b: return rrr(sltu, "sltu");
    case 0x2d: return rrr(daddu, "daddu");
    case 0x2f: return rrr(dsubu, "dsubu");
    case 0x30: return d(trap<t_ge>, "tge", "%s, %t", s, t, 0, 0, 0);
    case 0x31: return d(trap<t_geu>, "tgeu", "%s, %t", s, t, 0, 0, 0);
    case 0x32: return d(trap<t_lt>, "tlt", "%s, %t", s, t, 0, 0, 0);
    case 0x33: return d(trap<t_ltu>, "tltu", "%s, %t", s, t, 0, 0, 0);
    case 0x34: return d(trap<eq>, "teq", "%s, %t", s, t, 0, 0, 0);
    case 0x36: return d(trap<ne>, "tne", "%s, %t", s, t, 0, 0, 0);
    case 0x38: return shift(dsll, "dsll", a);
    case 0x3a: return shift(dsrl, "dsrl", a);
    case 0x3b: return shift(dsra, "dsra", a);
    // The 32 forms reuse dsll, dsrl and dsra with 32 added to the amount. Example: dsll32 with sa
    // 4 shifts by 36.
    case 0x3c: return shift(dsll, "dsll32", static_cast<std::uint8_t>(a + 32));
    case 0x3e: return shift(dsrl, "dsrl32", static_cast<std::uint8_t>(a + 32));
    case 0x3f: return shift(dsra, "dsra32", static_cast<std::uint8_t>(a + 32));
  }
  return unknown(w);
}

Decoded regimm(std::uint32_t w, std::uint32_t pc) {
  using namespace field;
  const std::uint8_t s = rs(w);
  // The target is pc + 4 plus the offset times four, wrapping at 2^32.
  const std::uint32_t target = pc + 4 + (simm(w) << 2);
  auto b = [&](Handler fn, const char* name) { return d(fn, name, "%s, %b", s, 0, 0, 0, target); };
  switch (rt(w)) {
    case 0x00: return b(branch<ltz>, "bltz");
    case 0x01: return b(branch<gez>, "bgez");
    case 0x02: return b(branch_likely<ltz>, "bltzl");
    case 0x03: return b(branch_likely<gez>, "bgezl");
    // teqi, tnei, mtsab and mtsah carry the signed immediate in imm.
    case 0x0c: return d(trap<t_eqi>, "teqi", "%s, %i", s, 0, 0, 0, simm(w));
    case 0x0e: return d(trap<t_nei>, "tnei", "%s, %i", s, 0, 0, 0, simm(w));
    case 0x10: return b(branch_link<ltz>, "bltzal");
    case 0x11: return b(branch_link<gez>, "bgezal");
    case 0x12: return b(branch_link_likely<ltz>, "bltzall");
    case 0x13: return b(branch_link_likely<gez>, "bgezall");
    case 0x18: return d(mtsab, "mtsab", "%s, %i", s, 0, 0, 0, simm(w));
    case 0x19: return d(mtsah, "mtsah", "%s, %i", s, 0, 0, 0, simm(w));
  }
  return unknown(w);
}

}  // namespace

Decoded decode(std::uint32_t w, std::uint32_t pc) {
  using namespace field;
  // td is rt passed through dest(), for the forms that write rt (immediates and loads); stores and
  // branches only read rt and take t.
  const std::uint8_t s = rs(w), t = rt(w), td = dest(rt(w));
  const std::uint32_t target = pc + 4 + (simm(w) << 2);
  auto b2 = [&](Handler fn, const char* name) { return d(fn, name, "%s, %t, %b", s, t, 0, 0, target); };
  auto b1 = [&](Handler fn, const char* name) { return d(fn, name, "%s, %b", s, 0, 0, 0, target); };
  auto ri = [&](Handler fn, const char* name) { return d(fn, name, "%t, %s, %i", s, td, 0, 0, simm(w)); };
  auto ru = [&](Handler fn, const char* name) { return d(fn, name, "%t, %s, %u", s, td, 0, 0, uimm(w)); };
  auto ld = [&](Handler fn, const char* name) { return d(fn, name, "%t, %m", s, td, 0, 0, simm(w)); };
  auto st = [&](Handler fn, const char* name) { return d(fn, name, "%t, %m", s, t, 0, 0, simm(w)); };
  switch (op(w)) {
    case 0x00: return special(w);
    case 0x01: return regimm(w, pc);
    // j and jal keep the top four bits of pc + 4 and replace the rest with the 26-bit index times
    // four. Example: pc 0x0ffffffc with index 0x40 targets 0x10000100.
    case 0x02: return d(branch<always>, "j", "%j", 0, 0, 0, 0, ((pc + 4) & 0xf0000000u) | ((w & 0x03ffffffu) << 2));
    case 0x03: return d(jal, "jal", "%j", 0, 0, 0, 0, ((pc + 4) & 0xf0000000u) | ((w & 0x03ffffffu) << 2));
    case 0x04: return b2(branch<eq>, "beq");
    case 0x05: return b2(branch<ne>, "bne");
    case 0x06: return b1(branch<lez>, "blez");
    case 0x07: return b1(branch<gtz>, "bgtz");
    case 0x08: return ri(addi, "addi");
    case 0x09: return ri(addiu, "addiu");
    case 0x0a: return ri(slti, "slti");
    case 0x0b: return ri(sltiu, "sltiu");
    case 0x0c: return ru(andi, "andi");
    case 0x0d: return ru(ori, "ori");
    case 0x0e: return ru(xori, "xori");
    case 0x0f: return d(lui, "lui", "%t, %u", 0, td, 0, 0, uimm(w));
    case 0x10: return decode_cop0(w);
    case 0x11: return decode_cop1(w, pc);
    case 0x12: return decode_cop2(w);
    case 0x14: return b2(branch_likely<eq>, "beql");
    case 0x15: return b2(branch_likely<ne>, "bnel");
    case 0x16: return b1(branch_likely<lez>, "blezl");
    case 0x17: return b1(branch_likely<gtz>, "bgtzl");
    case 0x19: return ri(daddiu, "daddiu");
    case 0x1a: return ld(load_part<std::uint64_t, true>, "ldl");
    case 0x1b: return ld(load_part<std::uint64_t, false>, "ldr");
    case 0x1c: return decode_mmi(w);
    // lq writes rt, so it takes td; sq reads rt, so it takes t.
    case 0x1e: return d(lq, "lq", "%t, %m", s, td, 0, 0, simm(w));
    case 0x1f: return d(sq, "sq", "%t, %m", s, t, 0, 0, simm(w));
    case 0x20: return ld(load_signed<std::int8_t>, "lb");
    case 0x21: return ld(load_signed<std::int16_t>, "lh");
    case 0x22: return ld(load_part<std::uint32_t, true>, "lwl");
    case 0x23: return ld(load_signed<std::int32_t>, "lw");
    case 0x24: return ld(load_unsigned<std::uint8_t>, "lbu");
    case 0x25: return ld(load_unsigned<std::uint16_t>, "lhu");
    case 0x26: return ld(load_part<std::uint32_t, false>, "lwr");
    case 0x27: return ld(load_unsigned<std::uint32_t>, "lwu");
    case 0x28: return st(store<std::uint8_t>, "sb");
    case 0x29: return st(store<std::uint16_t>, "sh");
    case 0x2a: return st(store_part<std::uint32_t, true>, "swl");
    case 0x2b: return st(store<std::uint32_t>, "sw");
    case 0x2c: return st(store_part<std::uint64_t, true>, "sdl");
    case 0x2d: return st(store_part<std::uint64_t, false>, "sdr");
    case 0x2e: return st(store_part<std::uint32_t, false>, "swr");
    case 0x2f: return d(cache, "cache", "%k, %m", s, t, 0, 0, simm(w));
    case 0x31:
    // decode_cop1 checks the major opcode itself and picks out lwc1 and swc1.
    case 0x39: return decode_cop1(w, pc);  // lwc1, swc1
    // pref decodes to nop; its operands are kept only for the disassembly.
    case 0x33: return d(nop, "pref", "%k, %m", s, t, 0, 0, simm(w));
    case 0x36:
    case 0x3e: return decode_lqc2_sqc2(w);
    case 0x37: return ld(load_unsigned<std::uint64_t>, "ld");
    case 0x3f: return st(store<std::uint64_t>, "sd");
  }
  return unknown(w);
}

namespace {
const Op* unknown_op(Core& c, const Op* o) { c.fault(o, "an instruction this core does not know"); }
}  // namespace

// The word is not kept, so an unknown word disassembles as "(unknown)" with no operands.
Decoded unknown(std::uint32_t) { return {{unknown_op, 0, 0, 0, 0, 0}, "(unknown)", ""}; }

// Exposed to the other groups (mmi.cpp): HI1/LO1 forms.
namespace detail {
// The templates sit in an unnamed namespace, so these functions hand other files their unit-1
// instances.
Handler mult1() { return mult<1>; }
Handler multu1() { return multu<1>; }
Handler div1() { return div<1>; }
Handler divu1() { return divu<1>; }
Handler mfhi1() { return mfhi<1>; }
Handler mflo1() { return mflo<1>; }
Handler mthi1() { return mthi<1>; }
Handler mtlo1() { return mtlo<1>; }
// Maps the run-time pair onto one of the four compile-time instances; any unit other than 0 picks
// unit 1.
Handler madd_form(int unit, bool is_signed) {
  return unit == 0 ? (is_signed ? madd<0, true> : madd<0, false>) : (is_signed ? madd<1, true> : madd<1, false>);
}
}  // namespace detail

}  // namespace machine::r5900
