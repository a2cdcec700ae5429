// The EE memory check that every DMA transfer and SIF transfer makes, on a
// heap block and on program data, and on an address that is not EE memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "kernel/hardware.h"
#include "machine/ee/memory.h"

namespace {

std::uint8_t program_data[4096];

void check(benchmark::State& state, std::uint32_t addr, std::size_t size) {
  for (auto _ : state) benchmark::DoNotOptimize(machine::ee_memory_valid(addr, size));
}

void BM_ValidHeapBlock(benchmark::State& state) {
  void* block = std::aligned_alloc(16, 64 * 1024);
  check(state, ee_addr(block), 64 * 1024);
  std::free(block);
}
BENCHMARK(BM_ValidHeapBlock);

void BM_ValidProgramData(benchmark::State& state) { check(state, ee_addr(program_data), sizeof program_data); }
BENCHMARK(BM_ValidProgramData);

void BM_NotEeMemory(benchmark::State& state) { check(state, 0xc0000000u, 16); }
BENCHMARK(BM_NotEeMemory);

}  // namespace
