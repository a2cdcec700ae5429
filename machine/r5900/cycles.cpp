#include "machine/r5900/cycles.h"

namespace machine::r5900 {

namespace {

unsigned op(std::uint32_t w) { return w >> 26; }
unsigned rs(std::uint32_t w) { return (w >> 21) & 31; }
unsigned funct(std::uint32_t w) { return w & 63; }

std::uint8_t special(std::uint32_t w) {
  switch (funct(w)) {
    case 0x0c: return cycles::kKernelCall;
    case 0x18:  // mult
    case 0x19: return cycles::kMultiply;
    case 0x1a:  // div
    case 0x1b: return cycles::kDivide;
  }
  return cycles::kInteger;
}

std::uint8_t mmi(std::uint32_t w) {
  switch (funct(w)) {
    case 0x00:  // madd, maddu
    case 0x01:
    case 0x18:  // mult1, multu1
    case 0x19:
    case 0x20:  // madd1, maddu1
    case 0x21: return cycles::kMultiply;
    case 0x1a:  // div1, divu1
    case 0x1b: return cycles::kDivide;
  }
  return cycles::kInteger;
}

std::uint8_t cop1(std::uint32_t w) {
  if (rs(w) != 0x10 && rs(w) != 0x14) return cycles::kInteger;  // moves and bc1
  switch (funct(w)) {
    case 0x03:  // div.s
    case 0x04: return cycles::kFpuDivide;  // sqrt.s
    case 0x16: return cycles::kFpuRsqrt;
  }
  return cycles::kFpu;
}

std::uint8_t cop2(std::uint32_t w) {
  if (!(w & (1u << 25))) return cycles::kInteger;  // qmfc2, qmtc2, cfc2, ctc2
  if (funct(w) < 0x3c) return funct(w) >= 0x30 ? cycles::kInteger : cycles::kVu;  // VI arithmetic : VF
  switch ((((w >> 6) & 31) << 2) | (w & 3)) {
    case 0x38:  // vdiv
    case 0x39: return cycles::kVuDivide;  // vsqrt
    case 0x3a: return cycles::kVuRsqrt;
    case 0x2f:  // vnop, vwaitq (the division's wait is in vdiv's own count)
    case 0x3b: return cycles::kInteger;
  }
  const unsigned op2 = (((w >> 6) & 31) << 2) | (w & 3);
  return op2 >= 0x3c ? cycles::kInteger : cycles::kVu;  // VI and R moves : VF
}

}  // namespace

std::uint8_t cycles_of(std::uint32_t w) {
  switch (op(w)) {
    case 0x00: return special(w);
    case 0x11: return cop1(w);
    case 0x12: return cop2(w);
    case 0x1c: return mmi(w);
  }
  return cycles::kInteger;
}

}  // namespace machine::r5900
