// Vector operations: projection, transforms and lane-wise arithmetic.
#include "vu0math/vf_matrix.h"

namespace {

// Q := 1 / the field f of a, ready.
template <char f>
Vu0Q reciprocal(Vu0Vf a) {
  // VF0's w is 1, so Q becomes 1 / a's field f.
  return vu0_waitq(vu0_div<'w', f>(vu0_vf0(), a));
}

}  // namespace

// One VU0 sequence; a function of its own, so that a profile of the frame
// shows the projection's share.
void vec_project(Vector* out, const Vector* v, const Matrix* m, int to_pixels) {
  // vu0_project takes the opposite sense: true asks for 12.4 fixed point, as to_pixels 0 does.
  vu0_project(out, m, v, to_pixels == 0);
}

void vec_transform(Vector* out, const Matrix* m, const Vector* v) {
  vu0_sqc2(out, vf_matrix_apply(vf_matrix_load(m), vu0_lqc2(v)));
}

void vec_perspective_divide(Vector* out, const Vector* v, int flag) {
  const Vu0Vf a = vu0_lqc2(v);
  // w times 1/w would be 1, so move<W> puts v.w back before the conversion.
  const Vu0Vf divided = vu0_move<VU0_W>(vu0_mulq(a, reciprocal<'w'>(a)), a);
  const Vu0Vf whole = vu0_ftoi0(divided);
  // With flag 0 only x and y take the ×16 form: an x of 10.25 gives 10 whole or 164 in 12.4.
  vu0_sqc2(out, flag ? whole : vu0_move<VU0_XY>(whole, vu0_ftoi4(divided)));
}

void vec_triangle_normal(Vector* out, const Vector* a, const Vector* b, const Vector* c) {
  const Vu0Vf corner = vu0_lqc2(a);
  const Vu0Vf ab = vu0_sub(vu0_lqc2(b), corner);
  const Vu0Vf ac = vu0_sub(vu0_lqc2(c), corner);
  // OPMULA puts one half of each cross-product term in the accumulator and OPMSUB subtracts the
  // other half, giving ab × ac in x, y and z.
  vu0_sqc2(out, vu0_opmsub(vu0_opmula(ab, ac), ac, ab));
}

float vec_dot(Vector*, const Vector* a, const Vector* b) {
  const Vu0Vf products = vu0_mul(vu0_lqc2(a), vu0_lqc2(b));
  // The y field and then the z field are broadcast and added, so x ends as the three-field sum and
  // w never enters.
  Vu0Vf sum = vu0_add<'y'>(products, products);
  sum = vu0_add<'z'>(sum, products);
  return vu0_field<'x'>(sum);
}

void vec_add(Vector* out, const Vector* a, const Vector* b) {
  vu0_sqc2(out, vu0_add(vu0_lqc2(a), vu0_lqc2(b)));
}

void vec_sub(Vector* out, const Vector* a, const Vector* b) {
  vu0_sqc2(out, vu0_sub(vu0_lqc2(a), vu0_lqc2(b)));
}

void vec_mul(Vector* out, const Vector* a, const Vector* b) {
  vu0_sqc2(out, vu0_mul(vu0_lqc2(a), vu0_lqc2(b)));
}

void vec_scale_inverse(Vector* out, const Vector* a, float s) {
  vu0_sqc2(out, vu0_mulq(vu0_lqc2(a), reciprocal<'x'>(vu0_pack(s, 0.0f, 0.0f, 0.0f))));
}

void vec_scale_inverse_xyz(Vector* out, const Vector* a, float s) {
  const Vu0Vf v = vu0_lqc2(a);
  const Vu0Vf scaled = vu0_mulq(v, reciprocal<'x'>(vu0_pack(s, 0.0f, 0.0f, 0.0f)));
  // w is taken back from the input, which undoes its scaling.
  vu0_sqc2(out, vu0_move<VU0_W>(scaled, v));
}

void vec_normalize(Vector* out, const Vector* a) {
  const Vu0Vf zero = {};
  const Vu0Vf v = vu0_lqc2(a);
  const Vu0Vf squares = vu0_mul(v, v);
  Vu0Vf length_squared = vu0_add<'y'>(squares, squares);
  length_squared = vu0_add<'z'>(length_squared, squares);
  // Example: (3, 4, 0) gives 25 in x, Q 5 and the unit vector (0.6, 0.8, 0).
  const Vu0Q length = vu0_waitq(vu0_sqrt<'x'>(length_squared));
  // Q is moved into a zero register so reciprocal can read it as field x; a zero length gives the
  // largest magnitude, and 0 times it stays 0.
  const Vu0Vf unit = vu0_mulq(v, reciprocal<'x'>(vu0_addq(zero, length)));
  vu0_sqc2(out, vu0_move<VU0_W>(unit, zero));
}
