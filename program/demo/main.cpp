// The demo's main function: initialisation in a fixed order, then one frame
// per vertical blank forever.
#include <bit>

#include "assets/assets.h"
#include "demo/demo.h"
#include "demo/dma_reset.h"
#include "demo/edge_cut.h"
#include "demo/music.h"
#include "demo/scene3ds.h"
#include "demo/startup.h"
#include "gs/gs_display.h"
#include "gs/gs_draw.h"
#include "gs/gs_packet.h"
#include "iop/host_console.h"
#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "sif/sif_rpc.h"
#include "texture/gs_texture.h"
#include "texture/iif.h"

EE_BSS u32 screen_width;
EE_BSS u32 screen_height;

namespace {

// Inexact constants as bit patterns: the nearest floats to -3.14, 0.01745
// and 3.14, which a compiler for the console would round toward zero.
constexpr float kSpinStart = std::bit_cast<float>(0xc048f5c3u);
constexpr float kSpinStep = std::bit_cast<float>(0x3c8ef34du);
constexpr float kTilt = std::bit_cast<float>(0x4048f5c3u);  // also the wrap limit of the spin
constexpr s32 kFlashDelay = 89;
constexpr u64 kClearColour = static_cast<u64>(static_cast<s64>(static_cast<s32>(0xfffdfdfd)));
constexpr u64 kImageColour = static_cast<u64>(static_cast<s64>(static_cast<s32>(0xff808080)));
constexpr u64 kLineColour = static_cast<u64>(static_cast<s64>(static_cast<s32>(0xa00000ff)));

// Everything the main function owns for the life of the program.
struct Demo {
  Texture banner;
  Clut banner_palette;
  Texture flash;
  Clut flash_palette;
  MeshObject scene_head;
  Matrix projection_matrix;
  Matrix model_matrix;
  Vector scene_offset;
  float spin_angle;
  s32 flash_countdown;
  Vector out[3];
};
EE_BSS Demo demo;

void build_model_matrix() {
  Matrix& m = demo.model_matrix;
  mat_identity(&m);
  mat_rotate_x(&m, &m, kTilt);
  mat_rotate_x(&m, &m, demo.spin_angle);
  mat_rotate_y(&m, &m, demo.spin_angle);
  mat_translate(&m, &m, &demo.scene_offset);
  mat_multiply(&m, &demo.projection_matrix, &m);
}

// Whole pixels: 16 x in [0, x_max] holds for exactly the x in
// [0, x_max / 16], and a negative x reads as a large unsigned one.
bool in_gs_range(s32 x, s32 y, const GsRange& range) {
  return static_cast<u32>(x) <= range.x_max / 16 && static_cast<u32>(y) <= range.y_max / 16;
}

// Draws a projected triangle (pixels, w kept). A corner behind the viewer
// (w <= 0) has no place on the screen: the triangle is left out. Edges that
// leave the GS's coordinate range are cut at its border, so what lies on
// screen is drawn as the whole edge would be; the GS scissor clips the rest.
// The embedded scene never leaves the range.
void draw_projected_triangle(const Vector* corner, const GsRange& range) {
  s32 x[3], y[3];
  bool in_range = true;
  for (int k = 0; k < 3; ++k) {
    if (!(corner[k].w > 0.0f)) return;
    x[k] = std::bit_cast<s32>(corner[k].x);
    y[k] = std::bit_cast<s32>(corner[k].y);
    in_range &= in_gs_range(x[k], y[k], range);
  }
  if (in_range) {
    scene_draw_wire_triangle(x[0], y[0], x[1], y[1], x[2], y[2]);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const int n = (k + 1) % 3;
    EdgeEnd a{s64{x[k]} * 16, s64{y[k]} * 16}, b{s64{x[n]} * 16, s64{y[n]} * 16};
    if (!cut_edge_to_gs_range(a, b, range)) continue;
    gs_draw_line(kLineColour, static_cast<u32>(a.x), static_cast<u32>(a.y), 0, kLineColour, static_cast<u32>(b.x),
                 static_cast<u32>(b.y), 0);
  }
}

void draw_scene() {
  const GsRange range{0xffff - gs_display.offset_x, 0xffff - gs_display.offset_y};
  for (const MeshObject* object = &demo.scene_head; object; object = object->next) {
    for (u32 i = 0; i < object->triangle_count; ++i) {
      const Triangle& t = object->triangles[i];
      for (int k = 0; k < 3; ++k) vec_project(&demo.out[k], &t.corner[k], &demo.model_matrix, 1);
      draw_projected_triangle(demo.out, range);
    }
  }
}

void frame() {
  gs_set_prim_attr(0);
  gs_draw_sprite(kClearColour, 0, 0, screen_width * 16, screen_height * 16, 0);
  // The banner at its own size, centred, touching the top edge.
  const u32 banner_x = (screen_width - demo.banner.width) >> 1;
  scene_draw_image(&demo.banner, static_cast<int>(banner_x), 0, static_cast<int>(banner_x + demo.banner.width),
                   demo.banner.height);
  build_model_matrix();
  demo.spin_angle += kSpinStep;
  if (kTilt < demo.spin_angle) demo.spin_angle = kSpinStart;
  draw_scene();
  if (demo.flash_countdown > 0) --demo.flash_countdown;
  if (demo.flash_countdown == 0) {
    // Once: the picture over the whole screen, on top of this frame, then
    // again into the other buffer, so it stays for at least three blanks.
    demo.flash_countdown = -1;
    gs_set_prim_attr(0);
    const int w = static_cast<int>(screen_width), h = static_cast<int>(screen_height);
    scene_draw_image(&demo.flash, 0, 0, w, h);
    gs_flush();
    gs_flip(1);
    scene_draw_image(&demo.flash, 0, 0, w, h);
    gs_flush();
    gs_flip(1);
  }
  gs_flush();
  gs_flip(1);
}

}  // namespace

