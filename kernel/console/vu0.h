// The EE form of kernel/vu0.h's instructions: COP2 macro mode. A register
// value lives in memory (16 bytes, aligned) between instructions; each
// instruction loads its operands into VF registers (lqc2), runs, and stores
// its result (sqc2). VF registers other than vf0 are scratch within one asm
// statement and hold nothing from one statement to the next, so the
// compiler may order and drop those statements like pure functions; only
// the accumulator chains below carry a value in the unit.
//
// The unit has one ACC and one Q, and the interface lets neither hold two
// values (kernel/vu0.h):
// - an accumulator value goes straight from the instruction that writes ACC
//   to the one that reads it, so ACC itself carries it: those statements
//   are volatile, keeping their order, and Vu0Acc holds nothing;
// - a division is waited for at once and Q read out (vdiv, vwaitq, cfc2 of
//   vi22); Q then goes back into the unit in a VF register's x field and
//   the broadcast forms (vmulx, vaddx) take it there.
#pragma once
#include <bit>

#include "kernel/types.h"

struct __attribute__((may_alias, aligned(16))) Vu0Lanes {
  float f[4];
};

struct Vu0Vf {
  Vu0Lanes v;
};
// The value is in the unit's ACC.
struct Vu0Acc {
  Vu0Acc() = default;
  Vu0Acc(const Vu0Acc&) = delete;
  Vu0Acc& operator=(const Vu0Acc&) = delete;
};
// Q, read out of the unit at the wait (vdiv and vwaitq are one statement).
struct Vu0QBusy {
  explicit Vu0QBusy(float value) : q(value) {}
  Vu0QBusy(const Vu0QBusy&) = delete;
  Vu0QBusy& operator=(const Vu0QBusy&) = delete;
  float q;
};
struct Vu0Q {
  float q;
};

// One instruction on one or two quadwords: a and b are loaded into vf1
// and vf2; the result is vf1.
#define VU0_OP1(r, a, text) \
  asm("lqc2 $vf1, %1\n\t" text "\n\tsqc2 $vf1, %0" : "=m"(r) : "m"(a))
#define VU0_OP2(r, a, b, text) \
  asm("lqc2 $vf1, %1\n\tlqc2 $vf2, %2\n\t" text "\n\tsqc2 $vf1, %0" : "=m"(r) : "m"(a), "m"(b))

// The instruction `op` with broadcast field bc of vf2 ("vaddx.xyzw $vf1,
// $vf1, $vf2x" and so on).
#define VU0_BROADCAST(bc, OP, ...)                                          \
  static_assert(bc == 'x' || bc == 'y' || bc == 'z' || bc == 'w', "fields are x, y, z, w"); \
  if constexpr (bc == 'x')                                                   \
    OP(__VA_ARGS__, "x.xyzw $vf1, $vf1, $vf2x");                            \
  else if constexpr (bc == 'y')                                              \
    OP(__VA_ARGS__, "y.xyzw $vf1, $vf1, $vf2y");                            \
  else if constexpr (bc == 'z')                                              \
    OP(__VA_ARGS__, "z.xyzw $vf1, $vf1, $vf2z");                            \
  else                                                                       \
    OP(__VA_ARGS__, "w.xyzw $vf1, $vf1, $vf2w")

#define VU0_ARITH2(r, a, b, op, suffix) VU0_OP2(r, a, b, op suffix)

inline Vu0Lanes vu0_lanes(float x, float y, float z, float w) { return {{x, y, z, w}}; }
inline Vu0Lanes vu0_lanes_splat(u32 bits) {
  const float f = std::bit_cast<float>(bits);
  return {{f, f, f, f}};
}

// --- Field helpers (not instructions) ----------------------------------------

inline Vu0Vf vu0_pack(float x, float y, float z, float w) { return {vu0_lanes(x, y, z, w)}; }

template <char f>
inline float vu0_field(Vu0Vf a) {
  return a.v.f[vu0_field_index<f>()];
}

// --- Loads, stores, moves -----------------------------------------------------

