// COP1: single-precision floats. Every operation is one IEEE single
// operation rounded to nearest even, as the host build computes it (the
// host build's frames are the reference; the console's own FPU rounds
// otherwise). The multiply-add forms round after the multiply and after
// the add, as the host build does with contraction off. Conversions to
// integers truncate toward zero and saturate at the 32-bit limits.
#include <bit>
#include <cmath>

#include "machine/r5900/ops.h"

namespace machine::r5900 {

namespace {

// FPU registers hold raw bits; these helpers bit_cast them to and from float only where arithmetic
// is needed.
inline float F(Core& c, int r) { return std::bit_cast<float>(c.state().fpr[r]); }
inline void setF(Core& c, int r, float v) { c.state().fpr[r] = std::bit_cast<std::uint32_t>(v); }
inline float acc(Core& c) { return std::bit_cast<float>(c.state().facc); }
inline void set_acc(Core& c, float v) { c.state().facc = std::bit_cast<std::uint32_t>(v); }

// Fields: rd = fd, rs = fs, rt = ft.
#define OP(name) const Op* name(Core& c, const Op* o)
OP(add_s) { setF(c, o->rd, F(c, o->rs) + F(c, o->rt)); return o + 1; }
OP(sub_s) { setF(c, o->rd, F(c, o->rs) - F(c, o->rt)); return o + 1; }
OP(mul_s) { setF(c, o->rd, F(c, o->rs) * F(c, o->rt)); return o + 1; }
OP(div_s) { setF(c, o->rd, F(c, o->rs) / F(c, o->rt)); return o + 1; }
// The R5900's sqrt.s takes its operand in the ft field (fs is zero), as its
// rsqrt.s takes the root's.
OP(sqrt_s) { setF(c, o->rd, std::sqrt(F(c, o->rt))); return o + 1; }
// rsqrt.s divides fs by the square root of ft, so it rounds twice: once for the root and once for
// the division.
OP(rsqrt_s) { setF(c, o->rd, F(c, o->rs) / std::sqrt(F(c, o->rt))); return o + 1; }
// abs.s, neg.s and mov.s work on the bits directly, so they change at most the sign bit and never
// pass through float arithmetic, even for a NaN.
OP(abs_s) { c.state().fpr[o->rd] = c.state().fpr[o->rs] & 0x7fffffffu; return o + 1; }
OP(neg_s) { c.state().fpr[o->rd] = c.state().fpr[o->rs] ^ 0x80000000u; return o + 1; }
OP(mov_s) { c.state().fpr[o->rd] = c.state().fpr[o->rs]; return o + 1; }
// std::fmax and std::fmin return the other operand when exactly one of the two is NaN.
OP(max_s) { setF(c, o->rd, std::fmax(F(c, o->rs), F(c, o->rt))); return o + 1; }
OP(min_s) { setF(c, o->rd, std::fmin(F(c, o->rs), F(c, o->rt))); return o + 1; }
OP(adda_s) { set_acc(c, F(c, o->rs) + F(c, o->rt)); return o + 1; }
OP(suba_s) { set_acc(c, F(c, o->rs) - F(c, o->rt)); return o + 1; }
OP(mula_s) { set_acc(c, F(c, o->rs) * F(c, o->rt)); return o + 1; }
// madd.s and msub.s read the accumulator without changing it; only the a-forms write facc.
OP(madd_s) { setF(c, o->rd, acc(c) + F(c, o->rs) * F(c, o->rt)); return o + 1; }
OP(msub_s) { setF(c, o->rd, acc(c) - F(c, o->rs) * F(c, o->rt)); return o + 1; }
OP(madda_s) { set_acc(c, acc(c) + F(c, o->rs) * F(c, o->rt)); return o + 1; }
OP(msuba_s) { set_acc(c, acc(c) - F(c, o->rs) * F(c, o->rt)); return o + 1; }
// Starts from 0x80000000, which is the result for values below -2^31 and for NaN, since NaN fails
// both comparisons; values at or above 2^31 give 0x7fffffff. Example: 3.7f gives 3, -3.7f gives
// -3, and -1e10f gives 0x80000000.
OP(cvt_w_s) {
  const float x = F(c, o->rs);
  std::uint32_t bits = 0x80000000u;
  if (x >= 2147483648.0f)
    bits = 0x7fffffffu;
  else if (x >= -2147483648.0f)
    bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
  c.state().fpr[o->rd] = bits;
  return o + 1;
}
// The register's bits are read as a signed 32-bit integer; magnitudes above 2^24 round to the
// nearest float.
OP(cvt_s_w) { setF(c, o->rd, static_cast<float>(static_cast<std::int32_t>(c.state().fpr[o->rs]))); return o + 1; }
// c.f.s always clears the condition, and comparisons with a NaN operand are false, so after either
// one bc1f is taken.
OP(c_f) { c.state().fcc = false; return o + 1; }
OP(c_eq) { c.state().fcc = F(c, o->rs) == F(c, o->rt); return o + 1; }
OP(c_lt) { c.state().fcc = F(c, o->rs) < F(c, o->rt); return o + 1; }
OP(c_le) { c.state().fcc = F(c, o->rs) <= F(c, o->rt); return o + 1; }

// Moves: rt is the general register, rs the FPU register.
OP(mfc1) { c.state().gpr[o->rt][0] = sx32(c.state().fpr[o->rs]); return o + 1; }
// Only the low 32 bits of the general register are copied.
OP(mtc1) { c.state().fpr[o->rs] = static_cast<std::uint32_t>(c.state().gpr[o->rt][0]); return o + 1; }
OP(cfc1) {
  // Control register 31 reads back the condition as bit 23, which is 0 or 0x800000 since bit 31 is
  // clear; register 0 gives the constant 0x2e30; every other register reads as 0.
  c.state().gpr[o->rt][0] = o->rs == 31 ? sx32(c.state().fcc ? 1u << 23 : 0) : o->rs == 0 ? 0x2e30 : 0;
  return o + 1;
}
OP(ctc1) {
  // Only bit 23 written to register 31 is kept; writes to any other control register are dropped.
  if (o->rs == 31) c.state().fcc = (c.state().gpr[o->rt][0] >> 23) & 1;
  return o + 1;
}
OP(lwc1) {
  // Here Op::rt names the FPU register ft; the address is the low 32 bits of rs plus imm, wrapping
  // at 2^32.
  c.state().fpr[o->rt] = c.load<std::uint32_t>(o, static_cast<std::uint32_t>(c.state().gpr[o->rs][0]) + o->imm);
  return o + 1;
}
OP(swc1) {
  c.store<std::uint32_t>(o, static_cast<std::uint32_t>(c.state().gpr[o->rs][0]) + o->imm, c.state().fpr[o->rt]);
  return o + 1;
}
#undef OP

// These conditions for bc1f and bc1t read fcc as the last c.cond.s or ctc1 left it.
bool fcc_true(Core& c, const Op*) { return c.state().fcc; }
bool fcc_false(Core& c, const Op*) { return !c.state().fcc; }

// Op's fields run rs, rt, rd, sa, imm, so the word's fs field (rd position) lands in Op::rs, ft in
// Op::rt and fd (sa position) in Op::rd. f3, f2 and fst differ only in the operands the
// disassembly shows.
Decoded f3(Handler fn, const char* name, std::uint32_t w) {
  using namespace field;
  return {{fn, rd(w), rt(w), sa(w), 0, 0}, name, "%D, %S, %T"};
}
Decoded f2(Handler fn, const char* name, std::uint32_t w) {
  using namespace field;
  return {{fn, rd(w), rt(w), sa(w), 0, 0}, name, "%D, %S"};
}
Decoded fst(Handler fn, const char* name, std::uint32_t w) {
  using namespace field;
  return {{fn, rd(w), rt(w), sa(w), 0, 0}, name, "%S, %T"};
}

}  // namespace

Decoded decode_cop1(std::uint32_t w, std::uint32_t pc) {
  using namespace field;
  if (op(w) == 0x31) return {{lwc1, rs(w), rt(w), 0, 0, simm(w)}, "lwc1", "%T, %m"};
  if (op(w) == 0x39) return {{swc1, rs(w), rt(w), 0, 0, simm(w)}, "swc1", "%T, %m"};
  // Only the bc1 forms use this: pc + 4 plus the offset in words. Example: pc 0x1000 with offset
  // -2 gives 0x0ffc.
  const std::uint32_t target = pc + 4 + (simm(w) << 2);
  switch (rs(w)) {
    // mfc1 and cfc1 write a general register, so their rt goes through dest(); mtc1 and ctc1 only
    // read it and take rt as it is.
    case 0x00: return {{mfc1, rd(w), dest(rt(w)), 0, 0, 0}, "mfc1", "%t, %S"};
    case 0x02: return {{cfc1, rd(w), dest(rt(w)), 0, 0, 0}, "cfc1", "%t, %S"};
    case 0x04: return {{mtc1, rd(w), rt(w), 0, 0, 0}, "mtc1", "%t, %S"};
    case 0x06: return {{ctc1, rd(w), rt(w), 0, 0, 0}, "ctc1", "%t, %S"};
    case 0x08:
      switch (rt(w)) {
        // The low two bits of rt choose between false and true and between plain and likely.
        case 0: return {{branch<fcc_false>, 0, 0, 0, 0, target}, "bc1f", "%b"};
        case 1: return {{branch<fcc_true>, 0, 0, 0, 0, target}, "bc1t", "%b"};
        case 2: return {{branch_likely<fcc_false>, 0, 0, 0, 0, target}, "bc1fl", "%b"};
        case 3: return {{branch_likely<fcc_true>, 0, 0, 0, 0, target}, "bc1tl", "%b"};
      }
      break;
    case 0x10:
      switch (funct(w)) {
        case 0x00: return f3(add_s, "add.s", w);
        case 0x01: return f3(sub_s, "sub.s", w);
        case 0x02: return f3(mul_s, "mul.s", w);
        case 0x03: return f3(div_s, "div.s", w);
        // sqrt.s reads only ft, so its format shows fd and ft.
        case 0x04: return {{sqrt_s, rd(w), rt(w), sa(w), 0, 0}, "sqrt.s", "%D, %T"};
        case 0x05: return f2(abs_s, "abs.s", w);
        case 0x06: return f2(mov_s, "mov.s", w);
        case 0x07: return f2(neg_s, "neg.s", w);
        case 0x16: return f3(rsqrt_s, "rsqrt.s", w);
        case 0x18: return fst(adda_s, "adda.s", w);
        case 0x19: return fst(suba_s, "suba.s", w);
        case 0x1a: return fst(mula_s, "mula.s", w);
        case 0x1c: return f3(madd_s, "madd.s", w);
        case 0x1d: return f3(msub_s, "msub.s", w);
        case 0x1e: return fst(madda_s, "madda.s", w);
        case 0x1f: return fst(msuba_s, "msuba.s", w);
        // funct 0x24 in the S group decodes as trunc.w.s and runs cvt_w_s, which truncates toward
        // zero.
        case 0x24: return f2(cvt_w_s, "trunc.w.s", w);
        case 0x28: return f3(max_s, "max.s", w);
        case 0x29: return f3(min_s, "min.s", w);
        case 0x30: return fst(c_f, "c.f.s", w);
        case 0x32: return fst(c_eq, "c.eq.s", w);
        case 0x34: return fst(c_lt, "c.lt.s", w);
        case 0x36: return fst(c_le, "c.le.s", w);
      }
      break;
    // In the W group (rs 0x14), only cvt.s.w is decoded; every other funct falls through to
    // unknown().
    case 0x14:
      if (funct(w) == 0x20) return f2(cvt_s_w, "cvt.s.w", w);
      break;
  }
  // An unrecognised word still decodes, to an op that faults when it runs, so the fault comes only
  // if the instruction is executed.
  return unknown(w);
}

}  // namespace machine::r5900
