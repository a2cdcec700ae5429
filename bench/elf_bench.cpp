// The console executable on the EE core beside the host build, in the same
// run (PAL, fast, headless): frames per second of each, and for the
// executable the EE instructions per frame (the program's, as the console
// runs them), the instructions per second the core interprets (the passes
// of polling loops it counts rather than runs left out), and the console
// cycles a frame takes by the core's cost model (its work: the cycles it
// spends waiting for the blank or the IOP left out; a PAL field is
// 5 898 240 cycles). Rates are given per second of wall time and per
// second of the EE thread's own CPU time (*_cpu), which is what one core
// does however busy the machine is. The executable is the one the host
// build's `ee` target writes (CORVANE_EE_ELF), or the file the environment
// variable CORVANE_EE_ELF names. BM_ElfFramesProfiled is the same run with
// the function profiler on the core (corvane --elf --profile).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/startup.h"
#include "machine/elf_runner/elf_runner.h"
#include "machine/elf_runner/ee_ram.h"
#include "machine/machine.h"
#include "machine/r5900/elf_symbols.h"
#include "machine/r5900/profiler.h"

namespace {

// CPU seconds of the calling thread, which is the EE's: the machine runs
// the program on a context of the thread that boots it.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string elf_path() {
  if (const char* env = std::getenv("CORVANE_EE_ELF")) return env;
  return CORVANE_EE_ELF;
}

void BM_HostBuildFrames(benchmark::State& state) {
  const auto frames = static_cast<std::uint64_t>(state.range(0));
  double cpu = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    machine::Machine m({.frame_limit = frames});
    machine::RunResult r = m.boot(crt0_start);
    if (r.kind != machine::StopKind::frame_limit) state.SkipWithError(r.message.c_str());
    cpu += thread_cpu_seconds() - start;
  }
  const auto total = static_cast<double>(frames * state.iterations());
  state.counters["fps"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["fps_cpu"] = total / cpu;
}

void elf_frames(benchmark::State& state, bool profiled) {
  const auto frames = static_cast<std::uint64_t>(state.range(0));
  std::vector<std::uint8_t> file;
  machine::ElfImage image;
  std::string error = elf_path().empty() ? "no console executable (no cross compiler)" : machine::read_file(elf_path(), file);
  if (error.empty()) error = machine::parse_elf(file, image);
  if (!error.empty()) {
    state.SkipWithError((elf_path() + ": " + error).c_str());
    return;
  }
  std::uint64_t instructions = 0, interpreted = 0, busy_cycles = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    machine::EeRam ram;
    machine::load_elf(file, image, ram);
    machine::Machine m({.frame_limit = frames, .ee_memory = &ram});
    machine::ElfRunner program(m, ram, image);
    machine::r5900::FunctionProfiler profiler(profiled ? machine::r5900::read_function_symbols(file)
                                                       : std::vector<machine::r5900::FunctionSymbol>{});
    if (profiled) profiler.attach(program.core());
    machine::RunResult r = program.boot();
    if (r.kind != machine::StopKind::frame_limit) state.SkipWithError(r.message.c_str());
    instructions += program.core().executed();
    interpreted += program.core().executed() - program.core().counted();
    busy_cycles += program.core().cycles() - program.core().waited();
    cpu += thread_cpu_seconds() - start;
  }
  const auto total = static_cast<double>(frames * state.iterations());
  state.counters["fps"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["instructions_per_s"] = benchmark::Counter(static_cast<double>(interpreted), benchmark::Counter::kIsRate);
  state.counters["instructions_per_frame"] = static_cast<double>(instructions) / total;
  state.counters["fps_cpu"] = total / cpu;
  state.counters["instructions_per_s_cpu"] = static_cast<double>(interpreted) / cpu;
  state.counters["console_cycles_per_frame"] = static_cast<double>(busy_cycles) / total;
}

void BM_ElfFrames(benchmark::State& state) { elf_frames(state, false); }
void BM_ElfFramesProfiled(benchmark::State& state) { elf_frames(state, true); }

// 300 frames: start-up is a small share of the run.
BENCHMARK(BM_HostBuildFrames)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ElfFrames)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ElfFramesProfiled)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
