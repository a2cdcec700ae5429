// Shared set-up of the texture library tests: the demo's PAL display with
// its depth buffer (the texture area starts at 0x1e0000) and readers of
// what the GS received.
#pragma once
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gs/gs_draw.h"
#include "machine/ee/memory.h"
#include "tests/program/gs/gs_fixture.h"
#include "texture/texture.h"

namespace texture_test {

using gs_test::Reg;

class TextureTest : public gs_test::GsTest {
 protected:
  // The demo's start-up up to the first image, then program().
  void run_on_demo_display(const std::function<void()>& program) {
    run_on_pal([&] {
      gs_init_zbuffer(0, 0);
      vram_reset();
      gs_dma_wait();  // what the set-up sent has reached the GS
      program();
    });
  }

  // The GS register writes of one register, in order.
  std::vector<u64> writes_of(u64 reg) {
    std::vector<u64> out;
    for (const Reg& r : gs_log())
      if (r.reg == reg) out.push_back(r.value);
    return out;
  }

  // Pixel (x, y) of the buffer being drawn into (640 wide, 32-bit).
  u32 drawn_pixel(int x, int y) {
    u32 v;
    const u32 base = static_cast<u32>(m.gs().general_register(0x4c) & 0x1ff) * 8192;  // FRAME_1
    std::memcpy(&v, m.gs().local_memory() + base + (y * 640 + x) * 4, 4);
    return v;
  }

  const u8* texture_area() { return m.gs().local_memory() + vram_free_start; }
};

// A 16-byte aligned, zero-filled block of the EE heap, for DMA sources.
struct DmaBytes {
  explicit DmaBytes(std::size_t n)
      : size(((n + 15) / 16 + 1) * 16), bytes(static_cast<u8*>(machine::ee_allocate(16, size)), std::free) {
    std::memset(bytes.get(), 0, size);
  }
  u8* data() { return bytes.get(); }
  std::size_t size;
  std::unique_ptr<u8, decltype(&std::free)> bytes;
};

}  // namespace texture_test
