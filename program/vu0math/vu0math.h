// Vectors and 4x4 matrices computed on VU0 in macro mode.
//
// Matrices are column-major with column vectors: M·v = c0·v.x + c1·v.y +
// c2·v.z + c3·v.w, the translation sits in c3, and in A·B, B is applied
// first. The float at index 4c + r is row r of column c. Every matrix
// operation reads what it needs before writing, so out may be an input.
// Angles are radians in [-pi, pi]. Arithmetic follows VU0's rules (see
// kernel/vu0.h): overflow saturates, division by zero gives the largest
// magnitude.
#pragma once
#include "kernel/vu0.h"

// Four floats in the layout of a VU0 register; points carry w = 1.
struct alignas(16) Vector {
  float x, y, z, w;
};

// Four columns c[0]..c[3].
struct alignas(16) Matrix {
  Vector c[4];
};

// Resets VU0 through FBRST, keeping the VU1 half. Call once before any
// other operation.
void mat_vu0_reset();
// Bracket a stretch of VU0 work. Only the main thread uses VU0 and no
// interrupt handler touches it, so there is nothing to claim or save:
// both do nothing.
void mat_vu0_begin();
void mat_vu0_end();

void mat_identity(Matrix* out);
// out := P·in, P the perspective of a field of view (fov × 0.004363 is the
// half-angle) onto w = -z.
void mat_perspective(Matrix* out, const Matrix* in, float fov, float aspect, float near, float far);
// out := S·in, S mapping [-1, 1] in x, y and z onto [x, x + width],
// [y, y + height] and [z_min, z_min + 2·((z_max - z_min) >> 1)] after the
// divide by w. Unsigned 32-bit arithmetic throughout.
void mat_viewport(Matrix* out, const Matrix* in, unsigned x, unsigned y, unsigned width, unsigned height,
                  unsigned z_min, unsigned z_max);
// out := R·in, right-handed rotations.
void mat_rotate_x(Matrix* out, const Matrix* in, float angle);
void mat_rotate_y(Matrix* out, const Matrix* in, float angle);
void mat_rotate_z(Matrix* out, const Matrix* in, float angle);
// out.c3 := (in.c3.xyz + offset.xyz, offset.w); out.c0..c2 are not written.
void mat_translate(Matrix* out, const Matrix* in, const Vector* offset);
// out := a·b
void mat_multiply(Matrix* out, const Matrix* a, const Matrix* b);

// Sine in x and cosine in y of a VU0 register; z and w are 0.
Vu0Vf mat_sincos(float angle);
float mat_sin(float angle);
float mat_cos(float angle);

// Screen position of v under m: p := m·v, then x, y, z of p divided by p.w
// and truncated to signed 32-bit integers stored in out's x, y, z slots:
// whole pixels if to_pixels is not 0, else x and y in 12.4 fixed point
// (× 16) and z whole. out.w keeps p.w as a float, so a caller can tell a
// point behind the viewer (w <= 0).
void vec_project(Vector* out, const Vector* v, const Matrix* m, int to_pixels);
// out := m·v
void vec_transform(Vector* out, const Matrix* m, const Vector* v);
// x, y, z of v divided by v.w and truncated to integers together with v.w:
// with flag 0, x and y in 12.4 fixed point and z and w whole; with any
// other flag all four whole.
void vec_perspective_divide(Vector* out, const Vector* v, int flag);
// out := ((b - a) × (c - a), 0)
void vec_triangle_normal(Vector* out, const Vector* a, const Vector* b, const Vector* c);
// (a.x·b.x + a.y·b.y) + a.z·b.z; the first argument is not used.
float vec_dot(Vector* unused, const Vector* a, const Vector* b);
void vec_add(Vector* out, const Vector* a, const Vector* b);
void vec_sub(Vector* out, const Vector* a, const Vector* b);
void vec_mul(Vector* out, const Vector* a, const Vector* b);
// out := a × (1 / s), all four lanes.
void vec_scale_inverse(Vector* out, const Vector* a, float s);
// x, y, z := a × (1 / s); w := a.w
void vec_scale_inverse_xyz(Vector* out, const Vector* a, float s);
// out := (a.xyz / |a.xyz|, 0); a zero vector gives zero.
void vec_normalize(Vector* out, const Vector* a);

// The VU0 random register, as floats in [0, 1): seeding takes the 23
// fraction bits of seed - 1 and returns the next value.
float mat_random_seed(float seed);
float mat_random_get();
float mat_random_next();
