// The machine's GS on the demo's frame: GIF parsing and drawing of one
// frame of packets, the copy that carries them to the GS thread, and the
// display read-out; x_floor gives each as a multiple of the packet traffic
// floor.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/packet_floor.h"
#include "kernel/gs_registers.h"
#include "kernel/registers.h"
#include "machine/gs/gs.h"
#include "machine/gs/line_runs.h"
#include "machine/machine.h"

namespace {

constexpr int kLines = 39672;
constexpr std::uint64_t kOffset = 0x78006c00;  // the demo's PAL XYOFFSET, packed as in XYZ2

// The demo's frame: drawing set-up, the clear sprite and 39672 short red
// lines, each a 4-quadword REGLIST packet.
std::vector<std::uint64_t> demo_frame() {
  // clang-format off
  std::vector<std::uint64_t> w = {
      0x1000000000008006, 0xe,  // PACKED A+D, 6 registers
      0xa0050, GS_FRAME_1, 0x780000006c00, GS_XYOFFSET_1, 0xff0000027f0000, GS_SCISSOR_1,
      1, GS_PRMODECONT, 0xa0, GS_ZBUF_1, 0x4000000044, GS_ALPHA_1,
      0x4400000000008001, 0x5510, 6, 0xfffffffffffdfdfd, kOffset, 0x88009400,  // the clear sprite
  };
  // clang-format on
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525 + 1013904223;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < kLines; ++i) {
    std::uint32_t x0 = 8 + next(624), y0 = 8 + next(240);
    std::uint32_t x1 = x0 + next(9) - 4, y1 = y0 + next(9) - 4;
    w.insert(w.end(), {0x6400000000008001, 0xf51510, 1, 0xffffffffa00000ff, ((x0 * 16) | (y0 * 16) << 16) + kOffset,
                       0xffffffffa00000ff, ((x1 * 16) | (y1 * 16) << 16) + kOffset, 0});
  }
  return w;
}

void BM_DrawDemoFrame(benchmark::State& state) {
  machine::Machine m;
  const std::vector<std::uint64_t> frame = demo_frame();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
  const bench::FloorRatio floor_ratio;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) m.gs().gif_transfer(bytes, frame.size() / 2);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  floor_ratio.report(state, spent.count() / static_cast<double>(state.iterations()));
  state.counters["lines/s"] =
      benchmark::Counter(double(kLines) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(frame.size() * 8) * state.iterations());
}
BENCHMARK(BM_DrawDemoFrame)->Unit(benchmark::kMicrosecond);

// What the DMA controller hands to the GS thread for the demo's frame: the
// compact form of its packets (arg 1), or a plain copy of them (arg 0).
void BM_CopyDemoFrame(benchmark::State& state) {
  const std::vector<std::uint64_t> frame = demo_frame();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
  const std::size_t qwords = frame.size() / 2;
  std::vector<std::uint64_t> out(machine::line_runs::packed_bound(qwords));
  std::size_t words = 0;
  for (auto _ : state) {
    if (state.range(0))
      words = machine::line_runs::pack(bytes, qwords, out.data());
    else
      std::memcpy(out.data(), bytes, words = qwords * 16);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "compact" : "plain");
  state.counters["bytes_out"] = static_cast<double>(state.range(0) ? words * 8 : words);
  state.SetBytesProcessed(std::int64_t(qwords * 16) * state.iterations());
}
BENCHMARK(BM_CopyDemoFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Long flat lines, 16 to 400 pixels in every direction, inside the
// demo's scissor: the walk that short lines do not take.
void BM_DrawLongLines(benchmark::State& state) {
  constexpr int kCount = 2000;
  machine::Machine m;
  std::vector<std::uint64_t> w = {
      0x1000000000008004, 0xe,  // PACKED A+D, 4 registers
      0xa0050, GS_FRAME_1, 0x780000006c00, GS_XYOFFSET_1, 0xff0000027f0000, GS_SCISSOR_1, 1, GS_PRMODECONT,
  };
  std::uint32_t seed = 99;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525 + 1013904223;
    return (seed >> 8) % n;
  };
  std::uint64_t pixels = 0;
  for (int i = 0; i < kCount;) {
    const std::uint32_t x0 = next(640 * 16), y0 = next(256 * 16), x1 = next(640 * 16), y1 = next(256 * 16);
    const std::uint32_t dx = x0 > x1 ? x0 - x1 : x1 - x0, dy = y0 > y1 ? y0 - y1 : y1 - y0;
    const std::uint32_t major = std::max(dx, dy) / 16;
    if (major < 16 || major > 400) continue;
    pixels += major;
    ++i;
    w.insert(w.end(), {0x6400000000008001, 0xf51510, 1, 0xffffffffa00000ff, (x0 | y0 << 16) + kOffset,
                       0xffffffffa00000ff, (x1 | y1 << 16) + kOffset, 0});
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(w.data());
  for (auto _ : state) m.gs().gif_transfer(bytes, w.size() / 2);
  state.counters["pixels/s"] = benchmark::Counter(double(pixels) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawLongLines)->Unit(benchmark::kMicrosecond);

// The demo's banner: a 512 x 128 PSMT8 texture with a 32-bit palette
// drawn 1:1 as one textured sprite, with the texture's CLUT load.
void BM_DrawBanner(benchmark::State& state) {
  machine::Machine m;
  // clang-format off
  const std::vector<std::uint64_t> w = {
      0x1000000000008005, 0xe,  // PACKED A+D, 5 registers
      0xa0050, GS_FRAME_1, 0x780000006c00, GS_XYOFFSET_1, 0xff0000027f0000, GS_SCISSOR_1,
      1, GS_PRMODECONT, 0x2003E009E5321E00, GS_TEX0_1,
      0x6400000000008001, 0x535310,  // REGLIST: PRIM, RGBAQ, UV, XYZ2, UV, XYZ2
      0x116, 0xffffffffff808080, 0, kOffset + 64 * 16, 512 * 16 | 128 * 16 << 16, kOffset + 576 * 16 + (128 * 16 << 16),
  };
  // clang-format on
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(w.data());
  for (auto _ : state) m.gs().gif_transfer(bytes, w.size() / 2);
  state.counters["texels/s"] =
      benchmark::Counter(512.0 * 128 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawBanner)->Unit(benchmark::kMicrosecond);

// The demo's display: both circuits on one buffer, one raster line apart.
void BM_ReadOut(benchmark::State& state) {
  machine::Machine m;
  machine::Gs& gs = m.gs();
  gs.set_crt(true, 3, true);
  gs.write(GS_PMODE, 0x7f27, 8);
  gs.write(GS_DISPFB1, 0x1400, 8);
  gs.write(GS_DISPFB2, 0x1400, 8);
  gs.write(GS_DISPLAY1, 0x1ff9ff0184626c, 8);
  gs.write(GS_DISPLAY2, 0x1ff9ff0184726c, 8);
  std::uint32_t seed = 1;  // a picture whose neighbouring lines differ
  for (std::size_t i = 0; i < 640 * 256 * 4; ++i)
    gs.local_memory()[i] = static_cast<std::uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
  machine::TvPicture picture;
  const bench::FloorRatio floor_ratio;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    gs.read_out(picture);
    benchmark::DoNotOptimize(picture.rgb.data());
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  floor_ratio.report(state, spent.count() / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ReadOut)->Unit(benchmark::kMicrosecond);

}  // namespace
