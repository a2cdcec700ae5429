// Sine and cosine from one odd polynomial: cos a = sin(pi/2 - |a|), and the
// sine from the cosine by a square root.
#include <bit>

#include "vu0math/vu0math.h"

namespace {

// pi/2 in x.
constexpr Vector kHalfPi = {std::bit_cast<float>(0x3fc90fdbu), 0.0f, 0.0f, 0.0f};
// The coefficients of t^3, t^5, t^7 and t^9.
constexpr Vector kTerms = {std::bit_cast<float>(0xbe2aaaa4u), std::bit_cast<float>(0x3c08873eu),
                           std::bit_cast<float>(0xb94fb21fu), std::bit_cast<float>(0x362e9bf5u)};

}  // namespace

Vu0Vf mat_sincos(float angle) {
  const Vu0Vf t = vu0_sub(vu0_lqc2(&kHalfPi), vu0_abs(vu0_pack(angle, 0.0f, 0.0f, 0.0f)));
  const Vu0Vf t2 = vu0_mul(t, t);

  // k·t for all four terms, then t^2 more for each higher power in turn.
  Vu0Vf terms = vu0_mul<'x'>(vu0_lqc2(&kTerms), t);
  terms = vu0_mul<'x'>(terms, t2);
  terms = vu0_move<VU0_YZW>(terms, vu0_mul<'x'>(terms, t2));
  terms = vu0_move<VU0_ZW>(terms, vu0_mul<'x'>(terms, t2));
  terms = vu0_move<VU0_W>(terms, vu0_mul<'x'>(terms, t2));

  // cos a = sin t, the terms added to t from the lowest power up (in x).
  Vu0Vf c = vu0_add<'x'>(t, terms);
  c = vu0_add<'y'>(c, terms);
  c = vu0_add<'z'>(c, terms);
  c = vu0_add<'w'>(c, terms);

  const Vu0Vf one_minus_cc = vu0_sub<'x'>(vu0_vf0(), vu0_mul(c, c));  // in w
  const float s = vu0_q_value(vu0_waitq(vu0_sqrt<'w'>(one_minus_cc)));
  return vu0_pack(angle < 0.0f ? -s : s, vu0_field<'x'>(c), 0.0f, 0.0f);
}

float mat_sin(float angle) { return vu0_field<'x'>(mat_sincos(angle)); }
float mat_cos(float angle) { return vu0_field<'y'>(mat_sincos(angle)); }
