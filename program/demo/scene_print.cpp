// Diagnostic printers: vectors and matrices on the host console, each number
// as its integer part and its fraction in ten-millionths, both truncated
// toward zero and both carrying the sign ("[-1.-5000000]" for -1.5).
#include <bit>

#include "demo/demo.h"
#include "iop/host_console.h"

namespace {

// Truncation toward zero, saturated to the 32-bit range (NaN gives 0) as
// the processor's conversion does.
s32 truncate(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<s32>(v);
}

// v × 10^7 truncated and saturated like truncate(), in integers: v is
// m × 2^e with a 24-bit m, so m × 10^7 fits in 64 bits and the product is
// exact before the shift drops the fraction.
s32 ten_millionths(float v) {
  const u32 bits = std::bit_cast<u32>(v);
  const u32 exponent = bits >> 23 & 0xff;
  const bool negative = bits >> 31;
  if (exponent == 0xff && (bits & 0x7fffff)) return 0;  // NaN
  u64 magnitude = 0x80000000u;                          // saturated
  if (exponent != 0xff) {
    const u64 m = exponent ? (bits & 0x7fffff) | 0x800000 : bits & 0x7fffff;
    const int shift = static_cast<int>(exponent ? exponent : 1) - 150;  // v = m × 2^shift
    const u64 scaled = m * 10000000u;
    if (shift >= 0)
      magnitude = shift < 16 ? scaled << shift : magnitude;
    else
      magnitude = -shift < 64 ? scaled >> -shift : 0;
  }
  if (negative) return magnitude >= 0x80000000u ? -2147483647 - 1 : -static_cast<s32>(magnitude);
  return magnitude >= 0x80000000u ? 2147483647 : static_cast<s32>(magnitude);
}

void print_number(float v, const char* format) {
  const s32 whole = truncate(v);
  host_printf(format, whole, ten_millionths(v - static_cast<float>(whole)));
}

}  // namespace

void scene_print_vector(const Vector* v) {
  print_number(v->x, "[%i.%i] ");
  print_number(v->y, "[%i.%i] ");
  print_number(v->z, "[%i.%i] \n");
}

void scene_print_matrix(const Matrix* m, const char* title) {
  host_printf("= Matrix %s =\n", title);
  const float* f = &m->c[0].x;
  for (int r = 0; r < 4; ++r) {
    print_number(f[r], "[%i.%i] ");
    print_number(f[4 + r], "[%i.%i] ");
    print_number(f[8 + r], "[%i.%i] ");
    print_number(f[12 + r], "[%i.%i]\n");
  }
  host_printf("\n");
}