inline Vu0Vf vu0_lqc2(const void* p) {
  Vu0Vf r;
  asm("lqc2 $vf1, %1\n\tsqc2 $vf1, %0" : "=m"(r.v) : "m"(*static_cast<const Vu0Lanes*>(p)));
  return r;
}
inline void vu0_sqc2(void* p, Vu0Vf a) {
  asm("lqc2 $vf1, %1\n\tsqc2 $vf1, %0" : "=m"(*static_cast<Vu0Lanes*>(p)) : "m"(a.v));
}

inline Vu0Vf vu0_vf0() { return {vu0_lanes(0.0f, 0.0f, 0.0f, 1.0f)}; }

// Moves copy bits; they are done on the value in memory.
template <unsigned dest>
inline Vu0Vf vu0_move(Vu0Vf d, Vu0Vf s) {
  static_assert(dest <= 15, "a destination mask has four bits");
  for (int i = 0; i < 4; ++i)
    if (dest & (8u >> i)) d.v.f[i] = s.v.f[i];
  return d;
}

inline Vu0Vf vu0_mr32(Vu0Vf s) { return {{{s.v.f[1], s.v.f[2], s.v.f[3], s.v.f[0]}}}; }

inline Vu0Vf vu0_abs(Vu0Vf s) {
  Vu0Vf r;
  VU0_OP1(r.v, s.v, "vabs.xyzw $vf1, $vf1");
  return r;
}

// --- Arithmetic -----------------------------------------------------------------

inline Vu0Vf vu0_add(Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_OP2(r.v, a.v, b.v, "vadd.xyzw $vf1, $vf1, $vf2");
  return r;
}
template <char bc>
inline Vu0Vf vu0_add(Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_BROADCAST(bc, VU0_ARITH2, r.v, a.v, b.v, "vadd");
  return r;
}

inline Vu0Vf vu0_sub(Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_OP2(r.v, a.v, b.v, "vsub.xyzw $vf1, $vf1, $vf2");
  return r;
}
template <char bc>
inline Vu0Vf vu0_sub(Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_BROADCAST(bc, VU0_ARITH2, r.v, a.v, b.v, "vsub");
  return r;
}

inline Vu0Vf vu0_mul(Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_OP2(r.v, a.v, b.v, "vmul.xyzw $vf1, $vf1, $vf2");
  return r;
}
template <char bc>
inline Vu0Vf vu0_mul(Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_BROADCAST(bc, VU0_ARITH2, r.v, a.v, b.v, "vmul");
  return r;
}

// Q arrives in vf2.x from the CPU (qmtc2).
inline Vu0Vf vu0_mulq(Vu0Vf a, Vu0Q q) {
  Vu0Vf r;
  asm("qmtc2 %2, $vf2\n\tlqc2 $vf1, %1\n\tvmulx.xyzw $vf1, $vf1, $vf2x\n\tsqc2 $vf1, %0"
      : "=m"(r.v)
      : "m"(a.v), "r"(std::bit_cast<u32>(q.q)));
  return r;
}
inline Vu0Vf vu0_addq(Vu0Vf a, Vu0Q q) {
  Vu0Vf r;
  asm("qmtc2 %2, $vf2\n\tlqc2 $vf1, %1\n\tvaddx.xyzw $vf1, $vf1, $vf2x\n\tsqc2 $vf1, %0"
      : "=m"(r.v)
      : "m"(a.v), "r"(std::bit_cast<u32>(q.q)));
  return r;
}

// ACC is written and read in the unit; the operands are loaded as usual.
#define VU0_ACC2(a, b, text) asm volatile("lqc2 $vf1, %0\n\tlqc2 $vf2, %1\n\t" text : : "m"(a), "m"(b))
#define VU0_ACC_OP(a, b, op, suffix) VU0_ACC2(a, b, op suffix)
#define VU0_ACC_BROADCAST(bc, a, b, op)                                        \
  static_assert(bc == 'x' || bc == 'y' || bc == 'z' || bc == 'w', "fields are x, y, z, w"); \
  if constexpr (bc == 'x')                                                     \
    VU0_ACC_OP(a, b, op, "x.xyzw $ACC, $vf1, $vf2x");                         \
  else if constexpr (bc == 'y')                                                \
    VU0_ACC_OP(a, b, op, "y.xyzw $ACC, $vf1, $vf2y");                         \
  else if constexpr (bc == 'z')                                                \
    VU0_ACC_OP(a, b, op, "z.xyzw $ACC, $vf1, $vf2z");                         \
  else                                                                         \
    VU0_ACC_OP(a, b, op, "w.xyzw $ACC, $vf1, $vf2w")
