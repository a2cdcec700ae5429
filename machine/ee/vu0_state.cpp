/*
 * Implements the FBRST write and the R generator on Vu0State. An RS0 write reseeds R, and the
 * action bits are never kept in the stored FBRST.
 */
#include "machine/ee/vu0_state.h"

#include "kernel/vu0.h"

namespace machine {

namespace {
constexpr std::uint32_t kFraction = 0x007fffff;
constexpr std::uint32_t kActionBits = VU0_FBRST_FB0 | VU0_FBRST_RS0 | (VU0_FBRST_FB0 << 8) | (VU0_FBRST_RS0 << 8);
}  // namespace

void Vu0State::write_fbrst(std::uint32_t value) {
  if (value & VU0_FBRST_RS0) r = kOne;
  fbrst = value & ~kActionBits;
}

void Vu0State::r_init(std::uint32_t bits) { r = kOne | (bits & kFraction); }

std::uint32_t Vu0State::r_next() {
  const std::uint32_t f = r & kFraction;
  // From a zero fraction both taps are 0, so the feedback is 1 and R becomes 0x3f800001.
  const std::uint32_t feedback = ~((f >> 22) ^ (f >> 17)) & 1u;
  r = kOne | (((f << 1) | feedback) & kFraction);
  return r;
}

}  // namespace machine
