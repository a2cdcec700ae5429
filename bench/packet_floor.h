// The floor under a frame: writing one frame's 2.5 MB of line packets
// (39672 packets of 4 quadwords) and reading them back once, with nothing
// else done. Benchmarks report their time as a multiple of it, measured in
// the same run, so that the figure holds on a loaded machine too.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

constexpr std::size_t kFrameQuadwords = 39672 * 4;

inline void write_and_read_packets(std::vector<std::uint64_t>& buffer) {
  for (std::size_t i = 0; i < buffer.size(); i += 8) {
    buffer[i] = 0x6400000000008001 + i;
    buffer[i + 1] = 0xf51510;
    buffer[i + 2] = 1;
    buffer[i + 3] = 0xffffffffa00000ff;
    buffer[i + 4] = 0x79406ca0 + i;
    buffer[i + 5] = 0xffffffffa00000ff;
    buffer[i + 6] = 0x7a806de0 + i;
  }
  benchmark::ClobberMemory();
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < buffer.size(); i += 8) sum += buffer[i + 4] ^ buffer[i + 6];
  benchmark::DoNotOptimize(sum);
}

// Seconds of one floor pass: the mean of a series of passes lasting about
// a tenth of a second.
inline double packet_floor_seconds() {
  std::vector<std::uint64_t> buffer(kFrameQuadwords * 2);
  write_and_read_packets(buffer);  // pages in
  const auto start = std::chrono::steady_clock::now();
  int passes = 0;
  std::chrono::duration<double> spent{};
  while (spent.count() < 0.1) {
    write_and_read_packets(buffer);
    ++passes;
    spent = std::chrono::steady_clock::now() - start;
  }
  return spent.count() / passes;
}

// The x_floor counter: seconds per frame as a multiple of the floor, which
// is measured before the benchmark's loop (construction) and after it
// (report), so that a change of load during the run weighs on both.
class FloorRatio {
 public:
  FloorRatio() : before_(packet_floor_seconds()) {}
  void report(benchmark::State& state, double seconds_per_frame) const {
    state.counters["x_floor"] = seconds_per_frame / ((before_ + packet_floor_seconds()) / 2);
  }

 private:
  double before_;
};

}  // namespace bench
