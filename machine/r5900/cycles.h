// The EE core's time: how many cycles of the EE clock (294.912 MHz) an
// instruction takes. Each decoded Op carries its own count (Op::cycles),
// fixed by its instruction word; what depends on the address (an uncached
// or register access) is added when the access is made. docs/design.md
// ("Console time") gives the table and what the model leaves out.
#pragma once
#include <cstdint>

namespace machine::r5900 {

inline constexpr std::uint64_t kEeClockHz = 294'912'000;

// The time of n cycles in nanoseconds, and the first cycle at or after a
// moment: 10^9 / 294 912 000 is exactly 15625 / 4608.
inline constexpr std::uint64_t ns_of_cycles(std::uint64_t n) { return n * 15625 / 4608; }
inline constexpr std::uint64_t cycles_at_ns(std::uint64_t ns) { return (ns * 4608 + 15624) / 15625; }

namespace cycles {
// Instruction classes, by the R5900's latencies: the cycles until the
// result can be used, as if the next instruction used it.
inline constexpr std::uint8_t kInteger = 1;       // ALU, shifts, moves, MMI, branches, cached loads and stores
inline constexpr std::uint8_t kMultiply = 4;      // mult, multu, madd, maddu and their pipeline-1 forms
inline constexpr std::uint8_t kDivide = 37;       // div, divu, div1, divu1
inline constexpr std::uint8_t kFpu = 4;           // add.s, mul.s, madd.s, the accumulator forms, cvt, c.cond.s
inline constexpr std::uint8_t kFpuDivide = 8;     // div.s, sqrt.s
inline constexpr std::uint8_t kFpuRsqrt = 14;     // rsqrt.s
inline constexpr std::uint8_t kVu = 4;            // VU0 macro operations on VF and ACC
inline constexpr std::uint8_t kVuDivide = 7;      // vdiv, vsqrt
inline constexpr std::uint8_t kVuRsqrt = 13;      // vrsqrt
inline constexpr std::uint8_t kKernelCall = 200;  // syscall: the trap, the kernel's dispatch and the return
// Added to the access's own instruction: an uncached load waits for the
// bus, a store goes into the write buffer.
inline constexpr std::uint32_t kUncachedLoad = 40;
inline constexpr std::uint32_t kUncachedStore = 4;
}  // namespace cycles

// The cycles of the instruction `word`, before any access it makes.
std::uint8_t cycles_of(std::uint32_t word);

}  // namespace machine::r5900