// The result of an instruction that reads ACC: volatile too, so that it
// stays after the instruction that wrote ACC.
#define VU0_FROM_ACC(r, a, b, text) \
  asm volatile("lqc2 $vf1, %1\n\tlqc2 $vf2, %2\n\t" text "\n\tsqc2 $vf1, %0" : "=m"(r) : "m"(a), "m"(b))
#define VU0_FROM_ACC_OP(r, a, b, op, suffix) VU0_FROM_ACC(r, a, b, op suffix)

inline Vu0Acc vu0_mula(Vu0Vf a, Vu0Vf b) {
  VU0_ACC2(a.v, b.v, "vmula.xyzw $ACC, $vf1, $vf2");
  return {};
}
template <char bc>
inline Vu0Acc vu0_mula(Vu0Vf a, Vu0Vf b) {
  VU0_ACC_BROADCAST(bc, a.v, b.v, "vmula");
  return {};
}

inline Vu0Acc vu0_madda(Vu0Acc, Vu0Vf a, Vu0Vf b) {
  VU0_ACC2(a.v, b.v, "vmadda.xyzw $ACC, $vf1, $vf2");
  return {};
}
template <char bc>
inline Vu0Acc vu0_madda(Vu0Acc, Vu0Vf a, Vu0Vf b) {
  VU0_ACC_BROADCAST(bc, a.v, b.v, "vmadda");
  return {};
}

inline Vu0Vf vu0_madd(Vu0Acc, Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_FROM_ACC(r.v, a.v, b.v, "vmadd.xyzw $vf1, $vf1, $vf2");
  return r;
}
template <char bc>
inline Vu0Vf vu0_madd(Vu0Acc, Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  VU0_BROADCAST(bc, VU0_FROM_ACC_OP, r.v, a.v, b.v, "vmadd");
  return r;
}

// vopmula.xyz leaves ACC.w alone; the interface's outer product has w = 0,
// so ACC.w is cleared first (vf0.w × vf0.x).
inline Vu0Acc vu0_opmula(Vu0Vf a, Vu0Vf b) {
  VU0_ACC2(a.v, b.v, "vmulax.w $ACC, $vf0, $vf0x\n\tvopmula.xyz $ACC, $vf1, $vf2");
  return {};
}
// vopmsub.xyz leaves d.w alone; the interface gives ACC.w - 0 there, which
// vmsubx.w d, vf0, vf0x (ACC.w - 1 × 0) puts in first.
inline Vu0Vf vu0_opmsub(Vu0Acc, Vu0Vf a, Vu0Vf b) {
  Vu0Vf r;
  asm volatile(
      "lqc2 $vf1, %1\n\tlqc2 $vf2, %2\n\t"
      "vmsubx.w $vf3, $vf0, $vf0x\n\t"
      "vopmsub.xyz $vf3, $vf1, $vf2\n\t"
      "sqc2 $vf3, %0"
      : "=m"(r.v)
      : "m"(a.v), "m"(b.v));
  return r;
}

// --- Divide unit (Q) -------------------------------------------------------------

// The operands' fields go to vf1.x and vf1.y; Q comes back through vi22.

template <char fsf, char ftf>
inline Vu0QBusy vu0_div(Vu0Vf fs, Vu0Vf ft) {
  const Vu0Lanes operands = {{fs.v.f[vu0_field_index<fsf>()], ft.v.f[vu0_field_index<ftf>()], 0.0f, 0.0f}};
  u32 q;
  asm("lqc2 $vf1, %1\n\tvdiv $Q, $vf1x, $vf1y\n\tvwaitq\n\tcfc2 %0, $vi22" : "=r"(q) : "m"(operands));
  return Vu0QBusy{std::bit_cast<float>(q)};
}