void scene_draw_image(const Texture* texture, int x0, int y0, int x1, int y1) {
  gs_bind_texture(texture);
  gs_draw_textured_sprite(kImageColour, static_cast<u32>(x0) * 16, static_cast<u32>(y0) * 16, 0, 0,
                          static_cast<u32>(x1) * 16, static_cast<u32>(y1) * 16, u32{texture->width} * 16,
                          u32{texture->height} * 16, 0);
}

void scene_draw_wire_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
  gs_draw_triangle_outline(kLineColour, static_cast<u32>(x0) * 16, static_cast<u32>(y0) * 16, static_cast<u32>(x1) * 16,
                           static_cast<u32>(y1) * 16, static_cast<u32>(x2) * 16, static_cast<u32>(y2) * 16, 0);
}
int demo_main(int, char**) {
  rpc_init();
  demo.flash_countdown = kFlashDelay;
  host_init();
  dma_reset();
  load_3ds_scene(&demo.scene_head, scene_3ds, scene_3ds_size);
  demo_start_music();
  host_printf("Corvane by Orrin Vastel, dec. 2003\n");

  screen_width = 640;
  bool pal = static_cast<s8>(hw_read8(BOOT_ROM_REGION)) == 'E';
  screen_height = pal ? 256 : 224;
  gs_reset();
  gs_set_init_clear(1, 0);
  gs_init(screen_width, screen_height, 0, pal ? 3 : 2, 1, 1, 155, 70);
  gs_init_zbuffer(0, 0);
  gs_set_display_blend(1, 0x7f);
  gs_packet_init(0);
  iif_load(banner_iif, &demo.banner, &demo.banner_palette);
  iif_load(flash_iif, &demo.flash, &demo.flash_palette);

  mat_vu0_reset();
  demo.scene_offset = Vector{0.0f, 0.0f, -10.0f, 1.0f};
  Matrix& projection = demo.projection_matrix;
  mat_identity(&projection);
  // The aspect is an integer quotient: 2.0 on both PAL and NTSC.
  auto aspect = static_cast<float>(screen_width / screen_height);
  mat_perspective(&projection, &projection, 45.0f, aspect, 1.0f, 400.0f);
  mat_viewport(&projection, &projection, 0, 0, screen_width, screen_height, 0, 0xffff);
  gs_set_alpha(0, 1, 0, 1, 0x40);
  demo.spin_angle = kSpinStart;

  for (;;) frame();
}
