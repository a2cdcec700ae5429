#include "app/scene_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr int kHeader = 6;

std::uint32_t read32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void write32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One triangle mesh chunk's vertices (three little-endian floats each, as
// many as the vertex list's bytes hold, whatever its count says) and the
// corners its face lists name.
struct Mesh {
  std::uint8_t* vertices = nullptr;
  std::size_t vertex_count = 0;
  std::vector<std::uint16_t> corners;
};

// Calls visit(id, contents, end) for each chunk in [begin, end), up to the
// first whose length does not fit.
template <typename Visit>
void for_each_chunk(std::uint8_t* begin, std::uint8_t* end, Visit visit) {
  for (std::uint8_t* chunk = begin; end - chunk >= kHeader;) {
    const std::uint32_t length = read32(chunk + 2);
    if (length < kHeader || length > static_cast<std::size_t>(end - chunk)) return;
    visit(read16(chunk), chunk + kHeader, chunk + length);
    chunk += length;
  }
}

// Collects the vertex and face lists of a triangle mesh chunk's contents.
void read_mesh(std::uint8_t* begin, std::uint8_t* end, Mesh& mesh) {
  for_each_chunk(begin, end, [&](std::uint16_t id, std::uint8_t* contents, std::uint8_t* chunk_end) {
    if (id == 0x4110 && chunk_end - contents >= 2) {
      mesh.vertices = contents + 2;
      mesh.vertex_count = static_cast<std::size_t>(chunk_end - mesh.vertices) / 12;
    } else if (id == 0x4120 && chunk_end - contents >= 2) {
      const std::size_t faces = std::min<std::size_t>(read16(contents), static_cast<std::size_t>(chunk_end - contents - 2) / 8);
      for (std::size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) mesh.corners.push_back(read16(contents + 2 + 8 * f + 2 * k));
    }
  });
}

// Calls `mesh` for every triangle mesh chunk in [begin, end), walking the
// chunks the loader walks and skipping the others by their length.
void for_each_mesh(std::uint8_t* begin, std::uint8_t* end, const std::function<void(Mesh&)>& mesh) {
  for_each_chunk(begin, end, [&](std::uint16_t id, std::uint8_t* contents, std::uint8_t* chunk_end) {
    if (id == 0x4D4D || id == 0x3D3D) {
      for_each_mesh(contents, chunk_end, mesh);
    } else if (id == 0x4000) {
      std::uint8_t* nul = std::find(contents, chunk_end, 0);
      if (nul != chunk_end) for_each_mesh(nul + 1, chunk_end, mesh);
    } else if (id == 0x4100) {
      Mesh m;
      read_mesh(contents, chunk_end, m);
      if (m.vertices) mesh(m);
    }
  });
}

float coordinate(const std::uint8_t* vertex, int k) { return std::bit_cast<float>(read32(vertex + 4 * k)); }

}  // namespace

void fit_scene(std::vector<std::uint8_t>& scene) {
  // The box of the vertices that faces use: files may hold vertices no face
  // names, some of them garbage far outside the model.
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for_each_mesh(scene.data(), scene.data() + scene.size(), [&](Mesh& m) {
    for (std::uint16_t corner : m.corners) {
      if (corner >= m.vertex_count) continue;  // the loader refuses such a file
      for (int k = 0; k < 3; ++k) {
        const float f = coordinate(m.vertices + 12 * std::size_t{corner}, k);
        if (!std::isfinite(f)) continue;
        lo[k] = std::min(lo[k], f);
        hi[k] = std::max(hi[k], f);
      }
    }
  });
  const float size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) / 2;
  if (!(size > 0) || !std::isfinite(size)) return;
  const float scale = kSceneFitHalfSize / size;
  float centre[3];
  for (int k = 0; k < 3; ++k) centre[k] = lo[k] / 2 + hi[k] / 2;
  for_each_mesh(scene.data(), scene.data() + scene.size(), [&](Mesh& m) {
    for (std::size_t i = 0; i < m.vertex_count; ++i)
      for (int k = 0; k < 3; ++k) {
        std::uint8_t* at = m.vertices + 12 * i + 4 * k;
        write32(at, std::bit_cast<std::uint32_t>((std::bit_cast<float>(read32(at)) - centre[k]) * scale));
      }
  });
}
