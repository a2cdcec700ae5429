// Texture mapping: the CLUT buffer and textured primitives.
//
// TEX0 (TBP0, TBW, PSM, TW, TH, TCC, TFX, CBP, CPSM, CSM, CSA, CLD) names
// the texture and its palette. Writing TEX0 (or TEX2) with an indexed
// texture mode loads the CLUT buffer from local memory when CLD asks for
// it (1 always; 2 and 3 always, remembering CBP in CBP0 or CBP1; 4 and 5
// when CBP differs from CBP0 or CBP1). A CSM1 palette is read as the image
// it was sent as: 16 x 16 entries for PSMT8, whose entry for index i lies
// at position i with bits 3 and 4 exchanged, or 8 x 2 for PSMT4 (placed at
// CSA x 16 in the buffer), in a buffer 64 pixels wide in mode CPSM
// (PSMCT32 or PSMCT16).
//
// A textured primitive (PRIM TME) samples the texel nearest to each
// pixel's texture coordinate: UV in 10.4 fixed point with FST, S / Q and
// T / Q (times the texture's size) without it, interpolated across the
// primitive like colour and depth. CLAMP_1/2 wraps or clamps the texel
// coordinate; TEXA gives 24- and 16-bit texels their alpha. TFX combines
// the texel Ct with the vertex colour Cf: MODULATE Ct x Cf / 128, DECAL Ct,
// HIGHLIGHT and HIGHLIGHT2 Ct x Cf / 128 + Af; TCC 1 takes alpha from the
// texel, else from the vertex.
//
// Only point sampling is modelled: a TEX1 that asks for bilinear filtering
// or mipmaps stops the machine, as do texture modes other than PSMCT32/24/
// 16/16S, PSMT8 and PSMT4, TW or TH above 10, CSM2 palettes, and texel
// reads past the end of local memory.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/gs_registers.h"
#include "machine/gs/gs.h"
#include "machine/gs/layout.h"
#include "machine/gs/texture_state.h"

namespace machine {

namespace {

bool indexed(std::uint32_t psm) { return psm == GS_PSMT8 || psm == GS_PSMT4; }

constexpr std::uint32_t csm1_position(std::uint32_t i) { return (i & ~0x18u) | (i & 0x08) << 1 | (i & 0x10) >> 1; }

// floor(n / d), d nonzero.
std::int64_t floor_div(std::int64_t n, std::int64_t d) { return d > 0 ? raster::floor_div(n, d) : raster::floor_div(-n, -d); }

std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xff; }

}  // namespace

// --- The decoded texture state ------------------------------------------------

std::uint32_t TexelWrap::apply(std::int64_t coordinate) const {
  switch (mode) {
    case repeat: return static_cast<std::uint32_t>(coordinate) & (size - 1);
    case clamp: return static_cast<std::uint32_t>(std::clamp<std::int64_t>(coordinate, 0, size - 1));
    case region_clamp: return static_cast<std::uint32_t>(std::clamp<std::int64_t>(coordinate, min, max));
    default: return (static_cast<std::uint32_t>(coordinate) & min) | max;
  }
}

void TextureState::decode(const std::uint64_t* regs, std::uint64_t texa, const std::uint8_t* local_memory,
                          const std::uint32_t* clut_buffer, FaultReporter& fault_reporter) {
  const std::uint64_t tex0 = regs[GS_TEX0_1], clamp = regs[GS_CLAMP_1], tex1 = regs[GS_TEX1_1];
  psm = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_PSM));
  const auto log2_width = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TW)),
             log2_height = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TH));
  const std::uint32_t bits = bits_per_pixel(psm);
  problem.clear();
  if (bits == 0 || psm == GS_PSMZ32 || psm == GS_PSMZ24 || psm == GS_PSMZ16 || psm == GS_PSMZ16S)
    problem = "TEX0 " + hex(tex0) + ", whose texture mode " + hex(psm) + " this GS does not sample";
  else if (log2_width > 10 || log2_height > 10)
    problem = "TEX0 " + hex(tex0) + ", whose TW or TH is above 10";
  else if (gs_field_get(tex1, GS_TEX1_MMAG) || gs_field_get(tex1, GS_TEX1_MMIN))
    problem = "TEX1 " + hex(tex1) + ", which asks for filtering; this GS samples the nearest texel only";

  layout = BufferLayout::of(static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TBP0)) * 256,
                            static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TBW)) * 64, bits);
  width = 1u << (log2_width & 15);
  height = 1u << (log2_height & 15);
  wrap_u = {static_cast<TexelWrap::Mode>(gs_field_get(clamp, GS_CLAMP_WMS)), width,
            static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MINU)),
            static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MAXU))};
  wrap_v = {static_cast<TexelWrap::Mode>(gs_field_get(clamp, GS_CLAMP_WMT)), height,
            static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MINV)),
            static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MAXV))};
  function = static_cast<Function>(gs_field_get(tex0, GS_TEX0_TFX));
  alpha_from_texel = gs_field_get(tex0, GS_TEX0_TCC);
  alpha0 = static_cast<std::uint32_t>(gs_field_get(texa, GS_TEXA_TA0));
  alpha1 = static_cast<std::uint32_t>(gs_field_get(texa, GS_TEXA_TA1));
  black_transparent = gs_field_get(texa, GS_TEXA_AEM);
  palette16 = gs_field_get(tex0, GS_TEX0_CPSM) != 0;
  palette_offset = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_CSA)) * 16;
  vram = local_memory;
  clut = clut_buffer;
  faults = &fault_reporter;
}

