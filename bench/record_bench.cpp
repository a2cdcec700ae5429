// Recording through ffmpeg against the same run without it: 600 PAL
// frames with sound to a lossless .mkv. Prints the ratio of the two times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/recorder.h"
#include "demo/startup.h"
#include "machine/machine.h"

namespace {

constexpr std::uint64_t kFrames = 600;

double run_seconds(bool record) {
  auto start = std::chrono::steady_clock::now();
  machine::Machine m({.region = machine::Region::pal, .frame_limit = kFrames});
  std::string file =
      (std::filesystem::temp_directory_path() / ("corvane_record_bench_" + std::to_string(getpid()) + ".mkv")).string();
  Recorder recorder(find_ffmpeg(), file, machine::Region::pal);
  if (record) {
    m.add_sink(&recorder);
    m.add_audio_sink(&recorder);
  }
  m.boot(crt0_start);
  std::string error = recorder.finish();
  if (!error.empty()) std::fprintf(stderr, "record_bench: %s\n", error.c_str());
  std::filesystem::remove(file);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Run600Frames(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(run_seconds(false));
}
BENCHMARK(BM_Run600Frames)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Record600FramesToMkv(benchmark::State& state) {
  if (find_ffmpeg().empty()) return state.SkipWithError("ffmpeg is not installed");
  double plain = 0, recorded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    plain += run_seconds(false);
    state.ResumeTiming();
    recorded += run_seconds(true);
  }
  state.counters["ratio_to_plain_run"] = recorded / plain;
}
BENCHMARK(BM_Record600FramesToMkv)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
