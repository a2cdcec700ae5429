// VU0 in macro mode: the vector unit's instructions as the EE issues them
// (COP2), one inline function per instruction on a VF register value.
//
// Registers are values: a Vu0Vf is one VF register, Vu0Acc the accumulator,
// Vu0Q the divide unit's Q register. Code reads like the macro-mode listing,
//
//   Vu0Acc acc = vu0_mula<'x'>(c0, v);       // vmulax.xyzw  ACC, c0, v.x
//   acc = vu0_madda<'y'>(acc, c1, v);        // vmadday.xyzw ACC, c1, v.y
//   Vu0Vf p = vu0_madd<'z'>(acc, c2, v);     // vmaddz.xyzw  p,   c2, v.z
//
// with the broadcast field as template argument. A destination mask other
// than .xyzw is written as vu0_move<mask>(old, result).
//
// VU0 arithmetic: there are no infinities or NaNs. A result too large in
// magnitude saturates at the largest finite float (0x7f7fffff) with its
// sign; a division by zero gives that magnitude with the quotient's sign;
// a square root is taken of the operand's magnitude; float-to-integer
// conversions truncate toward zero and saturate at the 32-bit limits.
// Operands are finite (everything the unit produces is); rounding is the
// host's round-to-nearest.
//
// The random register R and the control register FBRST belong to the
// unit, not to the program, and are reached through calls.
#pragma once
#include <emmintrin.h>

#include <bit>

#include "kernel/types.h"

struct Vu0Vf {
  __m128 v;
};
struct Vu0Acc {
  __m128 v;
};
// Q while the divide unit is still working; vu0_waitq hands out the value.
// Held in all four lanes, ready to scale a register.
struct Vu0QBusy {
  __m128 v;
};
struct Vu0Q {
  __m128 v;
};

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

// --- Field helpers (not instructions) ----------------------------------------

constexpr u32 VU0_MAX_BITS = 0x7f7fffff;  // the largest finite float
constexpr u32 VU0_SIGN_BIT = 0x80000000;
constexpr u32 VU0_TWO_TO_31_BITS = 0x4f000000;
constexpr u32 VU0_SIXTEEN_BITS = 0x41800000;
constexpr float VU0_MAX = std::bit_cast<float>(VU0_MAX_BITS);

// A float bit pattern in all four fields.
inline __m128 vu0_splat(u32 bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }

template <char f>
constexpr int vu0_field_index() {
  static_assert(f == 'x' || f == 'y' || f == 'z' || f == 'w', "fields are x, y, z, w");
  return f == 'x' ? 0 : f == 'y' ? 1 : f == 'z' ? 2 : 3;
}

// Field f copied into all four fields.
template <char f>
inline __m128 vu0_broadcast(__m128 a) {
  constexpr int i = vu0_field_index<f>();
  return _mm_shuffle_ps(a, a, _MM_SHUFFLE(i, i, i, i));
}

// Operands are finite, so a result out of range is +-inf, whose bits
// shifted left past the sign are 0xff000000; one less in its bit pattern is
// +-VU0_MAX. Integer operations keep this shorter than a min/max pair on the
// chain of dependent multiply-adds.
inline __m128 vu0_saturate(__m128 r) {
  const __m128i bits = _mm_castps_si128(r);
  const __m128i infinite = _mm_cmpeq_epi32(_mm_slli_epi32(bits, 1), _mm_set1_epi32(static_cast<int>(0xff000000)));
  return _mm_castsi128_ps(_mm_add_epi32(bits, infinite));
}

// Four floats moved in from the CPU (GPR packing and qmtc2 on the console).
inline Vu0Vf vu0_pack(float x, float y, float z, float w) { return {_mm_setr_ps(x, y, z, w)}; }

// One field moved out to the CPU (qmfc2 and a shift on the console).
template <char f>
inline float vu0_field(Vu0Vf a) {
  return _mm_cvtss_f32(vu0_broadcast<f>(a.v));
}

// --- Loads, stores, moves -----------------------------------------------------

// lqc2 / sqc2: 16-byte aligned quadwords (a misaligned address traps).
inline Vu0Vf vu0_lqc2(const void* p) { return {_mm_load_ps(static_cast<const float*>(p))}; }
inline void vu0_sqc2(void* p, Vu0Vf a) { _mm_store_ps(static_cast<float*>(p), a.v); }

// vf00, hard-wired to (0, 0, 0, 1).
inline Vu0Vf vu0_vf0() { return {_mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)}; }

