// VU0 in macro mode on the EE core against the host build's lanes
// (kernel/vu0.h): for every pair of edge-value registers (zeros of both
// signs, the largest finite floats, the least normal ones, powers that
// overflow when multiplied, values past the 32-bit integer range), each
// instruction gives the bits the host form gives.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "kernel/vu0.h"
#include "tests/machine/r5900/core_fixture.h"

namespace {

using namespace r5900_test;

constexpr std::uint32_t kEdges[] = {0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x3fc00000, 0x7f7fffff,
                                    0xff7fffff, 0x00800000, 0x80800000, 0x7f000000, 0x4f000000, 0xcf000000,
                                    0x4effffff, 0x47f12000, 0x3eaaaaab, 0x5f000000, 0x1e3ce508, 0xc2c80000};
constexpr std::size_t kN = std::size(kEdges);

struct Quad {
  alignas(16) std::uint32_t w[4];
};
Vu0Vf vf(const Quad& q) { return {vu0_lanes_load(q.w)}; }
Quad bits(Vu0Vf v) {
  Quad q;
  vu0_lanes_store(q.w, v.v);
  return q;
}
std::uint32_t q_bits(Vu0Q q) { return std::bit_cast<std::uint32_t>(vu0_q_value(q)); }

struct Op {
  const char* what;
  std::vector<std::uint32_t> code;  // between loading vf1, vf2, vf3 and storing vf3
  std::function<Quad(Vu0Vf a, Vu0Vf b, Vu0Vf old)> host;  // vf3 as the host form computes it
  unsigned fields = 15;                                   // the fields to compare (x = 8 ... w = 1)
  bool q_result = false;                                  // compare Q (cfc2 into $v0) instead
};

class Cop2 : public CoreTest {};

TEST_F(Cop2, GivesTheHostLanesBitsOnEdgeValues) {
  const Op ops[] = {
      {"vadd.xyzw $vf3, $vf1, $vf2", {0x4be208e8}, [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_add(a, b)); }},
      {"vsub.xyzw $vf3, $vf1, $vf2", {0x4be208ec}, [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_sub(a, b)); }},
      {"vmul.xyzw $vf3, $vf1, $vf2", {0x4be208ea}, [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_mul(a, b)); }},
      {"vaddy.xyzw $vf3, $vf1, $vf2y", {0x4be208c1}, [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_add<'y'>(a, b)); }},
      {"vmulw.xyzw $vf3, $vf1, $vf2w", {0x4be208db}, [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_mul<'w'>(a, b)); }},
      {"vmula.xyzw $ACC, $vf1, $vf2; vmadd.xyzw $vf3, $vf1, $vf2",
       {0x4be20abe, 0x4be208e9},
       [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_madd(vu0_mula(a, b), a, b)); }},
      {"vmulax.xyzw $ACC, $vf1, $vf2x; vmaddaz.xyzw $ACC, $vf1, $vf2z; vmaddw.xyzw $vf3, $vf2, $vf1w",
       {0x4be209bc, 0x4be208be, 0x4be110cb},
       [](Vu0Vf a, Vu0Vf b, Vu0Vf) {
         return bits(vu0_madd<'w'>(vu0_madda<'z'>(vu0_mula<'x'>(a, b), a, b), b, a));
       }},
      {"vopmula.xyz $ACC, $vf1, $vf2; vopmsub.xyz $vf3, $vf2, $vf1",
       {0x4bc20afe, 0x4bc110ee},
       [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_opmsub(vu0_opmula(a, b), b, a)); },
       VU0_XYZ},
      {"vdiv $Q, $vf1x, $vf2y; vwaitq; cfc2 $v0, $vi22",
       {0x4a820bbc, 0x4a0003bf, 0x4842b000},
       [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return Quad{{q_bits(vu0_waitq(vu0_div<'x', 'y'>(a, b))), 0, 0, 0}}; },
       15, true},
      {"vsqrt $Q, $vf1z; vwaitq; cfc2 $v0, $vi22",
       {0x4b2103bd, 0x4a0003bf, 0x4842b000},
       [](Vu0Vf a, Vu0Vf, Vu0Vf) { return Quad{{q_bits(vu0_waitq(vu0_sqrt<'z'>(a))), 0, 0, 0}}; },
       15, true},
      {"vrsqrt $Q, $vf1w, $vf2x; vwaitq; cfc2 $v0, $vi22",
       {0x4a620bbe, 0x4a0003bf, 0x4842b000},
       [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return Quad{{q_bits(vu0_waitq(vu0_rsqrt<'w', 'x'>(a, b))), 0, 0, 0}}; },
       15, true},
      {"vdiv $Q, $vf1x, $vf2y; vwaitq; vmulq.xyzw $vf3, $vf2, $Q",
       {0x4a820bbc, 0x4a0003bf, 0x4be010dc},
       [](Vu0Vf a, Vu0Vf b, Vu0Vf) { return bits(vu0_mulq(b, vu0_waitq(vu0_div<'x', 'y'>(a, b)))); }},
      {"vftoi0.xyzw $vf3, $vf1", {0x4be3097c}, [](Vu0Vf a, Vu0Vf, Vu0Vf) { return bits(vu0_ftoi0(a)); }},
      {"vftoi4.xyzw $vf3, $vf1", {0x4be3097d}, [](Vu0Vf a, Vu0Vf, Vu0Vf) { return bits(vu0_ftoi4(a)); }},
      {"vabs.xyzw $vf3, $vf1", {0x4be309fd}, [](Vu0Vf a, Vu0Vf, Vu0Vf) { return bits(vu0_abs(a)); }},
      {"vmr32.xyzw $vf3, $vf1", {0x4be30b3d}, [](Vu0Vf a, Vu0Vf, Vu0Vf) { return bits(vu0_mr32(a)); }},
      {"vmove.xz $vf3, $vf1", {0x4b430b3c},
       [](Vu0Vf a, Vu0Vf, Vu0Vf old) { return bits(vu0_move<VU0_X | VU0_Z>(old, a)); }},
  };
  for (const Op& op : ops) {
    // lqc2 $vf1, 0($a0); lqc2 $vf2, 16($a0); lqc2 $vf3, 48($a0); ...;
    // sqc2 $vf3, 32($a0); jr $ra; nop
    std::vector<std::uint32_t> code = {0xd8810000, 0xd8820010, 0xd8830030};
    code.insert(code.end(), op.code.begin(), op.code.end());
    code.insert(code.end(), {0xf8830020, 0x03e00008, 0});
    place(kCode, code);
    int mismatches = 0;
    for (std::size_t i = 0; i < kN && mismatches < 3; ++i) {
      for (std::size_t j = 0; j < kN && mismatches < 3; ++j) {
        const Quad a{{kEdges[i], kEdges[(i + 3) % kN], kEdges[(i + 7) % kN], kEdges[(i + 11) % kN]}};
        const Quad b{{kEdges[j], kEdges[(j + 1) % kN], kEdges[(j + 5) % kN], kEdges[(j + 2) % kN]}};
        const Quad old{{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
        std::memcpy(ram.data() + 0x2000, a.w, 16);
        std::memcpy(ram.data() + 0x2010, b.w, 16);
        std::memcpy(ram.data() + 0x2030, old.w, 16);
        gpr(r::a0) = 0x2000;
        gpr(r::ra) = machine::r5900::Core::kReturnAddress;
        core.run(kCode);
        const Quad want = op.host(vf(a), vf(b), vf(old));
        Quad got;
        if (op.q_result)
          got = Quad{{static_cast<std::uint32_t>(gpr(r::v0)), 0, 0, 0}};
        else
          std::memcpy(got.w, ram.data() + 0x2020, 16);
        for (int f = 0; f < 4; ++f) {
          if (!((op.fields >> (3 - f)) & 1) || got.w[f] == want.w[f]) continue;
          ++mismatches;
          ADD_FAILURE() << op.what << ": field " << "xyzw"[f] << " of a = (" << std::hex << a.w[0] << ", " << a.w[1]
                        << ", " << a.w[2] << ", " << a.w[3] << "), b = (" << b.w[0] << ", " << b.w[1] << ", " << b.w[2]
                        << ", " << b.w[3] << "): " << got.w[f] << " where the host gives " << want.w[f];
        }
      }
    }
  }
}

// What VU0's manual says its floating-point unit gives where IEEE floats
// would not: no infinities (a result past the largest finite float is that
// float, with its sign), division by zero gives that float with the sign of
// the quotient, the square root takes the magnitude of a negative operand,
// conversions to integers truncate and saturate. The expected bits are
// written out, not computed.
TEST_F(Cop2, FollowsTheVuManualWhereIeeeWouldDiffer) {
  constexpr std::uint32_t kMax = 0x7f7fffff, kMinusMax = 0xff7fffff;
  struct Row {
    const char* what;
    std::uint32_t code;  // between loading vf1 (a) and vf2 (b), and storing vf3 or reading Q
    Quad a, b;
    Quad want;  // vf3, or Q in x
    bool q_result = false;
  } rows[] = {
      {"vadd past the largest float", 0x4be208e8, {{kMax, kMinusMax, kMax, 0x3f800000}},
       {{kMax, kMinusMax, 0x7f000000, 0x3f800000}}, {{kMax, kMinusMax, kMax, 0x40000000}}},
      {"vmul past the largest float", 0x4be208ea, {{0x7f000000, 0x7f000000, 0xff000000, 0x5f800000}},
       {{0x40800000, 0xc0800000, 0x40800000, 0x5f800000}}, {{kMax, kMinusMax, kMinusMax, kMax}}},  // w: 2^64 * 2^64
      {"vsub of the largest floats", 0x4be208ec, {{kMinusMax, kMax, 0, 0}}, {{kMax, kMinusMax, 0, 0}},
       {{kMinusMax, kMax, 0, 0}}},
      {"vdiv 1 / 0", 0x4a020bbc, {{0x3f800000, 0, 0, 0}}, {{0x00000000, 0, 0, 0}}, {{kMax, 0, 0, 0}}, true},
      {"vdiv -1 / 0", 0x4a020bbc, {{0xbf800000, 0, 0, 0}}, {{0x00000000, 0, 0, 0}}, {{kMinusMax, 0, 0, 0}}, true},
      {"vdiv 1 / -0", 0x4a020bbc, {{0x3f800000, 0, 0, 0}}, {{0x80000000, 0, 0, 0}}, {{kMinusMax, 0, 0, 0}}, true},
      {"vsqrt of -16", 0x4a2203bd, {{0, 0, 0, 0}}, {{0xc1800000, 0, 0, 0}}, {{0x40800000, 0, 0, 0}}, true},
      {"vftoi0 truncates and saturates", 0x4be3097c, {{0xc0600000, 0x4f800000, 0xcf800000, 0x3f7fffff}}, {},
       {{0xfffffffd, 0x7fffffff, 0x80000000, 0}}},
      {"vitof4 has four fraction bits", 0x4be3093d, {{0x00000018, 0xfffffff8, 0x7fffffff, 0}}, {},
       {{0x3fc00000, 0xbf000000, 0x4d000000, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // lqc2 $vf1, 0($a0); lqc2 $vf2, 16($a0); the instruction; vwaitq;
    // cfc2 $v0, $vi22; sqc2 $vf3, 32($a0)
    std::memcpy(ram.data() + 0x2000, row.a.w, 16);
    std::memcpy(ram.data() + 0x2010, row.b.w, 16);
    std::memset(ram.data() + 0x2020, 0, 16);
    core.state() = {};
    gpr(r::a0) = 0x2000;
    run({0xd8810000, 0xd8820010, row.code, 0x4a0003bf, 0x4842b000, 0xf8830020});
    if (row.q_result) {
      EXPECT_EQ(static_cast<std::uint32_t>(gpr(r::v0)), row.want.w[0]);
      continue;
    }
    for (int f = 0; f < 4; ++f) {
      std::uint32_t got;
      std::memcpy(&got, ram.data() + 0x2020 + 4 * f, 4);
      EXPECT_EQ(got, row.want.w[f]) << std::hex << "field " << "xyzw"[f];
    }
  }
}

// The random unit and FBRST are the machine's, reached through the host.
TEST_F(Cop2, RandomUnitAndFbrstGoToTheMachine) {
  // ctc2 $a0, $vi28; cfc2 $v0, $vi28; qmtc2 $a1, $vf1; vrinit $R, $vf1x;
  // vrnext.x $vf1, $R; qmfc2 $v1, $vf1
  gpr(r::a0) = 0xc;
  gpr(r::a1) = 0x12345;
  run({0x48c4e000, 0x4842e000, 0x48a50800, 0x4a000c3e, 0x4b01043c, 0x48230800});
  EXPECT_EQ(host.fbrst, 0xcu);
  EXPECT_EQ(gpr(r::v0), 0xcu);
  EXPECT_EQ(gpr(r::v1) & 0xffffffff, 0x3f812346u);
}

}  // namespace
