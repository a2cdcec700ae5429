// What the web build's toolchain (emscripten 3.1.6, its libc++ 13 and its
// SSE2 emulation) lacks or does slowly, for the code base as it is.
// Included ahead of every source of the web build (CMakeLists.txt).
#pragma once
#include <stdint.h>

#include <bit>

#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#include <wasm_simd128.h>

// The emulation converts lane by lane through lrint; wasm SIMD converts all
// four at once. Same results as SSE2: truncation toward zero, 0x80000000 for
// a value outside the 32-bit range.
static inline __m128i corvane_cvttps_epi32(__m128 a) {
  const v128_t in_range = wasm_f32x4_lt(wasm_f32x4_abs((v128_t)a), wasm_f32x4_splat(2147483648.0f));
  return (__m128i)wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4((v128_t)a), wasm_i32x4_splat(INT32_MIN), in_range);
}
#define _mm_cvttps_epi32 corvane_cvttps_epi32
#endif
