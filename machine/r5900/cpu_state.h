// The registers of the EE core as the program sees them: 32 general
// registers of 128 bits (the low 64 are what ordinary instructions use),
// HI/LO and their pipeline-1 halves HI1/LO1, the shift amount SA, the
// single-precision FPU with its condition bit and accumulator, and VU0's
// registers in macro mode (32 VF of four floats, 16 VI, ACC, Q, I).
#pragma once
#include <cstdint>

namespace machine::r5900 {

// Register names of the o32 ABI.
enum Gpr : std::uint8_t {
  kZero = 0, kAt = 1, kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8,
  kGp = 28, kSp = 29, kFp = 30, kRa = 31,
  // Writes to $zero land here and are never read.
  kDiscard = 32,
};

// A 32-bit result as the 64-bit register holds it: sign-extended.
inline std::uint64_t sx32(std::uint32_t v) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
}

struct alignas(16) CpuState {
  std::uint64_t gpr[33][2] = {};  // [r][0] the low 64 bits, [r][1] the upper 64
  std::uint64_t lo[2] = {}, hi[2] = {};  // [0] LO and HI, [1] LO1 and HI1
  std::uint32_t sa = 0;
  std::uint32_t pc = 0;  // kept for reports; the run loop does not need it

  std::uint32_t fpr[32] = {};  // single floats as bits
  std::uint32_t facc = 0;      // the FPU's accumulator
  bool fcc = false;            // FCR31's condition bit (c.cond.s, bc1t/bc1f)

  // VU0: vf[0] is (0, 0, 0, 1) and stays so; vf[32] takes writes to it.
  alignas(16) std::uint32_t vf[33][4] = {{0, 0, 0, 0x3f800000}};
  alignas(16) std::uint32_t acc[4] = {};
  std::uint32_t q = 0, i = 0;
  std::uint16_t vi[16] = {};
  std::uint32_t status = 0, mac = 0, clip = 0;

  std::uint32_t r32(int r) const { return static_cast<std::uint32_t>(gpr[r][0]); }
  std::int64_t s64(int r) const { return static_cast<std::int64_t>(gpr[r][0]); }
};

}  // namespace machine::r5900
