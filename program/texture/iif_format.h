// The IIF1 image format: a 16-byte header, an optional palette and the
// pixels, each in the form the GS takes it (host-to-local transfer layout,
// palettes in CSM1 order). Plain data and pure functions, so that host
// tools check and write files with the same rules the program reads them.
//
//   offset 0  "IIF1"
//   offset 4  width  (u32, low 16 bits used)
//   offset 8  height (u32, low 16 bits used)
//   offset 12 type   (u32, low 8 bits used), 0-6:
//             0 RGBA 8888, 1 RGB 888, 2 RGBA 5551 (no palette),
//             3 8-bit index + 256 x RGBA 8888, 4 8-bit index + 256 x RGBA 5551,
//             5 4-bit index + 16 x RGBA 8888,  6 4-bit index + 16 x RGBA 5551
//   offset 16 palette (types 3-6), then the pixels, rows top to bottom,
//             no row padding; 4-bit pixels two to a byte, the left one low.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct IifHeader {
  std::uint32_t magic;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t type;
};

constexpr std::uint32_t IIF_MAGIC = 0x31464949;  // "IIF1" read little-endian
constexpr std::uint32_t IIF_TYPES = 7;

// GS pixel modes of the texels and of the palette entries, and the palette
// size, by type; a type outside the table maps to itself and no palette.
constexpr std::uint32_t iif_texture_psm(std::uint32_t type) {
  constexpr std::uint8_t psm[IIF_TYPES] = {0x00, 0x01, 0x02, 0x13, 0x13, 0x14, 0x14};
  type &= 0xff;
  return type < IIF_TYPES ? psm[type] : type;
}
constexpr std::uint32_t iif_clut_psm(std::uint32_t type) {
  constexpr std::uint8_t psm[IIF_TYPES] = {0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x02};
  type &= 0xff;
  return type < IIF_TYPES ? psm[type] : type;
}
constexpr std::uint32_t iif_palette_bytes(std::uint32_t type) {
  constexpr std::uint16_t bytes[IIF_TYPES] = {0, 0, 0, 1024, 512, 64, 32};
  type &= 0xff;
  return type < IIF_TYPES ? bytes[type] : 0;
}
// Bytes of the pixel data of a width x height image of the type.
constexpr std::uint64_t iif_pixel_data_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t type) {
  constexpr std::uint8_t bits[IIF_TYPES] = {32, 24, 16, 8, 8, 4, 4};
  type &= 0xff;
  if (type >= IIF_TYPES) return 0;
  return (std::uint64_t{width & 0xffff} * (height & 0xffff) * bits[type] + 7) / 8;  // a last half byte counts
}

// The palette position of colour index i: in every run of 32 entries of a
// 256-entry palette, indices 8-15 and 16-23 trade places (bits 3 and 4 of
// i exchanged). The exchange is its own inverse.
constexpr std::uint32_t iif_csm1_position(std::uint32_t i) {
  return (i & ~0x18u) | (i & 0x08) << 1 | (i & 0x10) >> 1;
}

enum class IifProblem { none, too_short, bad_magic, bad_type, empty, truncated };

// Checks that size bytes at data hold a whole IIF1 image the loader can
// use: the magic, a known type, a nonzero size and all the palette and
// pixel bytes the header promises.
inline IifProblem iif_check(const void* data, std::size_t size, IifHeader* out = nullptr) {
  IifHeader h{};
  if (size < sizeof h) return IifProblem::too_short;
  std::memcpy(&h, data, sizeof h);
  if (out) *out = h;
  if (h.magic != IIF_MAGIC) return IifProblem::bad_magic;
  if ((h.type & 0xff) >= IIF_TYPES) return IifProblem::bad_type;
  if ((h.width & 0xffff) == 0 || (h.height & 0xffff) == 0) return IifProblem::empty;
  if (sizeof h + iif_palette_bytes(h.type) + iif_pixel_data_bytes(h.width, h.height, h.type) > size)
    return IifProblem::truncated;
  return IifProblem::none;
}

inline const char* iif_problem_text(IifProblem p) {
  switch (p) {
    case IifProblem::none: return "a valid IIF1 image";
    case IifProblem::too_short: return "shorter than the 16-byte IIF1 header";
    case IifProblem::bad_magic: return "not an IIF1 image (the first four bytes are not \"IIF1\")";
    case IifProblem::bad_type: return "an IIF1 image of unknown type (types are 0 to 6)";
    case IifProblem::empty: return "an IIF1 image of width or height 0";
    case IifProblem::truncated: return "an IIF1 image whose palette or pixels are cut short";
  }
  return "?";
}
