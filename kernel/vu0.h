// VU0 in macro mode: the vector unit's instructions as the EE issues them
// (COP2), one inline function per instruction on a VF register value.
//
// Registers are values: a Vu0Vf is one VF register, Vu0Acc the accumulator,
// Vu0Q the divide unit's Q register. Code reads like the macro-mode listing,
// inside out:
//
//   Vu0Vf p = vu0_madd<'z'>(               // vmaddz.xyzw  p,   c2, v.z
//       vu0_madda<'y'>(                     // vmadday.xyzw ACC, c1, v.y
//           vu0_mula<'x'>(c0, v), c1, v),   // vmulax.xyzw  ACC, c0, v.x
//       c2, v);
//
// with the broadcast field as template argument. A destination mask other
// than .xyzw is written as vu0_move<mask>(old, result).
//
// The unit has one ACC and one Q. An accumulator value (Vu0Acc) and a
// division under way (Vu0QBusy) cannot be copied, moved or kept in a
// variable: each goes straight from the instruction that makes it into the
// one that uses it, so code that needs two at once, or one twice, does not
// compile. A waited-for Q (Vu0Q) is a value read out of the unit and may be
// kept.
//
// VU0 arithmetic: there are no infinities or NaNs. A result too large in
// magnitude saturates at the largest finite float (0x7f7fffff) with its
// sign; a division by zero gives that magnitude with the quotient's sign;
// a square root is taken of the operand's magnitude; float-to-integer
// conversions truncate toward zero and saturate at the 32-bit limits.
// Operands are finite (everything the unit produces is); every field is one
// IEEE single operation rounded to nearest, on any host.
//
// A register is held as Vu0Lanes: an SSE2 register where the host has
// SSE2, four floats elsewhere (or when CORVANE_VU0_PORTABLE is defined);
// both give the same bits. Compiled for the console, the instructions are
// the unit's own (kernel/console/vu0.h), unless CORVANE_VU0_PORTABLE asks for
// the four floats there too.
//
// The random register R and the control register FBRST belong to the
// unit, not to the program, and are reached through calls.
#pragma once
#include <bit>

#include "kernel/types.h"

// Destination masks (the .xyzw suffix of an instruction).
enum : unsigned {
  VU0_X = 8,
  VU0_Y = 4,
  VU0_Z = 2,
  VU0_W = 1,
  VU0_XY = VU0_X | VU0_Y,
  VU0_XYZ = VU0_X | VU0_Y | VU0_Z,
  VU0_YZW = VU0_Y | VU0_Z | VU0_W,
  VU0_ZW = VU0_Z | VU0_W,
  VU0_XYZW = 15,
};

// FBRST (VU control register 28): the VU0 half is the low byte.
constexpr u32 VU0_FBRST_FB0 = 1u << 0;  // force break
constexpr u32 VU0_FBRST_RS0 = 1u << 1;  // reset
constexpr u32 VU0_FBRST_DE0 = 1u << 2;  // debug interrupt enable
constexpr u32 VU0_FBRST_TE0 = 1u << 3;  // T-bit enable
constexpr u32 VU0_FBRST_VU0_MASK = 0xffu;

// --- Unit state, kept by the machine ----------------------------------------

u32 vu0_read_fbrst();             // cfc2 rt, $vi28
void vu0_write_fbrst(u32 value);  // ctc2 rt, $vi28; RS0 resets VU0
void vu0_r_init(u32 bits);        // R := 1.0's exponent over the low 23 bits
u32 vu0_r_next();                 // one step of the generator; returns R
u32 vu0_r_read();                 // R

constexpr u32 VU0_MAX_BITS = 0x7f7fffff;  // the largest finite float
constexpr u32 VU0_SIXTEEN_BITS = 0x41800000;
constexpr float VU0_MAX = std::bit_cast<float>(VU0_MAX_BITS);

template <char f>
constexpr int vu0_field_index() {
  static_assert(f == 'x' || f == 'y' || f == 'z' || f == 'w', "fields are x, y, z, w");
  return f == 'x' ? 0 : f == 'y' ? 1 : f == 'z' ? 2 : 3;
}

#if defined(CORVANE_EE) && !defined(CORVANE_VU0_PORTABLE)
// On the console: COP2 instructions.
#include "kernel/console/vu0.h"
#else
#if defined(__SSE2__) && !defined(CORVANE_VU0_PORTABLE)
#include "kernel/host/vu0_lanes_sse2.h"
#else
#include "kernel/host/vu0_lanes_portable.h"
#endif

