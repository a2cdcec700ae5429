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

// Calls `vertex` with the address of every vertex (three little-endian
// floats) that a vertex list in [begin, end) holds, walking the chunks the
// loader walks and skipping the others by their length.
void for_each_vertex(std::uint8_t* begin, std::uint8_t* end, const std::function<void(std::uint8_t*)>& vertex) {
  for (std::uint8_t* chunk = begin; end - chunk >= kHeader;) {
    std::uint16_t id = read16(chunk);
    std::uint32_t length = read32(chunk + 2);
    if (length < kHeader || length > static_cast<std::size_t>(end - chunk)) return;
    std::uint8_t* contents = chunk + kHeader;
    std::uint8_t* chunk_end = chunk + length;
    if (id == 0x4D4D || id == 0x3D3D || id == 0x4100) {
      for_each_vertex(contents, chunk_end, vertex);
    } else if (id == 0x4000) {
      std::uint8_t* nul = std::find(contents, chunk_end, 0);
      if (nul != chunk_end) for_each_vertex(nul + 1, chunk_end, vertex);
    } else if (id == 0x4110 && chunk_end - contents >= 2) {
      // The vertices the chunk holds, whatever its count says.
      for (std::uint8_t* v = contents + 2; chunk_end - v >= 12; v += 12) vertex(v);
    }
    chunk = chunk_end;
  }
}

struct Box {
  float lo[3] = {INFINITY, INFINITY, INFINITY};
  float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  float half_extent() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) / 2; }
};

Box bounds(std::vector<std::uint8_t>& scene) {
  Box box;
  for_each_vertex(scene.data(), scene.data() + scene.size(), [&box](std::uint8_t* v) {
    for (int k = 0; k < 3; ++k) {
      float f = std::bit_cast<float>(read32(v + 4 * k));
      if (!std::isfinite(f)) continue;
      box.lo[k] = std::min(box.lo[k], f);
      box.hi[k] = std::max(box.hi[k], f);
    }
  });
  return box;
}

}  // namespace

void fit_scene(std::vector<std::uint8_t>& scene, std::vector<std::uint8_t> model) {
  Box want = bounds(model), have = bounds(scene);
  float size = have.half_extent();
  if (!(size > 0) || !std::isfinite(size)) return;
  float scale = want.half_extent() / size;
  float centre[3];
  for (int k = 0; k < 3; ++k) centre[k] = (have.lo[k] + have.hi[k]) / 2;
  for_each_vertex(scene.data(), scene.data() + scene.size(), [&](std::uint8_t* v) {
    for (int k = 0; k < 3; ++k)
      write32(v + 4 * k, std::bit_cast<std::uint32_t>((std::bit_cast<float>(read32(v + 4 * k)) - centre[k]) * scale));
  });
}
