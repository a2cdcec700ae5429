// Compiled, not run: the VU0 interface lets the program use ACC and Q only
// as the unit can, one value at a time, handed from one instruction
// straight to the next. Built with -DKEEP_ACC or -DTWO_DIVISIONS it must
// not compile; plain, it must.
#include "kernel/vu0.h"

Vu0Vf matrix_apply(Vu0Vf c0, Vu0Vf c1, Vu0Vf v) {
#ifdef KEEP_ACC
  // An accumulator kept in a variable while another is made: the unit
  // has one ACC.
  Vu0Acc first = vu0_mula<'x'>(c0, v);
  Vu0Acc second = vu0_mula<'y'>(c1, v);
  return vu0_madd<'z'>(first, c1, v);
#else
  return vu0_madd<'y'>(vu0_mula<'x'>(c0, v), c1, v);
#endif
}

float quotients(Vu0Vf a, Vu0Vf b) {
#ifdef TWO_DIVISIONS
  // A second division started before the first is waited for: the unit
  // has one Q.
  Vu0QBusy first = vu0_div<'x', 'y'>(a, b);
  Vu0QBusy second = vu0_div<'y', 'x'>(a, b);
  return vu0_q_value(vu0_waitq(first)) + vu0_q_value(vu0_waitq(second));
#else
  // Waited-for values are read out of the unit and may be kept.
  const Vu0Q first = vu0_waitq(vu0_div<'x', 'y'>(a, b));
  const Vu0Q second = vu0_waitq(vu0_div<'y', 'x'>(a, b));
  return vu0_q_value(first) + vu0_q_value(second);
#endif
}
