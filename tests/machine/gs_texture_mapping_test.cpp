// The machine's GS texture mapping: texels, palettes, texture functions,
// coordinate interpolation and wrapping, as they land in the frame buffer.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "kernel/registers.h"
#include "tests/machine/gif_stream.h"

namespace {

using namespace gs_machine_test;

constexpr std::uint64_t kTexBlock = 0x100;   // the texture at 64 KiB, clear of the frame
constexpr std::uint64_t kClutBlock = 0x200;  // palettes at 128 KiB

// A host-to-local transfer of bytes as a w x h image in mode psm into the
// buffer at block dbp, dbw x 64 pixels wide.
Stream upload(std::uint64_t psm, std::uint64_t dbp, std::uint64_t dbw, int w, int h,
              std::vector<std::uint8_t> bytes) {
  Stream s;
  s.ad({{GS_BITBLTBUF, dbp << 32 | dbw << 48 | psm << 56},
        {GS_TRXPOS, 0},
        {GS_TRXREG, std::uint64_t(w) | std::uint64_t(h) << 32},
        {GS_TRXDIR, 0}});
  bytes.resize((bytes.size() + 15) / 16 * 16);
  s.tag(bytes.size() / 16, 2, 1, 0);
  const std::size_t at = s.w.size();
  s.w.resize(at + bytes.size() / 8);
  std::memcpy(&s.w[at], bytes.data(), bytes.size());
  return s;
}

std::vector<std::uint8_t> words32(std::initializer_list<std::uint32_t> v) {
  std::vector<std::uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

// TEX0 of a texture at kTexBlock, 64 wide, 2^tw x 2^th, with its palette
// at kClutBlock; DECAL and texel alpha unless told otherwise.
std::uint64_t tex0(std::uint64_t psm, std::uint64_t tw, std::uint64_t th, std::uint64_t cpsm = 0, std::uint64_t tfx = 1,
                   std::uint64_t tcc = 1, std::uint64_t cld = 1) {
  return kTexBlock | 1ull << 14 | psm << 20 | tw << 26 | th << 30 | tcc << 34 | tfx << 35 | kClutBlock << 37 |
         cpsm << 51 | cld << 61;
}

// A textured sprite from pixel (x0, y0) to (x1, y1) with texel
// coordinates (u0, v0) to (u1, v1), in texels.
Stream textured_sprite(std::uint64_t colour, int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1) {
  return std::move(Stream().reglist({{GS_PRIM, 6 | GS_PRIM_TME | 1u << 8},
                                     {GS_RGBAQ, colour},
                                     {GS_UV, std::uint64_t(u0 * 16) | std::uint64_t(v0 * 16) << 16},
                                     {GS_XYZ2, xy_px(x0, y0)},
                                     {GS_UV, std::uint64_t(u1 * 16) | std::uint64_t(v1 * 16) << 16},
                                     {GS_XYZ2, xy_px(x1, y1)}}));
}

class GsTexture : public GsTest {
 protected:
  std::vector<std::uint32_t> row(int y, int n) {
    std::vector<std::uint32_t> out;
    for (int x = 0; x < n; ++x) out.push_back(pixel(x, y));
    return out;
  }
};

// A palette image of 16 x 16 entries whose stored position p holds p (in
// the blue byte, for 32-bit entries) or p | (p >= 128) << 15 (16-bit).
std::vector<std::uint8_t> palette_image(bool entries16) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t p = 0; p < 256; ++p) {
    const std::uint32_t e = entries16 ? (p | (p >= 128) << 15) : 0x80000000 | p << 16;
    for (int i = 0; i < (entries16 ? 2 : 4); ++i) b.push_back(static_cast<std::uint8_t>(e >> (8 * i)));
  }
  return b;
}

