// The whole pipeline in fast mode (PAL, headless): the demo boots and runs
// a number of frames; reported per frame, with the share of the GS (GIF
// parsing and drawing) and as a multiple of the packet traffic floor
// (x_floor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets/assets.h"
#include "bench/packet_floor.h"
#include "demo/startup.h"
#include "machine/ee/dmac.h"
#include "machine/gs/gs.h"
#include "machine/iop/sound_out.h"
#include "machine/machine.h"

namespace {

class ReadOutSink : public machine::FrameSink {
 public:
  bool wants(std::uint64_t) const override { return true; }
  void show(std::uint64_t, const machine::TvPicture& p) override { benchmark::DoNotOptimize(p.rgb.data()); }
};

void run_demo(benchmark::State& state, bool read_out, bool gs_thread = true) {
  const auto frames = static_cast<std::uint64_t>(state.range(0));
  double gs_seconds = 0;
  const bench::FloorRatio floor_ratio;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    machine::Machine m({.frame_limit = frames, .gs_thread = gs_thread});
    ReadOutSink sink;
    if (read_out) m.add_sink(&sink);
    machine::RunResult r = m.boot(crt0_start);
    if (r.kind != machine::StopKind::frame_limit) state.SkipWithError(r.message.c_str());
    gs_seconds += static_cast<double>(m.gs().busy_ns()) * 1e-9;
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  const double total = static_cast<double>(frames * state.iterations());
  if (frames > 1) floor_ratio.report(state, spent.count() / total);
  state.counters["fps"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["gs_ms_per_frame"] = gs_seconds * 1e3 / total;
  state.counters["lines_per_s"] = benchmark::Counter(total * 39672, benchmark::Counter::kIsRate);
}

void BM_DemoFrames(benchmark::State& state) { run_demo(state, false); }
void BM_DemoFramesWithReadOut(benchmark::State& state) { run_demo(state, true); }
void BM_DemoFramesOneCore(benchmark::State& state) { run_demo(state, false, false); }

// One frame is mostly start-up (scene loading, display set-up); the
// difference to the long run gives the cost of a frame alone.
BENCHMARK(BM_DemoFrames)->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoFramesOneCore)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DemoFramesWithReadOut)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// The music's share of a frame: the demo with its song, and without it (no
// sound modules to load: the program runs on in silence), in turns so that
// a change of load weighs on both. A frame's cost is that of a run of
// range(0) frames less that of a run of one (start-up, the song's loading),
// spread over the others; music_share is the fraction of a frame's time
// that the song adds. Nobody listens, as in BM_DemoFrames.
void BM_MusicShare(benchmark::State& state) {
  const auto frames = static_cast<std::uint64_t>(state.range(0));
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("corvane_bench_silent_" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  auto seconds = [&](bool music, std::uint64_t limit) {
    const auto start = std::chrono::steady_clock::now();
    machine::Machine m({.frame_limit = limit, .rom_libsd = music, .host_dir = music ? "" : empty.string()});
    machine::RunResult r = m.boot(crt0_start);
    if (r.kind != machine::StopKind::frame_limit) state.SkipWithError(r.message.c_str());
    if (m.sound().player().playing() != music) state.SkipWithError("the song plays, or not, unlike asked");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double with = 0, without = 0;
  for (auto _ : state) {
    with += seconds(true, frames) - seconds(true, 1);
    without += seconds(false, frames) - seconds(false, 1);
  }
  std::filesystem::remove_all(empty);
  const double total = static_cast<double>((frames - 1) * state.iterations());
  state.counters["ms_per_frame"] = with * 1e3 / total;
  state.counters["silent_ms_per_frame"] = without * 1e3 / total;
  state.counters["music_share"] = (with - without) / with;
}
BENCHMARK(BM_MusicShare)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One PAL field of the demo's song (960 stereo frames) as the sinks hear it
// (Paula's output emulated) and as it is kept going when nobody listens.
void BM_MusicField(benchmark::State& state) {
  const bool heard = state.range(0);
  machine::ModPlayer player;
  if (!player.load({demo_mod, demo_mod_size})) state.SkipWithError(player.error().c_str());
  player.set_heard(heard);
  player.play();
  std::vector<std::int16_t> field(2 * machine::SoundOut::kPalFrames);
  for (auto _ : state) {
    player.render(field);
    benchmark::DoNotOptimize(field.data());
  }
  state.SetLabel(heard ? "heard" : "unheard");
}
BENCHMARK(BM_MusicField)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The floor itself.
void BM_PacketTrafficFloor(benchmark::State& state) {
  std::vector<std::uint64_t> buffer(bench::kFrameQuadwords * 2);
  for (auto _ : state) bench::write_and_read_packets(buffer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench::kFrameQuadwords * 16));
}
BENCHMARK(BM_PacketTrafficFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