struct Vu0Vf {
  Vu0Lanes v;
};
struct Vu0Acc {
  explicit Vu0Acc(Vu0Lanes lanes) : v(lanes) {}
  Vu0Acc(const Vu0Acc&) = delete;
  Vu0Acc& operator=(const Vu0Acc&) = delete;
  Vu0Lanes v;
};
// Q while the divide unit is still working; vu0_waitq hands out the value.
// Held in all four lanes, ready to scale a register.
struct Vu0QBusy {
  explicit Vu0QBusy(Vu0Lanes lanes) : v(lanes) {}
  Vu0QBusy(const Vu0QBusy&) = delete;
  Vu0QBusy& operator=(const Vu0QBusy&) = delete;
  Vu0Lanes v;
};
struct Vu0Q {
  Vu0Lanes v;
};

// --- Field helpers (not instructions) ----------------------------------------

// Field f copied into all four fields.
template <char f>
inline Vu0Lanes vu0_broadcast(Vu0Lanes a) {
  return vu0_lanes_broadcast<vu0_field_index<f>()>(a);
}

// Four floats moved in from the CPU (GPR packing and qmtc2 on the console).
inline Vu0Vf vu0_pack(float x, float y, float z, float w) { return {vu0_lanes(x, y, z, w)}; }

// One field moved out to the CPU (qmfc2 and a shift on the console).
template <char f>
inline float vu0_field(Vu0Vf a) {
  return vu0_lanes_field<vu0_field_index<f>()>(a.v);
}

// --- Loads, stores, moves -----------------------------------------------------

// lqc2 / sqc2: 16-byte aligned quadwords (a misaligned address traps).
inline Vu0Vf vu0_lqc2(const void* p) { return {vu0_lanes_load(p)}; }
inline void vu0_sqc2(void* p, Vu0Vf a) { vu0_lanes_store(p, a.v); }

// vf00, hard-wired to (0, 0, 0, 1).
inline Vu0Vf vu0_vf0() { return {vu0_lanes(0.0f, 0.0f, 0.0f, 1.0f)}; }

// vmove.dest: the fields in dest come from s, the others stay as in d.
template <unsigned dest>
inline Vu0Vf vu0_move(Vu0Vf d, Vu0Vf s) {
  static_assert(dest <= VU0_XYZW, "a destination mask has four bits");
  return {vu0_lanes_select<dest>(d.v, s.v)};
}

// vmr32: fields rotated one place, (s.y, s.z, s.w, s.x).
inline Vu0Vf vu0_mr32(Vu0Vf s) { return {vu0_lanes_rotate(s.v)}; }

// vabs
inline Vu0Vf vu0_abs(Vu0Vf s) { return {vu0_lanes_abs(s.v)}; }

// --- Arithmetic -----------------------------------------------------------------

// vadd, vaddx..vaddw
inline Vu0Vf vu0_add(Vu0Vf a, Vu0Vf b) { return {vu0_lanes_saturate(vu0_lanes_add(a.v, b.v))}; }
template <char bc>
inline Vu0Vf vu0_add(Vu0Vf a, Vu0Vf b) {
  return {vu0_lanes_saturate(vu0_lanes_add(a.v, vu0_broadcast<bc>(b.v)))};
}

// vsub, vsubx..vsubw
inline Vu0Vf vu0_sub(Vu0Vf a, Vu0Vf b) { return {vu0_lanes_saturate(vu0_lanes_sub(a.v, b.v))}; }
template <char bc>
inline Vu0Vf vu0_sub(Vu0Vf a, Vu0Vf b) {
  return {vu0_lanes_saturate(vu0_lanes_sub(a.v, vu0_broadcast<bc>(b.v)))};
}

// vmul, vmulx..vmulw, vmulq
inline Vu0Vf vu0_mul(Vu0Vf a, Vu0Vf b) { return {vu0_lanes_saturate(vu0_lanes_mul(a.v, b.v))}; }
template <char bc>
inline Vu0Vf vu0_mul(Vu0Vf a, Vu0Vf b) {
  return {vu0_lanes_saturate(vu0_lanes_mul(a.v, vu0_broadcast<bc>(b.v)))};
}
inline Vu0Vf vu0_mulq(Vu0Vf a, Vu0Q q) { return {vu0_lanes_saturate(vu0_lanes_mul(a.v, q.v))}; }

