// VU0 state that lives outside the program's registers: the FBRST control
// register and the random-number register.
#pragma once
#include <cstdint>

namespace machine {

struct Vu0State {
  std::uint32_t fbrst = 0;
  std::uint32_t r = 0x3f800000;  // 1.0 with a zero fraction
};

}  // namespace machine
