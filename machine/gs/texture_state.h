// A context's texture state (TEX0, CLAMP and TEX1 of the context, and
// TEXA) decoded into what sampling a texel needs, as DrawContext decodes
// the drawing state. The GS decodes it again whenever one of those
// registers is written, not at every primitive.
#pragma once
#include <cstdint>
#include <string>

#include "machine/gs/layout.h"
#include "machine/ports/fault_reporter.h"

namespace machine {

// How a texel coordinate is brought into the texture along one axis
// (CLAMP's WMS or WMT with its MIN and MAX fields).
struct TexelWrap {
  enum Mode { repeat, clamp, region_clamp, region_repeat };
  Mode mode = repeat;
  std::uint32_t size = 1;  // texels along the axis: a power of two
  // region_clamp: the first and last texel; region_repeat: the mask and
  // the offset ORed in after it.
  std::uint32_t min = 0, max = 0;

  std::uint32_t apply(std::int64_t coordinate) const;
};

struct TextureState {
  // TFX: how the texel and the vertex colour combine.
  enum Function { modulate, decal, highlight, highlight2 };

  BufferLayout layout;  // TBP0, TBW and the bits per texel of the mode
  std::uint32_t psm = 0;
  std::uint32_t width = 1, height = 1;  // 2^TW x 2^TH texels
  TexelWrap wrap_u, wrap_v;
  Function function = modulate;
  bool alpha_from_texel = false;  // TCC
  // TEXA: the alpha of 24-bit texels and of 16-bit ones with the alpha bit
  // clear (alpha0) or set (alpha1); with black_transparent (AEM), black
  // texels get alpha 0 instead.
  std::uint32_t alpha0 = 0, alpha1 = 0;
  bool black_transparent = false;
  bool palette16 = false;              // CPSM: 16-bit palette entries
  std::uint32_t palette_offset = 0;    // CSA x 16: where a 4-bit texture's entries start
  const std::uint8_t* vram = nullptr;  // local memory
  const std::uint32_t* clut = nullptr; // the CLUT buffer, 256 raw entries
  FaultReporter* faults = nullptr;
  // Why a textured primitive cannot be drawn with this state; empty when
  // it can.
  std::string problem;

  // Recomputes the fields from the general registers as the context sees
  // them (regs[GS_TEX0_1] is its TEX0, as for DrawContext::decode).
  void decode(const std::uint64_t* regs, std::uint64_t texa, const std::uint8_t* local_memory,
              const std::uint32_t* clut_buffer, FaultReporter& fault_reporter);

  bool indexed() const;
  // The colour of texel (u, v), wrapped into the texture.
  std::uint32_t texel(std::int64_t u, std::int64_t v) const { return texel_in_row(u, wrap_v.apply(v)); }
  // The colour of texel u of the (already wrapped) texture row.
  std::uint32_t texel_in_row(std::int64_t u, std::uint32_t row) const { return colour_of(read(wrap_u.apply(u), row)); }
  // The stored value of texel (x, y): an index or a colour as stored.
  std::uint32_t read(std::uint32_t x, std::uint32_t y) const;
  // The colour a stored texel value stands for.
  std::uint32_t colour_of(std::uint32_t stored) const;
  // The texture function: the texel's colour with the vertex colour.
  std::uint32_t combine(std::uint32_t texel_colour, std::uint32_t vertex_colour) const;

 private:
  std::uint32_t read_near_end(std::uint64_t bit) const;
  std::uint32_t from16(std::uint32_t stored) const;
  std::uint32_t with_alpha(std::uint32_t rgb, bool alpha_bit) const;
};

}  // namespace machine
