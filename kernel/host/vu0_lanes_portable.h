// VU0 register lanes on any host: four floats, one field at a time. The
// same operations as kernel/host/vu0_lanes_sse2.h with the same bits: every
// field is one IEEE single operation rounded to nearest (no fused
// multiply-add; the build turns contraction off), and the unit's clamping
// is done on bit patterns, not left to the host.
#pragma once
#include <bit>
#include <cmath>
#include <cstring>

#include "kernel/types.h"

struct alignas(16) Vu0Lanes {
  float f[4];
};

inline Vu0Lanes vu0_lanes(float x, float y, float z, float w) { return {{x, y, z, w}}; }
// A float bit pattern in all four fields.
inline Vu0Lanes vu0_lanes_splat(u32 bits) {
  const float f = std::bit_cast<float>(bits);
  return {{f, f, f, f}};
}

inline Vu0Lanes vu0_lanes_load(const void* p) {
  Vu0Lanes a;
  std::memcpy(a.f, p, sizeof a.f);
  return a;
}
inline void vu0_lanes_store(void* p, Vu0Lanes a) { std::memcpy(p, a.f, sizeof a.f); }

template <int i>
inline float vu0_lanes_field(Vu0Lanes a) {
  return a.f[i];
}
// Field i copied into all four fields.
template <int i>
inline Vu0Lanes vu0_lanes_broadcast(Vu0Lanes a) {
  return {{a.f[i], a.f[i], a.f[i], a.f[i]}};
}

// Each field of the result is op(field of a, field of b).
template <typename Op>
inline Vu0Lanes vu0_lanes_each(Vu0Lanes a, Vu0Lanes b, Op op) {
  return {{op(a.f[0], b.f[0]), op(a.f[1], b.f[1]), op(a.f[2], b.f[2]), op(a.f[3], b.f[3])}};
}
template <typename Op>
inline Vu0Lanes vu0_lanes_each(Vu0Lanes a, Op op) {
  return {{op(a.f[0]), op(a.f[1]), op(a.f[2]), op(a.f[3])}};
}

inline Vu0Lanes vu0_lanes_add(Vu0Lanes a, Vu0Lanes b) {
  return vu0_lanes_each(a, b, [](float x, float y) { return x + y; });
}
inline Vu0Lanes vu0_lanes_sub(Vu0Lanes a, Vu0Lanes b) {
  return vu0_lanes_each(a, b, [](float x, float y) { return x - y; });
}
inline Vu0Lanes vu0_lanes_mul(Vu0Lanes a, Vu0Lanes b) {
  return vu0_lanes_each(a, b, [](float x, float y) { return x * y; });
}
inline Vu0Lanes vu0_lanes_abs(Vu0Lanes a) {
  return vu0_lanes_each(a, [](float x) { return std::bit_cast<float>(std::bit_cast<u32>(x) & 0x7fffffffu); });
}
inline Vu0Lanes vu0_lanes_sqrt(Vu0Lanes a) {
  return vu0_lanes_each(a, [](float x) { return std::sqrt(x); });
}

// Operands are finite, so a result out of range is +-inf; one less in its
// bit pattern is +-max.
inline Vu0Lanes vu0_lanes_saturate(Vu0Lanes r) {
  return vu0_lanes_each(r, [](float x) {
    const u32 bits = std::bit_cast<u32>(x);
    return std::bit_cast<float>((bits << 1) == 0xff000000u ? bits - 1 : bits);
  });
}

// The fields in dest (x = 8 ... w = 1) from s, the others from d.
template <unsigned dest>
inline Vu0Lanes vu0_lanes_select(Vu0Lanes d, Vu0Lanes s) {
  return {{(dest & 8) ? s.f[0] : d.f[0], (dest & 4) ? s.f[1] : d.f[1], (dest & 2) ? s.f[2] : d.f[2],
           (dest & 1) ? s.f[3] : d.f[3]}};
}

// (s.y, s.z, s.w, s.x)
inline Vu0Lanes vu0_lanes_rotate(Vu0Lanes s) { return {{s.f[1], s.f[2], s.f[3], s.f[0]}}; }

// (a.y·b.z, a.z·b.x, a.x·b.y, 0)
inline Vu0Lanes vu0_lanes_outer_product(Vu0Lanes a, Vu0Lanes b) {
  return {{a.f[1] * b.f[2], a.f[2] * b.f[0], a.f[0] * b.f[1], 0.0f}};
}

// a / b, with 0 / 0 taken as +-1 / +-0 (the sign of a kept), unsaturated.
inline Vu0Lanes vu0_lanes_divide(Vu0Lanes a, Vu0Lanes b) {
  return vu0_lanes_each(a, b, [](float x, float y) {
    if (x == 0.0f && y == 0.0f) x = std::bit_cast<float>(std::bit_cast<u32>(x) | 0x3f800000u);
    return x / y;
  });
}

// 1 / a, unsaturated (a divisor of 0 gives +-inf).
inline Vu0Lanes vu0_lanes_reciprocal(Vu0Lanes a) {
  return vu0_lanes_each(a, [](float x) { return 1.0f / x; });
}

// No field is an infinity or a NaN (all exponent bits set).
inline bool vu0_lanes_finite(Vu0Lanes a) {
  u32 infinite = 0;
  for (float x : a.f) infinite |= (std::bit_cast<u32>(x) & 0x7f800000u) == 0x7f800000u;
  return infinite == 0;
}

// Truncation toward zero to signed 32-bit integers, saturating at the
// limits (and 0x80000000 for what is not a number, as the SSE2 form).
inline Vu0Lanes vu0_lanes_truncate(Vu0Lanes a) {
  return vu0_lanes_each(a, [](float x) {
    u32 bits = 0x80000000u;
    if (x >= 2147483648.0f)
      bits = 0x7fffffffu;
    else if (x >= -2147483648.0f)
      bits = static_cast<u32>(static_cast<s32>(x));
    return std::bit_cast<float>(bits);
  });
}