TEST_F(GsTexture, TexelsDrawnOneToOneShowTheirColours) {
  struct Case {
    const char* name;
    Stream setup;  // texture, palette, TEXA
    std::uint64_t tex0;
    std::vector<std::uint32_t> want;  // the first four pixels of row 0
  } cases[] = {
      {"PSMCT32",
       upload(0x00, kTexBlock, 1, 4, 1, words32({0x80102030, 0x00ffffff, 1, 0xff000000})),
       tex0(0x00, 2, 0),
       {0x80102030, 0x00ffffff, 1, 0xff000000}},
      // 24-bit: alpha TA0, or 0 for black with AEM.
      {"PSMCT24",
       upload(0x01, kTexBlock, 1, 4, 1, {0x10, 0x20, 0x30, 0, 0, 0, 1, 0, 0, 0xff, 0xff, 0xff})
           .append(Stream().ad({{GS_TEXA, 0x40 | 1u << 15 | 0x7full << 32}})),
       tex0(0x01, 2, 0),
       {0x40302010, 0, 0x40000001, 0x40ffffff}},
      // 16-bit: each 5-bit channel shifted up by 3 (its low bits 0); alpha
      // TA1 where the bit is set, else TA0.
      {"PSMCT16",
       upload(0x02, kTexBlock, 2, 4, 1, {0x1f, 0x80, 0xe0, 0x03, 0x00, 0x7c, 0x00, 0x00})
           .append(Stream().ad({{GS_TEXA, 0x40 | 0x7full << 32}})),
       tex0(0x02, 2, 0),
       {0x7f0000f8, 0x4000f800, 0x40f80000, 0x40000000}},
      // Indices 9 and 17 find their entries at positions 17 and 9.
      {"PSMT8 with a 32-bit palette",
       upload(0x13, kTexBlock, 2, 4, 1, {0, 9, 17, 255})
           .append(upload(0x00, kClutBlock, 1, 16, 16, palette_image(false))),
       tex0(0x13, 2, 0),
       {0x80000000, 0x80110000, 0x80090000, 0x80ff0000}},
      {"PSMT8 with a 16-bit palette",
       upload(0x13, kTexBlock, 2, 4, 1, {0, 9, 17, 255})
           .append(upload(0x02, kClutBlock, 1, 16, 16, palette_image(true)))
           .append(Stream().ad({{GS_TEXA, 0x11 | 0x22ull << 32}})),
       tex0(0x13, 2, 0, 0x2),
       {0x11000000, 0x11000088, 0x11000048, 0x220038f8}},
      // 4-bit: the left pixel in the low half; 16 entries as 8 x 2.
      {"PSMT4",
       upload(0x14, kTexBlock, 2, 4, 1, {0x21, 0xfe})
           .append(upload(
               0x00, kClutBlock, 1, 8, 2,
               words32({0, 0x80000001, 0x80000002, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x8000000e, 0x8000000f}))),
       tex0(0x14, 2, 0),
       {0x80000001, 0x80000002, 0x8000000e, 0x8000000f}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(gs.local_memory(), 0, 64 * 64 * 4);
    send(
        c.setup.append(Stream().ad({{GS_TEX0_1, c.tex0}})).append(textured_sprite(0x80808080, 0, 0, 4, 1, 0, 0, 4, 1)));
    EXPECT_EQ(row(0, 4), c.want);
    EXPECT_EQ(pixel(4, 0), 0u) << "nothing beyond the sprite";
  }
}

TEST_F(GsTexture, TextureFunctionsCombineTexelAndVertexColour) {
  // Texel R 0x20 G 0x40 B 0x80 A 0x40; vertex R 0x80 G 0x40 B 0x40 A 0x80.
  const std::uint32_t texel = 0x40804020;
  const std::uint64_t vertex = 0x80404080;
  struct Case {
    std::uint64_t tfx, tcc;
    std::uint32_t want;
  } cases[] = {
      {0, 0, 0x80402020}, {0, 1, 0x40402020},  // MODULATE: Ct x Cf / 128
      {1, 0, 0x80804020}, {1, 1, 0x40804020},  // DECAL: Ct
      {2, 0, 0x80c0a0a0}, {2, 1, 0xc0c0a0a0},  // HIGHLIGHT: + Af, alpha At + Af
      {3, 0, 0x80c0a0a0}, {3, 1, 0x40c0a0a0},  // HIGHLIGHT2: + Af, alpha At
  };
  send(upload(0x00, kTexBlock, 1, 1, 1, words32({texel})));
  for (const Case& c : cases) {
    send(Stream()
             .ad({{GS_TEX0_1, tex0(0x00, 0, 0, 0, c.tfx, c.tcc)}})
             .append(textured_sprite(vertex, 0, 0, 1, 1, 0, 0, 1, 1)));
    EXPECT_EQ(pixel(0, 0), c.want) << "TFX " << c.tfx << " TCC " << c.tcc;
  }
}

// A 4 x 1 texture A B C D over 8 pixels.
TEST_F(GsTexture, CoordinatesStretchWrapAndClamp) {
  constexpr std::uint32_t A = 0xa, B = 0xb, C = 0xc, D = 0xd;
  auto st = [](float s, float t, float q) {
    return std::pair{std::uint64_t(std::bit_cast<std::uint32_t>(s)) | std::uint64_t(std::bit_cast<std::uint32_t>(t)) << 32,
                     0x80808080 | std::uint64_t(std::bit_cast<std::uint32_t>(q)) << 32};
  };
  auto st_sprite = [&](float s1, float q) {
    auto [st0, c0] = st(0, 0, q);
    auto [st1, c1] = st(s1, 0, q);
    return std::move(Stream().reglist({{GS_PRIM, 6 | GS_PRIM_TME},
                                       {GS_RGBAQ, c0},
                                       {GS_ST, st0},
                                       {GS_XYZ2, xy_px(0, 0)},
                                       {GS_RGBAQ, c1},
                                       {GS_ST, st1},
                                       {GS_XYZ2, xy_px(8, 1)}}));
  };
  struct Case {
    const char* name;
    Stream draw;
    std::uint64_t clamp;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {"stretched twice", textured_sprite(0, 0, 0, 8, 1, 0, 0, 4, 1), 0, {A, A, B, B, C, C, D, D}},
      {"repeated", textured_sprite(0, 0, 0, 8, 1, 0, 0, 8, 1), 0, {A, B, C, D, A, B, C, D}},
      {"clamped", textured_sprite(0, 0, 0, 8, 1, 0, 0, 8, 1), 1, {A, B, C, D, D, D, D, D}},
      {"region clamp 1..2", textured_sprite(0, 0, 0, 8, 1, 0, 0, 8, 1), 2 | 1 << 4 | 2 << 14, {B, B, C, C, C, C, C, C}},
      {"S over Q", st_sprite(4.0f, 2.0f), 0, {A, B, C, D, A, B, C, D}},
  };
  send(upload(0x00, kTexBlock, 1, 4, 1, words32({A, B, C, D})));
  for (Case& c : cases) {
    std::memset(gs.local_memory(), 0, 64 * 64 * 4);
    send(Stream().ad({{GS_TEX0_1, tex0(0x00, 2, 0, 0, 1, 1)}, {GS_CLAMP_1, c.clamp}}).append(c.draw));
    EXPECT_EQ(row(0, 8), c.want) << c.name;
  }
}

// A right triangle over an 8 x 8 texture whose texel (x, y) holds x + 16 y:
// with UV at the corners' own positions every pixel shows its own texel.
TEST_F(GsTexture, TrianglesInterpolateTexelCoordinates) {
  std::vector<std::uint32_t> texels;
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) texels.push_back(0x80000000 | (x + 16 * y));
  std::vector<std::uint8_t> bytes(texels.size() * 4);
  std::memcpy(bytes.data(), texels.data(), bytes.size());
  auto corner = [](int x, int y) { return std::uint64_t(x * 16) | std::uint64_t(y * 16) << 16; };
  send(upload(0x00, kTexBlock, 1, 8, 8, bytes)
           .append(Stream().ad({{GS_TEX0_1, tex0(0x00, 3, 3)}}))
           .append(Stream().reglist({{GS_PRIM, 3 | GS_PRIM_TME | 1u << 8},
                                     {GS_RGBAQ, 0x80808080},
                                     {GS_UV, corner(0, 0)},
                                     {GS_XYZ2, xy_px(0, 0)},
                                     {GS_UV, corner(8, 0)},
                                     {GS_XYZ2, xy_px(8, 0)},
                                     {GS_UV, corner(0, 8)},
                                     {GS_XYZ2, xy_px(0, 8)}})));
  int lit = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (pixel(x, y)) {
        ++lit;
        EXPECT_EQ(pixel(x, y), 0x80000000u | (x + 16 * y)) << x << ", " << y;
      }
  EXPECT_GE(lit, 28);
}