bool TextureState::indexed() const { return machine::indexed(psm); }

std::uint32_t TextureState::read(std::uint32_t x, std::uint32_t y) const {
  const std::uint64_t bit = layout.bit_address(x, y);
  if (bit / 8 + 4 > Gs::kLocalMemory) [[unlikely]]
    return read_near_end(bit);
  std::uint32_t word;
  std::memcpy(&word, vram + bit / 8, 4);  // local memory has room for the whole word
  switch (layout.bits) {
    case 4: return (word >> (bit % 8)) & 0xf;
    case 8: return word & 0xff;
    case 16: return word & 0xffff;
    case 24: return word & 0xffffff;
    default: return word;
  }
}

// The last bytes of local memory: read byte by byte, and stop the machine
// past its end.
std::uint32_t TextureState::read_near_end(std::uint64_t bit) const {
  const std::uint32_t bytes = std::max<std::uint32_t>(1, layout.bits / 8);
  if (bit / 8 + bytes > Gs::kLocalMemory)
    faults->fault("texture at " + hex(layout.base) + " is read past the end of GS local memory (4 MiB)");
  std::uint32_t word = 0;
  std::memcpy(&word, vram + bit / 8, bytes);
  return layout.bits == 4 ? (word >> (bit % 8)) & 0xf : word;
}

std::uint32_t TextureState::with_alpha(std::uint32_t rgb, bool alpha_bit) const {
  const std::uint32_t alpha = alpha_bit ? alpha1 : (black_transparent && rgb == 0 ? 0 : alpha0);
  return rgb | alpha << 24;
}

std::uint32_t TextureState::from16(std::uint32_t stored) const {
  return with_alpha(from_rgba16(stored & 0x7fff), stored & 0x8000);
}

std::uint32_t TextureState::colour_of(std::uint32_t stored) const {
  std::uint32_t index;
  switch (psm) {
    case GS_PSMCT32: return stored;
    case GS_PSMCT24: return with_alpha(stored & 0xffffff, false);
    case GS_PSMT8: index = stored; break;
    case GS_PSMT4: index = palette_offset + stored; break;
    default: return from16(stored);  // PSMCT16, PSMCT16S
  }
  const std::uint32_t entry = clut[index & 0xff];
  return palette16 ? from16(entry) : entry;
}

std::uint32_t TextureState::combine(std::uint32_t texel_colour, std::uint32_t vertex_colour) const {
  if (function == decal)
    return alpha_from_texel ? texel_colour : (texel_colour & 0xffffff) | (vertex_colour & 0xff000000);
  const std::uint32_t vertex_alpha = channel(vertex_colour, 24), texel_alpha = channel(texel_colour, 24);
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t c = (channel(texel_colour, shift) * channel(vertex_colour, shift) >> 7) +
                            (function >= highlight ? vertex_alpha : 0);
    out |= std::min<std::uint32_t>(c, 255) << shift;
  }
  std::uint32_t alpha = vertex_alpha;
  if (alpha_from_texel)
    alpha = function == modulate    ? std::min<std::uint32_t>(texel_alpha * vertex_alpha >> 7, 255)
            : function == highlight ? std::min<std::uint32_t>(texel_alpha + vertex_alpha, 255)
                                    : texel_alpha;
  return out | alpha << 24;
}

