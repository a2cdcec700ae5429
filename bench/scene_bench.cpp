// Loading the embedded scene: once per run of the demo, before the first
// frame; this is the whole cost of turning the file into triangle arrays.
#include <benchmark/benchmark.h>

#include "assets/assets.h"
#include "demo/scene3ds.h"

namespace {

void BM_LoadEmbeddedScene(benchmark::State& state) {
  MeshObject head{};
  for (auto _ : state) {
    int result = load_3ds_scene(&head, scene_3ds, scene_3ds_size);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(head.triangles);
    state.PauseTiming();
    load_3ds_release(&head);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * scene_3ds_size);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 13224);  // triangles
}
BENCHMARK(BM_LoadEmbeddedScene)->Unit(benchmark::kMicrosecond);

}  // namespace