// The CLUT buffer is loaded when TEX0 says so, not at every draw.
TEST_F(GsTexture, ThePaletteIsLoadedWhenTex0AsksForIt) {
  auto palette = [](std::uint32_t colour) {
    return upload(0x00, kClutBlock, 1, 8, 2, words32({colour, colour, colour, colour, colour, colour, colour, colour,
                                                       colour, colour, colour, colour, colour, colour, colour, colour}));
  };
  auto draw = [&](std::uint64_t cld) {
    send(Stream().ad({{GS_TEX0_1, tex0(0x14, 0, 0, 0, 1, 1, cld)}}).append(textured_sprite(0, 0, 0, 1, 1, 0, 0, 1, 1)));
    return pixel(0, 0);
  };
  send(upload(0x14, kTexBlock, 2, 1, 1, {0}).append(palette(0x80000001)));
  EXPECT_EQ(draw(1), 0x80000001u);
  send(palette(0x80000002));
  EXPECT_EQ(draw(0), 0x80000001u) << "CLD 0 keeps the buffer";
  EXPECT_EQ(draw(2), 0x80000002u) << "CLD 2 loads and remembers CBP0";
  send(palette(0x80000003));
  EXPECT_EQ(draw(4), 0x80000002u) << "CLD 4: same CBP as CBP0, no load";
  EXPECT_EQ(draw(1), 0x80000003u);
}