// --- Registers ----------------------------------------------------------------------

void Gs::write_texture_register(int reg, std::uint64_t v) {
  std::uint64_t tex0 = v;
  if (reg == GS_TEX2_1 || reg == GS_TEX2_2) {
    // TEX2 changes the palette half of TEX0 and its PSM.
    constexpr std::uint64_t kFields = 0x3full << 20 | 0xffffffe000000000ull;
    const int t = GS_TEX0_1 + (reg - GS_TEX2_1);
    tex0 = (regs_[t] & ~kFields) | (v & kFields);
    regs_[t] = tex0;
  }
  load_clut(tex0);
}

void Gs::load_clut(std::uint64_t tex0) {
  const auto psm = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_PSM));
  const auto cld = static_cast<int>(gs_field_get(tex0, GS_TEX0_CLD));
  const auto cbp = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_CBP));
  if (!indexed(psm) || cld == 0 || cld > 5) return;
  if (cld >= 4 && cbp == cbp_[cld - 4]) return;
  if (cld >= 2) cbp_[(cld - 2) % 2] = cbp;
  if (gs_field_get(tex0, GS_TEX0_CSM))
    faults_.fault("TEX0 " + hex(tex0) + " loads a CSM2 palette, which this GS does not model");
  const auto cpsm = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_CPSM));
  if (cpsm != GS_PSMCT32 && cpsm != GS_PSMCT16 && cpsm != GS_PSMCT16S)
    faults_.fault("TEX0 " + hex(tex0) + " names palette mode " + hex(cpsm) + ", which does not exist");
  // The palette is read as the image it was sent as.
  TextureState palette;
  palette.vram = local_memory();
  palette.layout = BufferLayout::of(cbp * 256, 64, cpsm == GS_PSMCT32 ? 32 : 16);
  palette.faults = &faults_;
  if (psm == GS_PSMT8) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t pos = csm1_position(i);
      clut_[i] = palette.read(pos % 16, pos / 16);
    }
  } else {
    const auto csa = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_CSA));
    for (std::uint32_t i = 0; i < 16; ++i) clut_[(csa * 16 + i) & 0xff] = palette.read(i % 8, i / 8);
  }
}

// --- Textured primitives -------------------------------------------------------------

namespace {

// A vertex's texture coordinates: UV in 10.4 fixed point, and S, T, Q.
struct TexelCoordinates {
  std::int64_t u = 0, v = 0;
  double s = 0, t = 0, q = 0;
};

// One textured primitive: its vertices, their texture coordinates, and the
// texture and pixel stage it is drawn with.
struct TexturedPrimitive {
  const TextureState& texture;
  PixelPipe pipe;
  const Vertex (&vertices)[3];
  int count;                  // vertices used
  bool uv_given;              // FST: UV, else S / Q and T / Q
  bool gouraud;               // IIP
  std::uint32_t flat_colour;  // the last vertex's
  TexelCoordinates at[3];
  std::uint64_t pixels = 0;  // covered inside the scissor

  TexturedPrimitive(const TextureState& t, const PixelPipe& p, const Vertex (&v)[3], int n, std::uint64_t attr)
      : texture(t),
        pipe(p),
        vertices(v),
        count(n),
        uv_given(attr & GS_PRIM_FST),
        gouraud(attr & GS_PRIM_IIP),
        flat_colour(static_cast<std::uint32_t>(v[n - 1].rgbaq)) {
    pipe.blend = attr & GS_PRIM_ABE;
    for (int i = 0; i < n; ++i) {
      at[i].u = static_cast<std::int64_t>(gs_field_get(v[i].uv, GS_UV_U));
      at[i].v = static_cast<std::int64_t>(gs_field_get(v[i].uv, GS_UV_V));
      at[i].s = std::bit_cast<float>(static_cast<std::uint32_t>(v[i].st));
      at[i].t = std::bit_cast<float>(static_cast<std::uint32_t>(v[i].st >> 32));
      at[i].q = std::bit_cast<float>(static_cast<std::uint32_t>(v[i].rgbaq >> 32));
    }
  }