// vmove.dest: the fields in dest come from s, the others stay as in d.
template <unsigned dest>
inline Vu0Vf vu0_move(Vu0Vf d, Vu0Vf s) {
  static_assert(dest <= VU0_XYZW, "a destination mask has four bits");
  if constexpr (dest == VU0_W) {
    const __m128 zw = _mm_unpackhi_ps(d.v, s.v);  // (d.z, s.z, d.w, s.w)
    return {_mm_shuffle_ps(d.v, zw, _MM_SHUFFLE(3, 0, 1, 0))};
  } else {
    const __m128 take = _mm_castsi128_ps(_mm_setr_epi32((dest & VU0_X) ? -1 : 0, (dest & VU0_Y) ? -1 : 0,
                                                        (dest & VU0_Z) ? -1 : 0, (dest & VU0_W) ? -1 : 0));
    return {_mm_or_ps(_mm_and_ps(take, s.v), _mm_andnot_ps(take, d.v))};
  }
}

// vmr32: fields rotated one place, (s.y, s.z, s.w, s.x).
inline Vu0Vf vu0_mr32(Vu0Vf s) { return {_mm_shuffle_ps(s.v, s.v, _MM_SHUFFLE(0, 3, 2, 1))}; }

// vabs
inline Vu0Vf vu0_abs(Vu0Vf s) { return {_mm_andnot_ps(vu0_splat(VU0_SIGN_BIT), s.v)}; }

// --- Arithmetic -----------------------------------------------------------------

// vadd, vaddx..vaddw
inline Vu0Vf vu0_add(Vu0Vf a, Vu0Vf b) { return {vu0_saturate(_mm_add_ps(a.v, b.v))}; }
template <char bc>
inline Vu0Vf vu0_add(Vu0Vf a, Vu0Vf b) {
  return {vu0_saturate(_mm_add_ps(a.v, vu0_broadcast<bc>(b.v)))};
}

// vsub, vsubx..vsubw
inline Vu0Vf vu0_sub(Vu0Vf a, Vu0Vf b) { return {vu0_saturate(_mm_sub_ps(a.v, b.v))}; }
template <char bc>
inline Vu0Vf vu0_sub(Vu0Vf a, Vu0Vf b) {
  return {vu0_saturate(_mm_sub_ps(a.v, vu0_broadcast<bc>(b.v)))};
}

// vmul, vmulx..vmulw, vmulq
inline Vu0Vf vu0_mul(Vu0Vf a, Vu0Vf b) { return {vu0_saturate(_mm_mul_ps(a.v, b.v))}; }
template <char bc>
inline Vu0Vf vu0_mul(Vu0Vf a, Vu0Vf b) {
  return {vu0_saturate(_mm_mul_ps(a.v, vu0_broadcast<bc>(b.v)))};
}
inline Vu0Vf vu0_mulq(Vu0Vf a, Vu0Q q) { return {vu0_saturate(_mm_mul_ps(a.v, q.v))}; }

// vaddq
inline Vu0Vf vu0_addq(Vu0Vf a, Vu0Q q) { return {vu0_saturate(_mm_add_ps(a.v, q.v))}; }

// vmula, vmulax..vmulaw: ACC := a * b
inline Vu0Acc vu0_mula(Vu0Vf a, Vu0Vf b) { return {vu0_saturate(_mm_mul_ps(a.v, b.v))}; }
template <char bc>
inline Vu0Acc vu0_mula(Vu0Vf a, Vu0Vf b) {
  return {vu0_saturate(_mm_mul_ps(a.v, vu0_broadcast<bc>(b.v)))};
}

// vmadda, vmaddax..vmaddaw: ACC := ACC + a * b
inline Vu0Acc vu0_madda(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return {vu0_saturate(_mm_add_ps(acc.v, _mm_mul_ps(a.v, b.v)))};
}
template <char bc>
inline Vu0Acc vu0_madda(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return {vu0_saturate(_mm_add_ps(acc.v, _mm_mul_ps(a.v, vu0_broadcast<bc>(b.v))))};
}

// vmadd, vmaddx..vmaddw: d := ACC + a * b
inline Vu0Vf vu0_madd(Vu0Acc acc, Vu0Vf a, Vu0Vf b) { return {vu0_madda(acc, a, b).v}; }
template <char bc>
inline Vu0Vf vu0_madd(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return {vu0_madda<bc>(acc, a, b).v};
}

