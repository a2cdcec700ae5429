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

namespace machine {

namespace {

bool indexed(std::uint32_t psm) { return psm == GS_PSMT8 || psm == GS_PSMT4; }

constexpr std::uint32_t csm1_position(std::uint32_t i) { return (i & ~0x18u) | (i & 0x08) << 1 | (i & 0x10) >> 1; }

// floor(n / d), d nonzero.
std::int64_t floor_div(std::int64_t n, std::int64_t d) { return d > 0 ? raster::floor_div(n, d) : raster::floor_div(-n, -d); }

std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xff; }

}  // namespace

// Everything a textured primitive needs to turn a texel coordinate into a
// colour.
struct Sampler {
  const std::uint8_t* vram;
  BufferLayout layout;
  std::uint32_t psm, tw, th;
  bool tcc;
  int tfx;
  int wms, wmt;
  std::uint32_t minu, maxu, minv, maxv;
  std::uint32_t ta0, ta1;
  bool aem;
  bool clut16;
  std::uint32_t csa;
  const std::uint32_t* clut;
  FaultReporter* faults;

  static std::uint32_t wrap(std::int64_t c, int mode, std::uint32_t size, std::uint32_t lo, std::uint32_t hi) {
    switch (mode) {
      case 0: return static_cast<std::uint32_t>(c) & (size - 1);
      case 1: return static_cast<std::uint32_t>(std::clamp<std::int64_t>(c, 0, size - 1));
      case 2: return static_cast<std::uint32_t>(std::clamp<std::int64_t>(c, lo, hi));
      default: return (static_cast<std::uint32_t>(c) & lo) | hi;
    }
  }

  // Colour of a 16-bit or 24-bit value with TEXA's alpha.
  std::uint32_t with_alpha(std::uint32_t rgb, bool bit) const {
    std::uint32_t a = bit ? ta1 : (aem && rgb == 0 ? 0 : ta0);
    return rgb | a << 24;
  }
  std::uint32_t from16(std::uint32_t raw) const {
    return with_alpha(from_rgba16(raw & 0x7fff), raw & 0x8000);
  }

  std::uint32_t read(std::uint32_t x, std::uint32_t y) const {
    const std::uint64_t bit = layout.bit_address(x, y);
    if (bit / 8 + 4 > Gs::kLocalMemory) [[unlikely]]
      return read_near_end(bit);
    std::uint32_t raw;
    std::memcpy(&raw, vram + bit / 8, 4);  // local memory has room for the whole word
    switch (layout.bits) {
      case 4: return (raw >> (bit % 8)) & 0xf;
      case 8: return raw & 0xff;
      case 16: return raw & 0xffff;
      case 24: return raw & 0xffffff;
      default: return raw;
    }
  }
  // The last bytes of local memory: read byte by byte, and stop the
  // machine past its end.
  std::uint32_t read_near_end(std::uint64_t bit) const {
    const std::uint32_t bytes = std::max<std::uint32_t>(1, layout.bits / 8);
    if (bit / 8 + bytes > Gs::kLocalMemory)
      faults->fault("texture at " + hex(layout.base) + " is read past the end of GS local memory (4 MiB)");
    std::uint32_t raw = 0;
    std::memcpy(&raw, vram + bit / 8, bytes);
    return layout.bits == 4 ? (raw >> (bit % 8)) & 0xf : raw;
  }

  std::uint32_t texel(std::int64_t u, std::int64_t v) const {
    return texel_in_row(u, wrap(v, wmt, th, minv, maxv));
  }
  // The texel at column u of the (wrapped) texture row y.
  std::uint32_t texel_in_row(std::int64_t u, std::uint32_t y) const {
    return decode(read(wrap(u, wms, tw, minu, maxu), y));
  }
  // The colour of a texel as stored.
  std::uint32_t decode(std::uint32_t raw) const {
    std::uint32_t index;
    switch (psm) {
      case 0x00: return raw;
      case 0x01: return with_alpha(raw & 0xffffff, false);
      case GS_PSMT8: index = raw; break;
      case GS_PSMT4: index = csa * 16 + raw; break;
      default: return from16(raw);  // PSMCT16, PSMCT16S
    }
    const std::uint32_t entry = clut[index & 0xff];
    return clut16 ? from16(entry) : entry;
  }

