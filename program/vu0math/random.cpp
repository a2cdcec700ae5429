// The VU0 random register as floats in [0, 1): R holds 1.0 to 2.0.
#include "vu0math/vu0math.h"

namespace {

float minus_one(Vu0Vf r) { return vu0_field<'x'>(vu0_sub<'w'>(r, vu0_vf0())); }

}  // namespace

float mat_random_seed(float seed) {
  vu0_rinit<'x'>(vu0_sub<'w'>(vu0_pack(seed, 0.0f, 0.0f, 0.0f), vu0_vf0()));
  return mat_random_next();
}

float mat_random_get() { return minus_one(vu0_rget()); }

float mat_random_next() { return minus_one(vu0_rnext()); }