// vaddq
inline Vu0Vf vu0_addq(Vu0Vf a, Vu0Q q) { return {vu0_lanes_saturate(vu0_lanes_add(a.v, q.v))}; }

// vmula, vmulax..vmulaw: ACC := a * b
inline Vu0Acc vu0_mula(Vu0Vf a, Vu0Vf b) { return Vu0Acc{vu0_lanes_saturate(vu0_lanes_mul(a.v, b.v))}; }
template <char bc>
inline Vu0Acc vu0_mula(Vu0Vf a, Vu0Vf b) {
  return Vu0Acc{vu0_lanes_saturate(vu0_lanes_mul(a.v, vu0_broadcast<bc>(b.v)))};
}

// vmadda, vmaddax..vmaddaw: ACC := ACC + a * b
inline Vu0Acc vu0_madda(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return Vu0Acc{vu0_lanes_saturate(vu0_lanes_add(acc.v, vu0_lanes_mul(a.v, b.v)))};
}
template <char bc>
inline Vu0Acc vu0_madda(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return Vu0Acc{vu0_lanes_saturate(vu0_lanes_add(acc.v, vu0_lanes_mul(a.v, vu0_broadcast<bc>(b.v))))};
}

// vmadd, vmaddx..vmaddw: d := ACC + a * b
inline Vu0Vf vu0_madd(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return {vu0_lanes_saturate(vu0_lanes_add(acc.v, vu0_lanes_mul(a.v, b.v)))};
}
template <char bc>
inline Vu0Vf vu0_madd(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return {vu0_lanes_saturate(vu0_lanes_add(acc.v, vu0_lanes_mul(a.v, vu0_broadcast<bc>(b.v))))};
}

// vopmula.xyz ACC, a, b and vopmsub.xyz d, b, a: the cross product a × b.
// Only x, y and z are computed; w comes back 0.
inline Vu0Acc vu0_opmula(Vu0Vf a, Vu0Vf b) {
  return Vu0Acc{vu0_lanes_saturate(vu0_lanes_outer_product(a.v, b.v))};
}
inline Vu0Vf vu0_opmsub(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return {vu0_lanes_saturate(vu0_lanes_sub(acc.v, vu0_lanes_outer_product(a.v, b.v)))};
}

// --- Divide unit (Q) -------------------------------------------------------------

// a / b lane by lane with the unit's rules: |quotient| capped at VU0_MAX,
// sign from the operands' signs. 0 / 0, the one quotient that is not a
// number, is taken as +-1 / +-0 and so saturates like any other division by
// zero.
inline Vu0Lanes vu0_quotient(Vu0Lanes a, Vu0Lanes b) { return vu0_lanes_saturate(vu0_lanes_divide(a, b)); }

// vdiv Q, fs.fsf, ft.ftf
template <char fsf, char ftf>
inline Vu0QBusy vu0_div(Vu0Vf fs, Vu0Vf ft) {
  return Vu0QBusy{vu0_quotient(vu0_broadcast<fsf>(fs.v), vu0_broadcast<ftf>(ft.v))};
}

// vsqrt Q, ft.ftf: the root of the magnitude.
template <char ftf>
inline Vu0QBusy vu0_sqrt(Vu0Vf ft) {
  return Vu0QBusy{vu0_lanes_sqrt(vu0_lanes_abs(vu0_broadcast<ftf>(ft.v)))};
}

// vrsqrt Q, fs.fsf, ft.ftf: fs / sqrt(|ft|).
template <char fsf, char ftf>
inline Vu0QBusy vu0_rsqrt(Vu0Vf fs, Vu0Vf ft) {
  return Vu0QBusy{vu0_quotient(vu0_broadcast<fsf>(fs.v), vu0_sqrt<ftf>(ft).v)};
}

// vwaitq: Q is ready.
inline Vu0Q vu0_waitq(Vu0QBusy busy) { return {busy.v}; }

// Q moved out to the CPU (cfc2 of $vi22).
inline float vu0_q_value(Vu0Q q) { return vu0_lanes_field<0>(q.v); }

// --- Conversions --------------------------------------------------------------------

