// Diagnostic printers: vectors and matrices on the host console, each number
// as its integer part and its fraction in ten-millionths, both truncated
// toward zero and both carrying the sign ("[-1.-5000000]" for -1.5).
#include "demo/demo.h"
#include "iop/host_console.h"

namespace {

// Truncation toward zero, saturated to the 32-bit range (NaN gives 0) as
// the processor's conversion does.
s32 truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<s32>(v);
}

void print_number(float v, const char* format) {
  const s32 whole = truncate(v);
  const s32 fraction = truncate((v - static_cast<float>(whole)) * 10000000.0);
  host_printf(format, whole, fraction);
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