// vopmula.xyz ACC, a, b and vopmsub.xyz d, b, a: the cross product a × b.
// Only x, y and z are computed; w comes back 0.
inline __m128 vu0_outer_product(__m128 a, __m128 b) {
  const __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 b_zxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
  return _mm_and_ps(_mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)), _mm_mul_ps(a_yzx, b_zxy));
}
inline Vu0Acc vu0_opmula(Vu0Vf a, Vu0Vf b) { return {vu0_saturate(vu0_outer_product(a.v, b.v))}; }
inline Vu0Vf vu0_opmsub(Vu0Acc acc, Vu0Vf a, Vu0Vf b) {
  return {vu0_saturate(_mm_sub_ps(acc.v, vu0_outer_product(a.v, b.v)))};
}

// --- Divide unit (Q) -------------------------------------------------------------

// a / b lane by lane with the unit's rules: |quotient| capped at VU0_MAX,
// sign from the operands' signs. 0 / 0, the one quotient that is not a
// number, is taken as +-1 / +-0 and so saturates like any other division by
// zero.
inline __m128 vu0_quotient(__m128 a, __m128 b) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 both_zero = _mm_and_ps(_mm_cmpeq_ps(a, zero), _mm_cmpeq_ps(b, zero));
  const __m128 dividend = _mm_or_ps(a, _mm_and_ps(both_zero, _mm_set1_ps(1.0f)));
  return vu0_saturate(_mm_div_ps(dividend, b));
}

// vdiv Q, fs.fsf, ft.ftf
template <char fsf, char ftf>
inline Vu0QBusy vu0_div(Vu0Vf fs, Vu0Vf ft) {
  return {vu0_quotient(vu0_broadcast<fsf>(fs.v), vu0_broadcast<ftf>(ft.v))};
}

// vsqrt Q, ft.ftf: the root of the magnitude.
template <char ftf>
inline Vu0QBusy vu0_sqrt(Vu0Vf ft) {
  return {_mm_sqrt_ps(_mm_andnot_ps(vu0_splat(VU0_SIGN_BIT), vu0_broadcast<ftf>(ft.v)))};
}

// vrsqrt Q, fs.fsf, ft.ftf: fs / sqrt(|ft|).
template <char fsf, char ftf>
inline Vu0QBusy vu0_rsqrt(Vu0Vf fs, Vu0Vf ft) {
  return {vu0_quotient(vu0_broadcast<fsf>(fs.v), vu0_sqrt<ftf>(ft).v)};
}

// vwaitq: Q is ready.
inline Vu0Q vu0_waitq(Vu0QBusy busy) { return {busy.v}; }

// Q moved out to the CPU (cfc2 of $vi22).
inline float vu0_q_value(Vu0Q q) { return _mm_cvtss_f32(q.v); }

// --- Conversions --------------------------------------------------------------------

// Truncation toward zero, saturating: cvttps gives 0x80000000 for anything
// out of range, which is right below -2^31 and flipped to 0x7fffffff above.
inline __m128i vu0_truncate(__m128 x) {
  const __m128i i = _mm_cvttps_epi32(x);
  const __m128i above = _mm_castps_si128(_mm_cmpge_ps(x, vu0_splat(VU0_TWO_TO_31_BITS)));
  return _mm_xor_si128(i, above);
}

// vftoi0: signed 32-bit integers in the fields.
inline Vu0Vf vu0_ftoi0(Vu0Vf a) { return {_mm_castsi128_ps(vu0_truncate(a.v))}; }
// vftoi4: 12.4 fixed point (x 16, then truncated).
inline Vu0Vf vu0_ftoi4(Vu0Vf a) {
  return {_mm_castsi128_ps(vu0_truncate(_mm_mul_ps(a.v, vu0_splat(VU0_SIXTEEN_BITS))))};
}

// --- Random register R ----------------------------------------------------------------

// vrinit R, fs.fsf
template <char fsf>
inline void vu0_rinit(Vu0Vf fs) {
  vu0_r_init(std::bit_cast<u32>(vu0_field<fsf>(fs)));
}
// vrnext.xyzw d, R: steps R and copies it into every field.
inline Vu0Vf vu0_rnext() { return {_mm_set1_ps(std::bit_cast<float>(vu0_r_next()))}; }
// vrget.xyzw d, R
inline Vu0Vf vu0_rget() { return {_mm_set1_ps(std::bit_cast<float>(vu0_r_read()))}; }