  // The texel colour at weights[i] / total of the vertices.
  std::uint32_t texel_at(const std::int64_t* weights, std::int64_t total) const {
    if (uv_given) {
      std::int64_t u = 0, v = 0;
      for (int i = 0; i < count; ++i) u += at[i].u * weights[i], v += at[i].v * weights[i];
      return texture.texel(floor_div(u, total * 16), floor_div(v, total * 16));
    }
    double s = 0, t = 0, q = 0;
    for (int i = 0; i < count; ++i) {
      const auto w = static_cast<double>(weights[i]);
      s += at[i].s * w, t += at[i].t * w, q += at[i].q * w;
    }
    if (q == 0) q = 1;  // Q 0: the coordinates are taken as they are
    return texture.texel(static_cast<std::int64_t>(std::floor(s / q * texture.width)),
                         static_cast<std::int64_t>(std::floor(t / q * texture.height)));
  }

  void point(const Point& p, const Rect& clip) {
    const std::int64_t weights[1] = {1};
    raster::point(p, clip, [&](int x, int y) {
      ++pixels;
      pipe.put(x, y, texture.combine(texel_at(weights, 1), flat_colour), vertices[0].z);
    });
  }

  void line(const Point& a, const Point& b, const Rect& clip) {
    const Vertex(&v)[3] = vertices;
    raster::line(a, b, clip, [&](int x, int y, std::int64_t d, std::int64_t len) {
      const std::int64_t weights[2] = {len - d, d};
      ++pixels;
      const std::uint32_t colour = gouraud ? lerp_colour(v[0].rgbaq, v[1].rgbaq, d, len) : flat_colour;
      const auto z = static_cast<std::uint32_t>(v[0].z + (std::int64_t{v[1].z} - v[0].z) * d / len);
      pipe.put(x, y, texture.combine(texel_at(weights, len), colour), z);
    });
  }

  void triangle(const Point (&p)[3], const Rect& clip) {
    const Vertex(&v)[3] = vertices;
    raster::triangle(p, clip, [&](int x, int y, std::int64_t w0, std::int64_t w1, std::int64_t w2, std::int64_t area) {
      const std::int64_t weights[3] = {w0, w1, w2};
      ++pixels;
      const std::uint32_t colour = gouraud ? blend3_colour(v, w0, w1, w2, area) : flat_colour;
      const std::uint32_t z = blend3(v[0].z, v[1].z, v[2].z, w0, w1, w2, area);
      pipe.put(x, y, texture.combine(texel_at(weights, area), colour), z);
    });
  }

