// Matrix construction and products. Each transform is built in VF
// registers and applied to the input column by column from the left.
#include <bit>

#include "kernel/hardware.h"
#include "vu0math/vf_matrix.h"

namespace {

// Turns a field of view into the angle whose cotangent is the focal length
// (0.196 for 45).
constexpr Vector kAngleFactor = {std::bit_cast<float>(0x3b8ef77fu), 0.0f, 0.0f, 0.0f};

}  // namespace

void mat_vu0_reset() {
  u32 fbrst = vu0_read_fbrst();
  // Only VU0's bits of FBRST are cleared before its reset bit is set, so the VU1 half is written
  // back as it was read.
  fbrst = (fbrst & ~VU0_FBRST_VU0_MASK) | VU0_FBRST_RS0;
  vu0_write_fbrst(fbrst);
  ee_sync_p();
}

void mat_vu0_begin() {}
void mat_vu0_end() {}

void mat_identity(Matrix* out) {
  // VF0 reads (0, 0, 0, 1); each MR32 rotates the fields one place toward x, moving the 1 to z,
  // then y, then x.
  const Vu0Vf c3 = vu0_vf0();
  const Vu0Vf c2 = vu0_mr32(c3);
  const Vu0Vf c1 = vu0_mr32(c2);
  vu0_sqc2(&out->c[0], vu0_mr32(c1));
  vu0_sqc2(&out->c[1], c1);
  vu0_sqc2(&out->c[2], c2);
  vu0_sqc2(&out->c[3], c3);
}

void mat_perspective(Matrix* out, const Matrix* in, float fov, float aspect, float near, float far) {
  const Vu0Vf zero = {};
  const Vu0Vf arg = vu0_pack(fov, aspect, near, far);
  const Vu0Vf sc = mat_sincos(vu0_field<'x'>(vu0_mul(arg, vu0_lqc2(&kAngleFactor))));
  // Q := cosine / sine, which is the focal length f; waitq stalls until the divider has finished.
  const Vu0Q f = vu0_waitq(vu0_div<'y', 'x'>(sc, sc));
  // addq spreads Q over a zero register so the divider can take f as a field, which gives f /
  // aspect.
  const Vu0Q f_over_aspect = vu0_waitq(vu0_div<'x', 'y'>(vu0_addq(zero, f), arg));

  // In z: far + near, near - far and (far × near) × 2.
  const Vu0Vf sum = vu0_add<'w'>(arg, arg);
  const Vu0Vf difference = vu0_sub<'w'>(arg, arg);
  const Vu0Vf product = vu0_mul<'w'>(arg, arg);
  const Vu0Vf twice_product = vu0_add(product, product);
  // Example: near 1 and far 100 give depth_scale 101 / -99 ≈ -1.02 and depth_offset 200 / -99 ≈
  // -2.02.
  const Vu0Q depth_scale = vu0_waitq(vu0_div<'z', 'z'>(sum, difference));
  const Vu0Q depth_offset = vu0_waitq(vu0_div<'z', 'z'>(twice_product, difference));

  // The -1 in column 2's w makes the output w equal to -z of the input, the value the later divide
  // by w uses.
  const VfMatrix p = {{vu0_pack(vu0_q_value(f_over_aspect), 0.0f, 0.0f, 0.0f), vu0_pack(0.0f, vu0_q_value(f), 0.0f, 0.0f),
                       vu0_pack(0.0f, 0.0f, vu0_q_value(depth_scale), -1.0f), vu0_pack(0.0f, 0.0f, vu0_q_value(depth_offset), 0.0f)}};
  vf_matrix_apply_columns(out, p, in);
}

void mat_viewport(Matrix* out, const Matrix* in, unsigned x, unsigned y, unsigned width, unsigned height,
                  unsigned z_min, unsigned z_max) {
  const u32 half_width = width >> 1;
  const u32 half_height = height >> 1;
  // Each half is rounded down, so an odd width loses half a pixel; a z_max below z_min wraps in
  // the unsigned subtraction.
  const u32 half_depth = (z_max - z_min) >> 1;
  const auto f = [](u32 v) { return static_cast<float>(v); };
  // Example: x 0 and width 640 give scale 320 and centre 320, so x = -1 maps to 0 and x = 1 maps
  // to 640.
  const VfMatrix s = {{vu0_pack(f(half_width), 0.0f, 0.0f, 0.0f), vu0_pack(0.0f, f(half_height), 0.0f, 0.0f),
                       vu0_pack(0.0f, 0.0f, f(half_depth), 0.0f),
                       vu0_pack(f(x + half_width), f(y + half_height), f(z_min + half_depth), 1.0f)}};
  vf_matrix_apply_columns(out, s, in);
}

void mat_rotate_x(Matrix* out, const Matrix* in, float angle) {
  const Vu0Vf sc = mat_sincos(angle);
  const float s = vu0_field<'x'>(sc), c = vu0_field<'y'>(sc);
  // The last column is VF0, so the w of each input column comes out unchanged.
  const VfMatrix r = {{vu0_pack(1.0f, 0.0f, 0.0f, 0.0f), vu0_pack(0.0f, c, s, 0.0f), vu0_pack(0.0f, -s, c, 0.0f),
                       vu0_vf0()}};
  vf_matrix_apply_columns(out, r, in);
}

void mat_rotate_y(Matrix* out, const Matrix* in, float angle) {
  const Vu0Vf sc = mat_sincos(angle);
  const float s = vu0_field<'x'>(sc), c = vu0_field<'y'>(sc);
  const VfMatrix r = {{vu0_pack(c, 0.0f, -s, 0.0f), vu0_pack(0.0f, 1.0f, 0.0f, 0.0f), vu0_pack(s, 0.0f, c, 0.0f),
                       vu0_vf0()}};
  vf_matrix_apply_columns(out, r, in);
}

void mat_rotate_z(Matrix* out, const Matrix* in, float angle) {
  const Vu0Vf sc = mat_sincos(angle);
  const float s = vu0_field<'x'>(sc), c = vu0_field<'y'>(sc);
  const VfMatrix r = {{vu0_pack(c, s, 0.0f, 0.0f), vu0_pack(-s, c, 0.0f, 0.0f), vu0_pack(0.0f, 0.0f, 1.0f, 0.0f),
                       vu0_vf0()}};
  vf_matrix_apply_columns(out, r, in);
}

void mat_translate(Matrix* out, const Matrix* in, const Vector* offset) {
  const Vu0Vf d = vu0_lqc2(offset);
  // w comes from offset alone: an offset with w = 1 leaves c3.w at 1, not in.c3.w + 1.
  vu0_sqc2(&out->c[3], vu0_move<VU0_W>(vu0_add(vu0_lqc2(&in->c[3]), d), d));
}

void mat_multiply(Matrix* out, const Matrix* a, const Matrix* b) {
  // a is held whole in VF registers before the first column is stored, so out may be a as well as
  // b.
  vf_matrix_apply_columns(out, vf_matrix_load(a), b);
}
