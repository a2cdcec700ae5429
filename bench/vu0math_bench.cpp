// vec_project on VU0 against plain float code doing the same sum, divide
// and truncation without the unit's saturation rules, and one frame's worth
// of corners through the demo's matrix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <vector>

#include "vu0math/vu0math.h"

namespace {

constexpr int kFrameCorners = 39672;  // 13224 triangles

// The demo's model matrix partway through its spin: projection × translation
// × Ry × Rx × Rx(3.14).
Matrix demo_matrix() {
  Matrix projection, model;
  mat_identity(&projection);
  mat_perspective(&projection, &projection, 45.0f, 2.0f, 1.0f, 400.0f);
  mat_viewport(&projection, &projection, 0, 0, 640, 256, 0, 0xffff);
  const Vector offset = {0.0f, 0.0f, -10.0f, 1.0f};
  mat_identity(&model);
  mat_rotate_x(&model, &model, 3.14f);
  mat_rotate_x(&model, &model, 0.7f);
  mat_rotate_y(&model, &model, 0.7f);
  mat_translate(&model, &model, &offset);
  mat_multiply(&model, &projection, &model);
  return model;
}

// Points spread over the cube [-1, 1]³, from a fixed linear congruential sequence.
std::vector<Vector> cube_points(int n) {
  std::vector<Vector> points(n);
  u32 state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  };
  for (Vector& p : points) p = {next(), next(), next(), 1.0f};
  return points;
}

__attribute__((noinline)) void plain_project(Vector* out, const Vector* v, const Matrix* m) {
  const float* a = &m->c[0].x;
  float p[4];
  for (int r = 0; r < 4; ++r) p[r] = a[r] * v->x + a[4 + r] * v->y + a[8 + r] * v->z + a[12 + r] * v->w;
  const float q = 1.0f / p[3];
  out->x = std::bit_cast<float>(static_cast<s32>(p[0] * q));
  out->y = std::bit_cast<float>(static_cast<s32>(p[1] * q));
  out->z = std::bit_cast<float>(static_cast<s32>(p[2] * q));
  out->w = p[3];
}

void project_all_vu0(std::vector<Vector>& out, const std::vector<Vector>& in, const Matrix& m) {
  for (std::size_t i = 0; i < in.size(); ++i) vec_project(&out[i], &in[i], &m, 1);
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
}

void project_all_plain(std::vector<Vector>& out, const std::vector<Vector>& in, const Matrix& m) {
  for (std::size_t i = 0; i < in.size(); ++i) plain_project(&out[i], &in[i], &m);
  benchmark::DoNotOptimize(out.data());
  benchmark::ClobberMemory();
}

// Projects the same 1024 points over and over with one of the two versions.
template <void (*project_all)(std::vector<Vector>&, const std::vector<Vector>&, const Matrix&)>
void BM_Project(benchmark::State& state) {
  const Matrix m = demo_matrix();
  const std::vector<Vector> in = cube_points(1024);
  std::vector<Vector> out(in.size());
  for (auto _ : state) project_all(out, in, m);
  state.SetItemsProcessed(state.iterations() * static_cast<s64>(in.size()));
}
BENCHMARK(BM_Project<project_all_vu0>)->Name("BM_ProjectVu0");
BENCHMARK(BM_Project<project_all_plain>)->Name("BM_ProjectPlain");

// Both versions alternately on the same points. The counter `ratio` is the
// VU0 time over the plain time (the goal: at most 1.5), each the fastest of
// all batches, since other work on the machine only ever adds time.
void BM_ProjectRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const Matrix m = demo_matrix();
  const std::vector<Vector> in = cube_points(1024);
  std::vector<Vector> out(in.size());
  Clock::duration vu0 = Clock::duration::max(), plain = Clock::duration::max();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    project_all_vu0(out, in, m);
    const auto t1 = Clock::now();
    project_all_plain(out, in, m);
    const auto t2 = Clock::now();
    vu0 = std::min(vu0, t1 - t0);
    plain = std::min(plain, t2 - t1);
  }
  const auto per_point = [&](Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(in.size());
  };
  state.counters["ratio"] = per_point(vu0) / per_point(plain);
  state.counters["vu0_ns"] = per_point(vu0);
  state.counters["plain_ns"] = per_point(plain);
}
BENCHMARK(BM_ProjectRatio);

// One frame of the demo: every corner of the scene through vec_project.
void BM_ProjectFrame(benchmark::State& state) {
  const Matrix m = demo_matrix();
  const std::vector<Vector> in = cube_points(kFrameCorners);
  std::vector<Vector> out(in.size());
  for (auto _ : state) project_all_vu0(out, in, m);
  state.SetItemsProcessed(state.iterations() * kFrameCorners);
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProjectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
