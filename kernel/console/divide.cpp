// 64-bit division for the 32-bit ABI: what the compiler calls for / and %
// on 64-bit integers. Shift-and-subtract, one quotient bit per step after
// the divisor is lined up under the dividend's top bit; integer
// instructions only.
#include "kernel/types.h"

namespace {

int leading_zeros(u64 x) {
  int n = 0;
  for (u64 bit = u64{1} << 63; bit && !(x & bit); bit >>= 1) ++n;
  return n;
}

// n / d and n % d for d != 0. Division by zero is the caller's bug: it
// stops the program (a trap), as the compiler's own 32-bit divide does.
u64 divide(u64 n, u64 d, u64* remainder) {
  if (d == 0) __builtin_trap();
  u64 q = 0;
  if (n >= d) {
    // Both fit in 32 bits: the processor's divide does it in one.
    if ((n >> 32) == 0) {
      const u32 n32 = static_cast<u32>(n), d32 = static_cast<u32>(d);
      *remainder = n32 % d32;
      return n32 / d32;
    }
    int shift = leading_zeros(d) - leading_zeros(n);
    d <<= shift;
    for (; shift >= 0; --shift, d >>= 1) {
      q <<= 1;
      if (n >= d) {
        n -= d;
        q |= 1;
      }
    }
  }
  *remainder = n;
  return q;
}

u64 magnitude(s64 x) { return x < 0 ? u64{0} - static_cast<u64>(x) : static_cast<u64>(x); }
s64 with_sign(u64 x, bool negative) { return static_cast<s64>(negative ? u64{0} - x : x); }

}  // namespace

extern "C" {

u64 __udivdi3(u64 n, u64 d) {
  u64 r;
  return divide(n, d, &r);
}

u64 __umoddi3(u64 n, u64 d) {
  u64 r;
  divide(n, d, &r);
  return r;
}

// Quotients truncate toward zero; a remainder takes the dividend's sign.
s64 __divdi3(s64 n, s64 d) {
  u64 r;
  return with_sign(divide(magnitude(n), magnitude(d), &r), (n < 0) != (d < 0));
}

s64 __moddi3(s64 n, s64 d) {
  u64 r;
  divide(magnitude(n), magnitude(d), &r);
  return with_sign(r, n < 0);
}

}  // extern "C"
