// The whole pipeline in fast mode (PAL, headless): the demo boots and runs
// a number of frames; reported per frame, with the share of the GS (GIF
// parsing and drawing) and, in the second case, of the display read-out.
#include <benchmark/benchmark.h>

#include <chrono>

#include "demo/startup.h"
#include "machine/dmac.h"
#include "machine/machine.h"

namespace {

class ReadOutSink : public machine::FrameSink {
 public:
  bool wants(std::uint64_t) const override { return true; }
  void show(std::uint64_t, const machine::TvPicture& p) override { benchmark::DoNotOptimize(p.rgb.data()); }
};

void run_demo(benchmark::State& state, bool read_out) {
  const auto frames = static_cast<std::uint64_t>(state.range(0));
  double gs_seconds = 0;
  for (auto _ : state) {
    machine::Machine m({.frame_limit = frames});
    ReadOutSink sink;
    if (read_out) m.add_sink(&sink);
    machine::RunResult r = m.boot(crt0_start);
    if (r.kind != machine::StopKind::frame_limit) state.SkipWithError(r.message.c_str());
    gs_seconds += static_cast<double>(m.dmac().gif_ns()) * 1e-9;
  }
  const double total = static_cast<double>(frames * state.iterations());
  state.counters["fps"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["gs_ms_per_frame"] = gs_seconds * 1e3 / total;
  state.counters["lines_per_s"] = benchmark::Counter(total * 39672, benchmark::Counter::kIsRate);
}

void BM_DemoFrames(benchmark::State& state) { run_demo(state, false); }
void BM_DemoFramesWithReadOut(benchmark::State& state) { run_demo(state, true); }

// One frame is mostly start-up (scene loading, display set-up); the
// difference to the long run gives the cost of a frame alone.
BENCHMARK(BM_DemoFrames)->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFramesWithReadOut)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