  // The texture function: texel t with vertex colour f.
  std::uint32_t combine(std::uint32_t t, std::uint32_t f) const {
    if (tfx == 1) return tcc ? t : (t & 0xffffff) | (f & 0xff000000);  // DECAL
    const std::uint32_t af = channel(f, 24), at = channel(t, 24);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      std::uint32_t c = channel(t, shift);
      if (tfx != 1) c = (c * channel(f, shift) >> 7) + (tfx >= 2 ? af : 0);
      out |= std::min<std::uint32_t>(c, 255) << shift;
    }
    std::uint32_t a = af;
    if (tcc) a = tfx == 0 ? std::min<std::uint32_t>(at * af >> 7, 255) : tfx == 2 ? std::min<std::uint32_t>(at + af, 255) : at;
    return out | a << 24;
  }
};

void Gs::write_texture_register(int reg, std::uint64_t v) {
  std::uint64_t tex0 = v;
  if (reg == GS_TEX2_1 || reg == GS_TEX2_2) {
    // TEX2 changes the palette half of TEX0 and its PSM.
    constexpr std::uint64_t kFields = 0x3full << 20 | 0xffffffe000000000ull;
    const int t = GS_TEX0_1 + (reg - GS_TEX2_1);
    tex0 = (regs_[t] & ~kFields) | (v & kFields);
    regs_[t] = tex0;
  }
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
  Sampler s{};
  s.vram = local_memory();
  s.layout = BufferLayout::of(cbp * 256, 64, cpsm == GS_PSMCT32 ? 32 : 16);
  s.faults = &faults_;
  if (psm == GS_PSMT8) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t pos = csm1_position(i);
      clut_[i] = s.read(pos % 16, pos / 16);
    }
  } else {
    const auto csa = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_CSA));
    for (std::uint32_t i = 0; i < 16; ++i) clut_[(csa * 16 + i) & 0xff] = s.read(i % 8, i / 8);
  }
}