// vftoi0: signed 32-bit integers in the fields.
inline Vu0Vf vu0_ftoi0(Vu0Vf a) { return {vu0_lanes_truncate(a.v)}; }
// vftoi4: 12.4 fixed point (x 16, then truncated).
inline Vu0Vf vu0_ftoi4(Vu0Vf a) {
  return {vu0_lanes_truncate(vu0_lanes_mul(a.v, vu0_lanes_splat(VU0_SIXTEEN_BITS)))};
}

// --- Routines: whole operations, memory to memory -----------------------------

// The screen position of the point at v under the matrix of four columns at
// m (16-byte aligned quadwords): p := m·v, p.xyz scaled by Q = 1 / p.w and
// converted to integers, x and y with 4 fraction bits when fraction_xy; w
// := p.w. On the console one run through the unit:
//   vmulax/vmadday/vmaddaz ACC, vmaddw p; vdiv Q, vf0w, p.w; vwaitq;
//   vmulq; vftoi0 (vftoi4.xy); vmove.w
//
// Step by step, each result saturated as the unit does it.
inline void vu0_project_saturating(void* out, const void* m, const void* v, bool fraction_xy) {
  const auto* c = static_cast<const char*>(m);
  const Vu0Vf point = vu0_lqc2(v);
  const Vu0Vf p = vu0_madd<'w'>(
      vu0_madda<'z'>(vu0_madda<'y'>(vu0_mula<'x'>(vu0_lqc2(c), point), vu0_lqc2(c + 16), point), vu0_lqc2(c + 32),
                     point),
      vu0_lqc2(c + 48), point);
  const Vu0Vf xyz = vu0_mulq(p, vu0_waitq(vu0_div<'w', 'w'>(vu0_vf0(), p)));
  const Vu0Vf whole = vu0_ftoi0(xyz);
  const Vu0Vf screen = fraction_xy ? vu0_move<VU0_XY>(whole, vu0_ftoi4(xyz)) : whole;
  vu0_sqc2(out, vu0_move<VU0_W>(screen, p));
}

// The same, with the six steps in plain IEEE arithmetic and one check at
// the end. Saturation only ever changes an infinity, and from finite
// operands a step that overflows leaves an infinity or a NaN in p·Q: in its
// own lane of p, which every later step carries (inf + x, inf · x and
// inf · 0 are never finite), or in Q = 1 / p.w, which p.w · Q shows. So when
// p·Q is finite no step saturated and the bits are the unit's; otherwise
// the step-by-step form gives them.
inline void vu0_project(void* out, const void* m, const void* v, bool fraction_xy) {
  const auto* c = static_cast<const char*>(m);
  const Vu0Lanes point = vu0_lanes_load(v);
  Vu0Lanes p = vu0_lanes_mul(vu0_lanes_load(c), vu0_lanes_broadcast<0>(point));
  p = vu0_lanes_add(p, vu0_lanes_mul(vu0_lanes_load(c + 16), vu0_lanes_broadcast<1>(point)));
  p = vu0_lanes_add(p, vu0_lanes_mul(vu0_lanes_load(c + 32), vu0_lanes_broadcast<2>(point)));
  p = vu0_lanes_add(p, vu0_lanes_mul(vu0_lanes_load(c + 48), vu0_lanes_broadcast<3>(point)));
  const Vu0Lanes xyz = vu0_lanes_mul(p, vu0_lanes_reciprocal(vu0_lanes_broadcast<3>(p)));
  if (!vu0_lanes_finite(xyz)) [[unlikely]] {
    vu0_project_saturating(out, m, v, fraction_xy);
    return;
  }
  const Vu0Vf whole = vu0_ftoi0({xyz});
  const Vu0Vf screen = fraction_xy ? vu0_move<VU0_XY>(whole, vu0_ftoi4({xyz})) : whole;
  vu0_sqc2(out, vu0_move<VU0_W>(screen, {p}));
}

// --- Random register R ----------------------------------------------------------------

// vrinit R, fs.fsf
template <char fsf>
inline void vu0_rinit(Vu0Vf fs) {
  vu0_r_init(std::bit_cast<u32>(vu0_field<fsf>(fs)));
}
// vrnext.xyzw d, R: steps R and copies it into every field.
inline Vu0Vf vu0_rnext() { return {vu0_lanes_splat(vu0_r_next())}; }
// vrget.xyzw d, R
inline Vu0Vf vu0_rget() { return {vu0_lanes_splat(vu0_r_read())}; }
#endif
