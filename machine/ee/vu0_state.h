// VU0 state that lives outside the program's registers: the control
// register FBRST and the random register R.
//
// FBRST: the force-break and reset bits (FB0/RS0, FB1/RS1) act when written
// and read back 0; the debug and T-bit enables are kept. Resetting VU0
// returns R to its power-on value; the VF registers, ACC and Q live in the
// program's own values, so there is nothing else of VU0 to clear here.
//
// R holds a float in [1, 2): the exponent of 1.0 over a 23-bit fraction.
// One step of the generator shifts the fraction left by one and feeds in
// the XNOR of its bits 22 and 17 (taps 23 and 18 of x^23 + x^18 + 1). Every
// fraction but all-ones lies on one cycle of 2^23 - 1 steps; all-ones maps
// to itself.
#pragma once
#include <cstdint>

namespace machine {

struct Vu0State {
  static constexpr std::uint32_t kOne = 0x3f800000;  // 1.0 with a zero fraction

  std::uint32_t fbrst = 0;
  std::uint32_t r = kOne;

  void write_fbrst(std::uint32_t value);
  // Seeds R with the low 23 bits.
  void r_init(std::uint32_t bits);
  // Steps the generator once; returns the new R.
  std::uint32_t r_next();
};

}  // namespace machine
