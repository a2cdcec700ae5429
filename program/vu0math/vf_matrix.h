// A matrix held in four VF registers, and the matrix-vector product that
// every transform of the library is built from.
#pragma once
#include "vu0math/vu0math.h"

struct VfMatrix {
  Vu0Vf c[4];
};

inline VfMatrix vf_matrix_load(const Matrix* m) {
  return {{vu0_lqc2(&m->c[0]), vu0_lqc2(&m->c[1]), vu0_lqc2(&m->c[2]), vu0_lqc2(&m->c[3])}};
}

// m·v: one multiply into the accumulator and three multiply-adds, the
// columns scaled by v's fields in turn.
inline Vu0Vf vf_matrix_apply(const VfMatrix& m, Vu0Vf v) {
  return vu0_madd<'w'>(vu0_madda<'z'>(vu0_madda<'y'>(vu0_mula<'x'>(m.c[0], v), m.c[1], v), m.c[2], v), m.c[3], v);
}

// out := m·in. Column k of in is read just before column k of out is
// written, so out may be in.
inline void vf_matrix_apply_columns(Matrix* out, const VfMatrix& m, const Matrix* in) {
  for (int k = 0; k < 4; ++k) vu0_sqc2(&out->c[k], vf_matrix_apply(m, vu0_lqc2(&in->c[k])));
}