  // Texture coordinates run with x and y separately, from the first corner
  // to the second. frame_row(y) gives row y of a 32-bit frame that takes
  // the colour alone (no blending, mask or depth), or null.
  template <typename FrameRow>
  void sprite(const Point& first, const Point& second, const Rect& clip, FrameRow frame_row) {
    const std::int64_t dx = second.x - first.x, dy = second.y - first.y;
    // An indexed texture under one colour shows at most 256 colours: each
    // is combined once, not at every pixel (texel_in_row and combine remain
    // the path for everything else, and agree).
    std::array<std::uint32_t, 256> combined;
    const bool by_palette = uv_given && texture.indexed() &&
                            (texture.wrap_u.mode == TexelWrap::repeat || texture.wrap_u.mode == TexelWrap::clamp);
    if (by_palette)
      for (std::uint32_t stored = 0; stored < (texture.psm == GS_PSMT8 ? 256u : 16u); ++stored)
        combined[stored] = texture.combine(texture.colour_of(stored), flat_colour);
    const std::uint32_t z = vertices[1].z;

    raster::sprite(first, second, clip, [&](int y, int x0, int x1) {
      const std::int64_t from_top = 16 * std::int64_t{y} - first.y;
      pixels += static_cast<std::uint64_t>(x1 - x0 + 1);
      if (!uv_given) {
        const double fy = static_cast<double>(from_top) / static_cast<double>(dy);
        for (int x = x0; x <= x1; ++x) {
          const double fx = static_cast<double>(16 * std::int64_t{x} - first.x) / static_cast<double>(dx);
          double q = at[0].q + (at[1].q - at[0].q) * fx;
          if (q == 0) q = 1;
          const double s = (at[0].s + (at[1].s - at[0].s) * fx) / q, t = (at[0].t + (at[1].t - at[0].t) * fy) / q;
          const std::uint32_t colour = texture.texel(static_cast<std::int64_t>(std::floor(s * texture.width)),
                                                     static_cast<std::int64_t>(std::floor(t * texture.height)));
          pipe.put(x, y, texture.combine(colour, flat_colour), z);
        }
        return;
      }
      // U of pixel x is floor(numerator / denominator), the numerator
      // growing by step per pixel: the quotient is carried along instead
      // of divided anew.
      const std::int64_t sign = dx < 0 ? -1 : 1, denominator = 16 * dx * sign, step = (at[1].u - at[0].u) * 16 * sign;
      const std::int64_t numerator = (at[0].u * dx + (at[1].u - at[0].u) * (16 * std::int64_t{x0} - first.x)) * sign;
      std::int64_t u = floor_div(numerator, denominator), remainder = numerator - u * denominator;
      // Per pixel U grows by whole + part / denominator, 0 <= part < denominator.
      const std::int64_t whole = floor_div(step, denominator), part = step - whole * denominator;
      const std::uint32_t row = texture.wrap_v.apply(floor_div(at[0].v * dy + (at[1].v - at[0].v) * from_top, 16 * dy));
      std::uint32_t* plain = frame_row(y);
      // Stores the colour of each pixel's U, stepping U along the row.
      auto fill = [&](auto colour_at) {
        for (int x = x0; x <= x1; ++x) {
          const std::uint32_t colour = colour_at(u);
          if (plain)
            plain[x] = colour;
          else
            pipe.put(x, y, colour, z);
          u += whole;
          remainder += part;
          if (remainder >= denominator) {
            ++u;
            remainder -= denominator;
          }
        }
      };
      // An indexed row that lies in local memory, wrapped or clamped to the
      // texture: the texel's index picks its colour from the palette
      // combined above.
      const BufferLayout& layout = texture.layout;
      if (by_palette && layout.bit_address(texture.width - 1, row) / 8 < Gs::kLocalMemory) {
        const std::uint8_t* texels = texture.vram + layout.bit_address(0, row) / 8;
        // 8-bit texels drawn at their own size, the row inside the texture:
        // U is one texel further at each pixel and never wraps.
        if (layout.bits == 8 && whole == 1 && part == 0 && u >= 0 && u + (x1 - x0) < texture.width) {
          const std::uint8_t* from = texels + u - x0;
          if (plain)
            for (int x = x0; x <= x1; ++x) plain[x] = combined[from[x]];
          else
            for (int x = x0; x <= x1; ++x) pipe.put(x, y, combined[from[x]], z);
          return;
        }
        fill([&](std::int64_t column) {
          const std::uint32_t t = texture.wrap_u.apply(column);
          return combined[layout.bits == 8 ? texels[t] : (texels[t / 2] >> (t % 2 * 4)) & 0xf];
        });
      } else {
        fill([&](std::int64_t column) { return texture.combine(texture.texel_in_row(column, row), flat_colour); });
      }
    });
  }
};

}  // namespace

void Gs::decode_texture(int n) {
  tex_[n].decode(regs_.data() + n, regs_[GS_TEXA], local_memory(), clut_.data(), faults_);
}

void Gs::draw_textured(std::uint64_t type, std::uint64_t attr, const DrawContext& c, const Point (&p)[3], int n) {
  const TextureState& texture = tex_[(attr & GS_PRIM_CTXT) ? 1 : 0];
  if (!texture.problem.empty())
    faults_.fault("textured primitive drawn with PRIM " + hex(regs_[GS_PRIM]) + " and " + texture.problem);
  TexturedPrimitive primitive(texture, c.pipe, queue_, n, attr);
  switch (type) {
    case GS_PRIM_POINT: primitive.point(p[0], c.clip); break;
    case GS_PRIM_LINE:
    case GS_PRIM_LINE_STRIP: primitive.line(p[0], p[1], c.clip); break;
    case GS_PRIM_SPRITE: {
      std::uint32_t* const frame = c.plain && !primitive.pipe.blend ? vram_.data() + c.pipe.frame_base / 4 : nullptr;
      primitive.sprite(p[0], p[1], c.clip, [&](int y) {
        return frame ? frame + static_cast<std::size_t>(y) * c.pipe.frame_width : nullptr;
      });
      break;
    }
    default: primitive.triangle(p, c.clip);
  }
  pixels_ += primitive.pixels;
}

}  // namespace machine
