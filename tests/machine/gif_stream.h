// GIF packet streams for the machine's GS tests, and a fixture with a
// small frame buffer: packets go straight into gif_transfer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "kernel/gs_registers.h"
#include "machine/gs/gs.h"
#include "machine/machine.h"

namespace gs_machine_test {

using Regs = std::initializer_list<std::pair<int, std::uint64_t>>;

constexpr int kOfx = 1000, kOfy = 2000;  // XYOFFSET of context 1, pixels
constexpr std::uint64_t kRed = 0x800000ff;

// A stream of GIF packets, built as 64-bit words.
struct Stream {
  std::vector<std::uint64_t> w;

  Stream& tag(std::uint64_t nloop, int flg, int nreg, std::uint64_t regs) {
    w.push_back(nloop | 1ull << 15 | std::uint64_t(flg) << 58 | std::uint64_t(nreg & 0xf) << 60);
    w.push_back(regs);
    return *this;
  }
  // One PACKED A+D packet.
  Stream& ad(Regs regs) {
    tag(regs.size(), 0, 1, 0xe);
    for (auto [r, v] : regs) w.insert(w.end(), {v, std::uint64_t(r)});
    return *this;
  }
  // One REGLIST packet; an odd register list gets a NOP.
  Stream& reglist(Regs regs) {
    std::uint64_t list = 0;
    int n = 0;
    for (auto [r, v] : regs) list |= std::uint64_t(r) << (4 * n++);
    if (n % 2) list |= 0xfull << (4 * n++);
    tag(1, 1, n, list);
    for (auto [r, v] : regs) w.push_back(v);
    if (regs.size() % 2) w.push_back(0xdeadbeef);  // the NOP's word
    return *this;
  }
  Stream& append(const Stream& o) {
    w.insert(w.end(), o.w.begin(), o.w.end());
    return *this;
  }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(w.data()); }
  std::size_t qwords() const { return w.size() / 2; }
};

// XYZ2 of a window position in 12.4 units, context 1's offset added.
inline std::uint64_t xyz(int x16, int y16, std::uint64_t z = 0) {
  return std::uint64_t(x16 + kOfx * 16) | std::uint64_t(y16 + kOfy * 16) << 16 | z << 32;
}
inline std::uint64_t xy_px(int x, int y, std::uint64_t z = 0) { return xyz(x * 16, y * 16, z); }

inline Stream sprite(std::uint64_t colour, int x0, int y0, int x1, int y1, std::uint64_t attr = 0, std::uint64_t z = 0) {
  return std::move(Stream().reglist(
      {{GS_PRIM, 6 | attr}, {GS_RGBAQ, colour}, {GS_XYZ2, xy_px(x0, y0, z)}, {GS_XYZ2, xy_px(x1, y1, z)}}));
}

class GsTest : public ::testing::Test {
 protected:
  // Context 1 draws into a 64 x 64 PSMCT32 buffer at 0, whole buffer in
  // the scissor, offset (kOfx, kOfy).
  void SetUp() override {
    send(Stream().ad({{GS_FRAME_1, 1ull << 16},
                      {GS_XYOFFSET_1, std::uint64_t(kOfx * 16) | std::uint64_t(kOfy * 16) << 32},
                      {GS_SCISSOR_1, 63ull << 16 | 63ull << 48}}));
  }

  machine::RunResult run(const Stream& s) {
    return m.run([&] { gs.gif_transfer(s.bytes(), s.qwords()); });
  }
  void send(const Stream& s) {
    auto r = run(s);
    ASSERT_EQ(r.kind, machine::StopKind::returned) << r.message;
  }
  std::uint32_t pixel(int x, int y, std::uint32_t base = 0) const {
    std::uint32_t v;
    std::memcpy(&v, gs.local_memory() + base + (y * 64 + x) * 4, 4);
    return v;
  }
  // The pixels of the top-left 16 x 16 that are not zero.
  std::set<std::pair<int, int>> lit() const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (pixel(x, y)) s.insert({x, y});
    return s;
  }

  machine::Machine m;
  machine::Gs& gs = m.gs();
};

}  // namespace gs_machine_test
