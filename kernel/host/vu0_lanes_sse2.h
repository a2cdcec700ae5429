// VU0 register lanes on an SSE2 host: one __m128 per register. See
// kernel/host/vu0_lanes_portable.h for the same operations one field at a time;
// both give the same bits.
#pragma once
#include <emmintrin.h>

#include "kernel/types.h"

typedef __m128 Vu0Lanes;

inline Vu0Lanes vu0_lanes(float x, float y, float z, float w) { return _mm_setr_ps(x, y, z, w); }
// A float bit pattern in all four fields.
inline Vu0Lanes vu0_lanes_splat(u32 bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }

inline Vu0Lanes vu0_lanes_load(const void* p) { return _mm_load_ps(static_cast<const float*>(p)); }
inline void vu0_lanes_store(void* p, Vu0Lanes a) { _mm_store_ps(static_cast<float*>(p), a); }

// Field i copied into all four fields.
template <int i>
inline Vu0Lanes vu0_lanes_broadcast(Vu0Lanes a) {
  return _mm_shuffle_ps(a, a, _MM_SHUFFLE(i, i, i, i));
}
template <int i>
inline float vu0_lanes_field(Vu0Lanes a) {
  return _mm_cvtss_f32(vu0_lanes_broadcast<i>(a));
}

inline Vu0Lanes vu0_lanes_add(Vu0Lanes a, Vu0Lanes b) { return _mm_add_ps(a, b); }
inline Vu0Lanes vu0_lanes_sub(Vu0Lanes a, Vu0Lanes b) { return _mm_sub_ps(a, b); }
inline Vu0Lanes vu0_lanes_mul(Vu0Lanes a, Vu0Lanes b) { return _mm_mul_ps(a, b); }
inline Vu0Lanes vu0_lanes_abs(Vu0Lanes a) { return _mm_andnot_ps(vu0_lanes_splat(0x80000000u), a); }
inline Vu0Lanes vu0_lanes_sqrt(Vu0Lanes a) { return _mm_sqrt_ps(a); }

// Operands are finite, so a result out of range is +-inf, whose bits
// shifted left past the sign are 0xff000000; one less in its bit pattern is
// +-max. Integer operations keep this shorter than a min/max pair on the
// chain of dependent multiply-adds.
inline Vu0Lanes vu0_lanes_saturate(Vu0Lanes r) {
  const __m128i bits = _mm_castps_si128(r);
  const __m128i infinite = _mm_cmpeq_epi32(_mm_slli_epi32(bits, 1), _mm_set1_epi32(static_cast<int>(0xff000000)));
  return _mm_castsi128_ps(_mm_add_epi32(bits, infinite));
}

// The fields in dest (x = 8 ... w = 1) from s, the others from d.
template <unsigned dest>
inline Vu0Lanes vu0_lanes_select(Vu0Lanes d, Vu0Lanes s) {
  if constexpr (dest == 1) {
    const __m128 zw = _mm_unpackhi_ps(d, s);  // (d.z, s.z, d.w, s.w)
    return _mm_shuffle_ps(d, zw, _MM_SHUFFLE(3, 0, 1, 0));
  } else {
    const __m128 take = _mm_castsi128_ps(
        _mm_setr_epi32((dest & 8) ? -1 : 0, (dest & 4) ? -1 : 0, (dest & 2) ? -1 : 0, (dest & 1) ? -1 : 0));
    return _mm_or_ps(_mm_and_ps(take, s), _mm_andnot_ps(take, d));
  }
}

// (s.y, s.z, s.w, s.x)
inline Vu0Lanes vu0_lanes_rotate(Vu0Lanes s) { return _mm_shuffle_ps(s, s, _MM_SHUFFLE(0, 3, 2, 1)); }

// (a.y·b.z, a.z·b.x, a.x·b.y, 0)
inline Vu0Lanes vu0_lanes_outer_product(Vu0Lanes a, Vu0Lanes b) {
  const __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 b_zxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
  return _mm_and_ps(_mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)), _mm_mul_ps(a_yzx, b_zxy));
}

// a / b, with 0 / 0 taken as +-1 / +-0 (the sign of a kept), unsaturated.
inline Vu0Lanes vu0_lanes_divide(Vu0Lanes a, Vu0Lanes b) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 both_zero = _mm_and_ps(_mm_cmpeq_ps(a, zero), _mm_cmpeq_ps(b, zero));
  const __m128 dividend = _mm_or_ps(a, _mm_and_ps(both_zero, _mm_set1_ps(1.0f)));
  return _mm_div_ps(dividend, b);
}

// 1 / a, unsaturated (a divisor of 0 gives +-inf).
inline Vu0Lanes vu0_lanes_reciprocal(Vu0Lanes a) { return _mm_div_ps(_mm_set1_ps(1.0f), a); }

// No field is an infinity or a NaN (all exponent bits set).
inline bool vu0_lanes_finite(Vu0Lanes a) {
  const __m128i exponent = _mm_set1_epi32(0x7f800000);
  const __m128i top = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(a), exponent), exponent);
  return _mm_movemask_epi8(top) == 0;
}

// Truncation toward zero to signed 32-bit integers, saturating: cvttps
// gives 0x80000000 for anything out of range, which is right below -2^31
// and flipped to 0x7fffffff above.
inline Vu0Lanes vu0_lanes_truncate(Vu0Lanes x) {
  const __m128i i = _mm_cvttps_epi32(x);
  const __m128i above = _mm_castps_si128(_mm_cmpge_ps(x, vu0_lanes_splat(0x4f000000u)));
  return _mm_castsi128_ps(_mm_xor_si128(i, above));
}