void Gs::draw_textured(std::uint64_t type, std::uint64_t attr, const DrawContext& c, const Point (&p)[3], int n) {
  const int ctx = (attr & GS_PRIM_CTXT) ? 1 : 0;
  const std::uint64_t tex0 = regs_[GS_TEX0_1 + ctx], clamp = regs_[GS_CLAMP_1 + ctx], tex1 = regs_[GS_TEX1_1 + ctx];
  const std::uint64_t texa = regs_[GS_TEXA];
  const auto psm = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_PSM));
  const auto tw = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TW)),
             th = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TH));
  const std::uint32_t bits = bits_per_pixel(psm);
  auto stop = [&](const std::string& why) {
    faults_.fault("textured primitive drawn with PRIM " + hex(regs_[GS_PRIM]) + " and " + why);
  };
  if (bits == 0 || psm == GS_PSMZ32 || psm == GS_PSMZ24 || psm == GS_PSMZ16 || psm == GS_PSMZ16S)
    stop("TEX0 " + hex(tex0) + ", whose texture mode " + hex(psm) + " this GS does not sample");
  if (tw > 10 || th > 10) stop("TEX0 " + hex(tex0) + ", whose TW or TH is above 10");
  if (gs_field_get(tex1, GS_TEX1_MMAG) || gs_field_get(tex1, GS_TEX1_MMIN))
    stop("TEX1 " + hex(tex1) + ", which asks for filtering; this GS samples the nearest texel only");

  Sampler s{};
  s.vram = local_memory();
  s.layout = BufferLayout::of(static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TBP0)) * 256,
                              static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_TBW)) * 64, bits);
  s.psm = psm;
  s.tw = 1u << tw;
  s.th = 1u << th;
  s.tcc = gs_field_get(tex0, GS_TEX0_TCC);
  s.tfx = static_cast<int>(gs_field_get(tex0, GS_TEX0_TFX));
  s.wms = static_cast<int>(gs_field_get(clamp, GS_CLAMP_WMS));
  s.wmt = static_cast<int>(gs_field_get(clamp, GS_CLAMP_WMT));
  s.minu = static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MINU));
  s.maxu = static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MAXU));
  s.minv = static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MINV));
  s.maxv = static_cast<std::uint32_t>(gs_field_get(clamp, GS_CLAMP_MAXV));
  s.ta0 = static_cast<std::uint32_t>(gs_field_get(texa, GS_TEXA_TA0));
  s.aem = gs_field_get(texa, GS_TEXA_AEM);
  s.ta1 = static_cast<std::uint32_t>(gs_field_get(texa, GS_TEXA_TA1));
  s.clut16 = gs_field_get(tex0, GS_TEX0_CPSM) != 0;
  s.csa = static_cast<std::uint32_t>(gs_field_get(tex0, GS_TEX0_CSA));
  s.clut = clut_.data();
  s.faults = &faults_;

  const Vertex(&v)[3] = queue_;
  const bool fst = attr & GS_PRIM_FST, iip = attr & GS_PRIM_IIP;
  PixelPipe pipe = c.pipe;
  pipe.blend = attr & GS_PRIM_ABE;
  const auto flat = static_cast<std::uint32_t>(v[n - 1].rgbaq);

  // Texel coordinates of vertex i: 10.4 UV, or S, T, Q as floats.
  std::int64_t tu[3], tv[3];
  double ts[3], tt[3], tq[3];
  for (int i = 0; i < n; ++i) {
    tu[i] = static_cast<std::int64_t>(gs_field_get(v[i].uv, GS_UV_U));
    tv[i] = static_cast<std::int64_t>(gs_field_get(v[i].uv, GS_UV_V));
    ts[i] = std::bit_cast<float>(static_cast<std::uint32_t>(v[i].st));
    tt[i] = std::bit_cast<float>(static_cast<std::uint32_t>(v[i].st >> 32));
    tq[i] = std::bit_cast<float>(static_cast<std::uint32_t>(v[i].rgbaq >> 32));
  }
  // The texel at weights w[i] / total of the vertices.
  auto sample = [&](const std::int64_t* w, std::int64_t total) {
    if (fst) {
      std::int64_t u = 0, t = 0;
      for (int i = 0; i < n; ++i) u += tu[i] * w[i], t += tv[i] * w[i];
      return s.texel(floor_div(u, total * 16), floor_div(t, total * 16));
    }
    double su = 0, st = 0, q = 0;
    for (int i = 0; i < n; ++i) {
      const auto wi = static_cast<double>(w[i]);
      su += ts[i] * wi, st += tt[i] * wi, q += tq[i] * wi;
    }
    if (q == 0) q = 1;  // Q 0: the coordinates are taken as they are
    return s.texel(static_cast<std::int64_t>(std::floor(su / q * s.tw)),
                   static_cast<std::int64_t>(std::floor(st / q * s.th)));
  };

  switch (type) {
    case GS_PRIM_POINT: {
      const std::int64_t w[1] = {1};
      raster::point(p[0], c.clip, [&](int x, int y) { pipe.put(x, y, s.combine(sample(w, 1), flat), v[0].z); });
      return;
    }
    case GS_PRIM_LINE:
    case GS_PRIM_LINE_STRIP:
      raster::line(p[0], p[1], c.clip, [&](int x, int y, std::int64_t d, std::int64_t len) {
        const std::int64_t w[2] = {len - d, d};
        const std::uint32_t f = iip ? lerp_colour(v[0].rgbaq, v[1].rgbaq, d, len) : flat;
        const auto z = static_cast<std::uint32_t>(v[0].z + (std::int64_t{v[1].z} - v[0].z) * d / len);
        pipe.put(x, y, s.combine(sample(w, len), f), z);
      });
      return;
    case GS_PRIM_SPRITE: {
      // Texture coordinates run with x and y separately, from the first
      // corner to the second.
      const std::int64_t dx = p[1].x - p[0].x, dy = p[1].y - p[0].y;
      // An indexed texture under one colour shows at most 256 colours:
      // each is combined once, not at every pixel (texel_in_row and
      // combine remain the path for everything else, and agree).
      std::array<std::uint32_t, 256> combined;
      const std::array<std::uint32_t, 256>* palette = nullptr;
      if (fst && indexed(psm) && (s.wms == 0 || s.wms == 1)) {
        for (std::uint32_t raw = 0; raw < (psm == GS_PSMT8 ? 256u : 16u); ++raw)
          combined[raw] = s.combine(s.decode(raw), flat);
        palette = &combined;
      }
      raster::sprite(p[0], p[1], c.clip, [&](int y, int x0, int x1) {
        const std::int64_t ay = 16 * std::int64_t{y} - p[0].y;
        if (fst) {
          // U of pixel x is floor(num / den) with num growing by step per
          // pixel: the quotient is carried along instead of divided anew.
          const std::int64_t sign = dx < 0 ? -1 : 1, den = 16 * dx * sign, step = (tu[1] - tu[0]) * 16 * sign;
          const std::int64_t num = (tu[0] * dx + (tu[1] - tu[0]) * (16 * std::int64_t{x0} - p[0].x)) * sign;
          std::int64_t u = floor_div(num, den), rem = num - u * den;
          // Per pixel U grows by whole + part / den, 0 <= part < den.
          const std::int64_t whole = floor_div(step, den), part = step - whole * den;
          const std::uint32_t row = Sampler::wrap(floor_div(tv[0] * dy + (tv[1] - tv[0]) * ay, 16 * dy), s.wmt, s.th,
                                                  s.minv, s.maxv);
          // A 32-bit frame with nothing but the colour to store.
          std::uint32_t* plain = c.plain && !pipe.blend ? vram_.data() + c.pipe.frame_base / 4 +
                                                              static_cast<std::size_t>(y) * c.pipe.frame_width
                                                        : nullptr;
          // Stores the colour of each pixel's U, stepping U along the row.
          auto fill = [&](auto colour_at) {
            for (int x = x0; x <= x1; ++x) {
              const std::uint32_t colour = colour_at(u);
              if (plain) plain[x] = colour;
              else pipe.put(x, y, colour, v[1].z);
              u += whole;
              rem += part;
              if (rem >= den) {
                ++u;
                rem -= den;
              }
            }
          };
          // An indexed row that lies in local memory, wrapped or clamped to
          // the texture: the texel's index picks its colour from the
          // palette combined above.
          const std::uint64_t row_bit = s.layout.bit_address(0, row);
          if (palette && s.layout.bit_address(s.tw - 1, row) / 8 < kLocalMemory) {
            const std::uint8_t* texels = s.vram + row_bit / 8;
            const std::int64_t last = s.tw - 1;
            fill([&](std::int64_t at) {
              const auto t = static_cast<std::uint32_t>(s.wms == 0 ? at & last : std::clamp<std::int64_t>(at, 0, last));
              return (*palette)[s.layout.bits == 8 ? texels[t] : (texels[t / 2] >> (t % 2 * 4)) & 0xf];
            });
          } else {
            fill([&](std::int64_t at) { return s.combine(s.texel_in_row(at, row), flat); });
          }
          return;
        }
        const double fy = static_cast<double>(ay) / static_cast<double>(dy);
        for (int x = x0; x <= x1; ++x) {
          const double fx = static_cast<double>(16 * std::int64_t{x} - p[0].x) / static_cast<double>(dx);
          double q = tq[0] + (tq[1] - tq[0]) * fx;
          if (q == 0) q = 1;
          const std::uint32_t t = s.texel(static_cast<std::int64_t>(std::floor((ts[0] + (ts[1] - ts[0]) * fx) / q * s.tw)),
                                          static_cast<std::int64_t>(std::floor((tt[0] + (tt[1] - tt[0]) * fy) / q * s.th)));
          pipe.put(x, y, s.combine(t, flat), v[1].z);
        }
      });
      return;
    }
    default:
      raster::triangle(p, c.clip,
                       [&](int x, int y, std::int64_t w0, std::int64_t w1, std::int64_t w2, std::int64_t area) {
                         const std::int64_t w[3] = {w0, w1, w2};
                         const std::uint32_t f = iip ? blend3_colour(v, w0, w1, w2, area) : flat;
                         const std::uint32_t z = blend3(v[0].z, v[1].z, v[2].z, w0, w1, w2, area);
                         pipe.put(x, y, s.combine(sample(w, area), f), z);
                       });
  }
}

}  // namespace machine