template <char ftf>
inline Vu0QBusy vu0_sqrt(Vu0Vf ft) {
  const Vu0Lanes operand = {{ft.v.f[vu0_field_index<ftf>()], 0.0f, 0.0f, 0.0f}};
  u32 q;
  asm("lqc2 $vf1, %1\n\tvsqrt $Q, $vf1x\n\tvwaitq\n\tcfc2 %0, $vi22" : "=r"(q) : "m"(operand));
  return Vu0QBusy{std::bit_cast<float>(q)};
}

template <char fsf, char ftf>
inline Vu0QBusy vu0_rsqrt(Vu0Vf fs, Vu0Vf ft) {
  const Vu0Lanes operands = {{fs.v.f[vu0_field_index<fsf>()], ft.v.f[vu0_field_index<ftf>()], 0.0f, 0.0f}};
  u32 q;
  asm("lqc2 $vf1, %1\n\tvrsqrt $Q, $vf1x, $vf1y\n\tvwaitq\n\tcfc2 %0, $vi22" : "=r"(q) : "m"(operands));
  return Vu0QBusy{std::bit_cast<float>(q)};
}

inline Vu0Q vu0_waitq(Vu0QBusy busy) { return {busy.q}; }
inline float vu0_q_value(Vu0Q q) { return q.q; }

// --- Conversions --------------------------------------------------------------------

inline Vu0Vf vu0_ftoi0(Vu0Vf a) {
  Vu0Vf r;
  VU0_OP1(r.v, a.v, "vftoi0.xyzw $vf1, $vf1");
  return r;
}
inline Vu0Vf vu0_ftoi4(Vu0Vf a) {
  Vu0Vf r;
  VU0_OP1(r.v, a.v, "vftoi4.xyzw $vf1, $vf1");
  return r;
}

// --- Routines: whole operations, memory to memory -----------------------------

struct __attribute__((may_alias, aligned(16))) Vu0Columns {
  Vu0Lanes c[4];
};

// kernel/vu0.h's vu0_project, every value kept in the unit. Volatile: it
// uses ACC, like the statements of an accumulator chain.
inline void vu0_project(void* out, const void* m, const void* v, bool fraction_xy) {
#define VU0_PROJECT(convert)                                                                          \
  asm volatile(                                                                                       \
      "lqc2 $vf1, 0(%1)\n\tlqc2 $vf2, 16(%1)\n\tlqc2 $vf3, 32(%1)\n\tlqc2 $vf4, 48(%1)\n\t"            \
      "lqc2 $vf5, %2\n\t"                                                                              \
      "vmulax.xyzw $ACC, $vf1, $vf5x\n\tvmadday.xyzw $ACC, $vf2, $vf5y\n\t"                          \
      "vmaddaz.xyzw $ACC, $vf3, $vf5z\n\tvmaddw.xyzw $vf6, $vf4, $vf5w\n\t"                          \
      "vdiv $Q, $vf0w, $vf6w\n\tvwaitq\n\tvmulq.xyzw $vf7, $vf6, $Q\n\t" convert                     \
      "vmove.w $vf8, $vf6\n\tsqc2 $vf8, %0"                                                          \
      : "=m"(*static_cast<Vu0Lanes*>(out))                                                            \
      : "r"(m), "m"(*static_cast<const Vu0Lanes*>(v)), "m"(*static_cast<const Vu0Columns*>(m)))
  if (fraction_xy)
    VU0_PROJECT("vftoi0.xyzw $vf8, $vf7\n\tvftoi4.xy $vf8, $vf7\n\t");
  else
    VU0_PROJECT("vftoi0.xyzw $vf8, $vf7\n\t");
#undef VU0_PROJECT
}

// --- Random register R ----------------------------------------------------------------

template <char fsf>
inline void vu0_rinit(Vu0Vf fs) {
  vu0_r_init(std::bit_cast<u32>(vu0_field<fsf>(fs)));
}
inline Vu0Vf vu0_rnext() { return {vu0_lanes_splat(vu0_r_next())}; }
inline Vu0Vf vu0_rget() { return {vu0_lanes_splat(vu0_r_read())}; }

#undef VU0_ARITH2
#undef VU0_OP1
#undef VU0_OP2
#undef VU0_BROADCAST
#undef VU0_ACC2
#undef VU0_ACC_OP
#undef VU0_ACC_BROADCAST
#undef VU0_FROM_ACC
#undef VU0_FROM_ACC_OP
