// Recording through ffmpeg: 600 PAL frames with sound, to .mkv and .mp4.
// Each recording is timed against ffmpeg alone encoding the same frames
// (saved once to a raw file) with the same settings, and against the same
// run without recording. The two are measured in turn inside one
// iteration, so a busy machine slows both alike; the counters are the
// ratios of the summed times. cpu_ratio_to_ffmpeg_alone compares the
// processor time both spend (the machine's threads and every ffmpeg):
// what the recording adds to ffmpeg's work, which decides the time when
// the cores are busy.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/recorder.h"
#include "demo/startup.h"
#include "machine/machine.h"

extern char** environ;

namespace {

constexpr std::uint64_t kFrames = 600;

std::string temp_file(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("corvane_record_bench_" + std::to_string(getpid()) + "_" + name))
      .string();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time, user and system, of this process and its children that
// have ended.
double cpu_seconds() {
  double seconds = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage {};
    getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) seconds += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  }
  return seconds;
}

// Every TV frame, as raw RGB, to a file.
class RawFrames : public machine::FrameSink {
 public:
  explicit RawFrames(const std::string& file) : out_(file, std::ios::binary) {}
  void show(std::uint64_t, const machine::TvPicture& picture) override {
    width = picture.width;
    height = picture.height;
    out_.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  }
  int width = 0, height = 0;

 private:
  std::ofstream out_;
};

// The run's frames, made once.
struct Frames {
  std::string file = temp_file("frames.rgb");
  int width = 0, height = 0;
  Frames() {
    machine::Machine m({.region = machine::Region::pal, .frame_limit = kFrames});
    RawFrames sink(file);
    m.add_sink(&sink);
    if (m.boot(crt0_start).kind != machine::StopKind::frame_limit) std::fprintf(stderr, "record_bench: the run stopped early\n");
    width = sink.width;
    height = sink.height;
  }
  ~Frames() { std::filesystem::remove(file); }
};

const Frames& frames() {
  static Frames f;
  return f;
}

// The machine's run, recorded to `file` when it is not empty.
double run_seconds(const std::string& file) {
  auto start = std::chrono::steady_clock::now();
  machine::Machine m({.region = machine::Region::pal, .frame_limit = kFrames});
  Recorder recorder(find_ffmpeg(), file.empty() ? temp_file("unused.mkv") : file, machine::Region::pal);
  if (!file.empty()) {
    m.add_sink(&recorder);
    m.add_audio_sink(&recorder);
  }
  if (m.boot(crt0_start).kind != machine::StopKind::frame_limit) std::fprintf(stderr, "record_bench: the run stopped early\n");
  std::string error = recorder.finish();
  if (!error.empty()) std::fprintf(stderr, "record_bench: %s\n", error.c_str());
  double seconds = seconds_since(start);
  if (!file.empty()) std::filesystem::remove(file);
  return seconds;
}

// ffmpeg alone encoding the saved frames as the recorder has it do.
double ffmpeg_alone_seconds(VideoFormat format) {
  const Frames& f = frames();
  std::string out = temp_file(format == VideoFormat::mkv ? "alone.mkv" : "alone.mp4");
  std::vector<std::string> args = picture_encoder_args(format, machine::Region::pal, f.width, f.height, f.file, out);
  args.insert(args.begin(), {find_ffmpeg(), "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 ||
      status != 0)
    std::fprintf(stderr, "record_bench: ffmpeg could not encode %s\n", f.file.c_str());
  double seconds = seconds_since(start);
  std::filesystem::remove(out);
  return seconds;
}

void BM_Run600Frames(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(run_seconds(""));
}
BENCHMARK(BM_Run600Frames)->Unit(benchmark::kMillisecond)->Iterations(3);

void record(benchmark::State& state, VideoFormat format) {
  if (find_ffmpeg().empty()) return state.SkipWithError("ffmpeg is not installed");
  frames();
  std::string file = temp_file(format == VideoFormat::mkv ? "record.mkv" : "record.mp4");
  double alone = 0, plain = 0, recorded = 0, alone_cpu = 0, recorded_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    double cpu = cpu_seconds();
    alone += ffmpeg_alone_seconds(format);
    alone_cpu += cpu_seconds() - cpu;
    plain += run_seconds("");
    state.ResumeTiming();
    cpu = cpu_seconds();
    recorded += run_seconds(file);
    recorded_cpu += cpu_seconds() - cpu;
  }
  state.counters["ratio_to_ffmpeg_alone"] = recorded / alone;
  state.counters["cpu_ratio_to_ffmpeg_alone"] = recorded_cpu / alone_cpu;
  state.counters["ratio_to_plain_run"] = recorded / plain;
}

void BM_Record600FramesToMkv(benchmark::State& state) { record(state, VideoFormat::mkv); }
BENCHMARK(BM_Record600FramesToMkv)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Record600FramesToMp4(benchmark::State& state) { record(state, VideoFormat::mp4); }
BENCHMARK(BM_Record600FramesToMp4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