TEST_F(GsTexture, WhatIsNotModelledStopsTheMachine) {
  struct Case {
    Regs regs;
    const char* message;
  } cases[] = {
      {{{GS_TEX0_1, tex0(0x00, 2, 0)}, {GS_TEX1_1, 1u << 5}}, "which asks for filtering"},
      {{{GS_TEX0_1, tex0(0x00, 11, 0)}}, "whose TW or TH is above 10"},
      {{{GS_TEX0_1, tex0(0x1b, 2, 0)}}, "whose texture mode 0x1b this GS does not sample"},
      {{{GS_TEX0_1, tex0(0x13, 2, 0) | 1ull << 55}}, "loads a CSM2 palette"},
  };
  for (const Case& c : cases) {
    auto r = run(Stream().ad(c.regs).append(textured_sprite(0, 0, 0, 1, 1, 0, 0, 1, 1)));
    EXPECT_EQ(r.kind, machine::StopKind::fault);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    gs.write(GS_CSR, 1 << 9, 8);  // reset the GS for the next case
    SetUp();
  }
}

// Indexed sprites take their colours from the palette combined once per
// sprite when U repeats or clamps; a region repeat or clamp that covers
// the whole texture wraps the same way but samples texel by texel. Both
// draw the same picture, for every texture function, palette and sprite.
TEST_F(GsTexture, IndexedSpritesDrawAsTexelByTexelSampling) {
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::uint8_t> indices(16 * 16), palette32(256 * 4), palette16(256 * 2);
  for (auto& b : indices) b = static_cast<std::uint8_t>(next() >> 24);
  for (auto& b : palette32) b = static_cast<std::uint8_t>(next() >> 24);
  for (auto& b : palette16) b = static_cast<std::uint8_t>(next() >> 24);
  send(upload(0x13, kTexBlock, 1, 16, 16, indices));  // read as 16 x 32 texels when PSMT4

  struct Sprite {
    int x0, y0, x1, y1, u0, v0, u1, v1;
  } sprites[] = {
      {3, 2, 19, 18, 0, 0, 16, 16},    // one texel a pixel
      {10, 3, 20, 9, 3, 5, 13, 11},    // one texel a pixel, from inside the texture
      {44, 1, 64, 4, 4, 0, 24, 3},     // one texel a pixel, past the texture's edge
      {56, 50, 72, 66, 0, 0, 16, 16},  // one texel a pixel, cut by the scissor
      {0, 0, 40, 20, 0, 0, 16, 16},    // stretched
      {5, 5, 30, 30, 4, 2, 60, 40},    // shrunk, past the texture's edge
      {2, 2, 30, 30, 20, 0, 0, 16},    // U runs backwards
      {40, 40, 80, 80, 0, 0, 40, 40},  // cut by the scissor
  };
  struct Look {
    std::uint64_t psm, cpsm, tfx, tcc, colour;
    bool blend;
  } looks[] = {
      {0x13, 0x0, 0, 1, 0x80808080, false}, {0x13, 0x0, 0, 0, 0x40c02080, false}, {0x13, 0x2, 1, 1, 0, false},
      {0x13, 0x0, 2, 1, 0x30204060, false}, {0x14, 0x0, 3, 0, 0x7f102030, false}, {0x14, 0x2, 0, 1, 0x80808080, true},
  };
  int lit = 0;
  for (const Look& look : looks)
    for (const Sprite& sp : sprites)
      for (bool clamp : {false, true}) {
        const std::uint64_t tw = 4, th = 4, wmt = clamp ? 1 : 0;
        // Fast: REPEAT or CLAMP. Texel by texel: REGION_REPEAT with mask
        // 15 and no fix, or REGION_CLAMP to 0..15.
        const std::uint64_t fast = (clamp ? 1 : 0) | wmt << 2;
        const std::uint64_t texel_by_texel = clamp ? (2 | wmt << 2 | 0ull << 4 | 15ull << 14) : (3 | wmt << 2 | 15ull << 4);
        std::vector<std::uint8_t> pictures[2];
        for (int way = 0; way < 2; ++way) {
          std::memset(gs.local_memory(), 0, 64 * 64 * 4);
          Stream s;
          s.append(look.cpsm ? upload(0x02, kClutBlock, 1, 16, 16, palette16) : upload(0x00, kClutBlock, 1, 16, 16, palette32));
          s.ad({{GS_TEX0_1, tex0(look.psm, tw, th, look.cpsm, look.tfx, look.tcc)},
                {GS_CLAMP_1, way ? texel_by_texel : fast},
                {GS_ALPHA_1, 0xa8 | 0x80ull << 32}});  // Cs * 1.0 + 0
          s.reglist({{GS_PRIM, 6 | GS_PRIM_TME | 1u << 8 | (look.blend ? GS_PRIM_ABE : 0)},
                     {GS_RGBAQ, look.colour},
                     {GS_UV, std::uint64_t(sp.u0 * 16) | std::uint64_t(sp.v0 * 16) << 16},
                     {GS_XYZ2, xy_px(sp.x0, sp.y0)},
                     {GS_UV, std::uint64_t(sp.u1 * 16) | std::uint64_t(sp.v1 * 16) << 16},
                     {GS_XYZ2, xy_px(sp.x1, sp.y1)}});
          send(s);
          pictures[way].assign(gs.local_memory(), gs.local_memory() + 64 * 64 * 4);
        }
        for (int i = 0; i < 64 * 64; ++i) lit += pixel(i % 64, i / 64) != 0;
        ASSERT_TRUE(pictures[0] == pictures[1])
            << "PSM " << look.psm << " TFX " << look.tfx << " sprite from " << sp.x0 << "," << sp.y0 << (clamp ? " clamped" : " repeated");
      }
  EXPECT_GT(lit, 6 * 2 * 3000) << "the sprites cover the frame";
}

}  // namespace
