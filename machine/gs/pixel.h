// The pixel stage of drawing: depth test, alpha blending, the frame-buffer
// write mask, and how colours and depths are stored in local memory.
//
// Local memory holds every buffer linearly: pixel (x, y) of a buffer at
// byte address B that is W pixels wide lies at B + (y * W + x) * bytes per
// pixel, with 4, 3 and 2 bytes for the 32-, 24- and 16-bit formats (these
// are the sizes the program's allocator reserves, so an address bug shows
// as overlapping pictures). Transfers and texture reads store 32- and
// 16-bit buffers 64 pixels wide block by block instead (layout.h).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel/gs_registers.h"

namespace machine {

enum class Storage : std::uint8_t { bits32, bits24, bits16 };

constexpr int bytes_of(Storage s) { return s == Storage::bits32 ? 4 : s == Storage::bits24 ? 3 : 2; }

// The storage of a frame-buffer or transfer pixel mode (PSMCT32/24/16/16S
// and the depth modes, which a frame may also use); false for other modes.
constexpr bool colour_storage(std::uint32_t psm, Storage& s) {
  switch (psm) {
    case 0x00: case 0x30: s = Storage::bits32; return true;
    case 0x01: case 0x31: s = Storage::bits24; return true;
    case 0x02: case 0x0a: case 0x32: case 0x3a: s = Storage::bits16; return true;
  }
  return false;
}

// The storage of ZBUF's 4-bit PSM field (PSMZ32, PSMZ24, PSMZ16, PSMZ16S).
constexpr bool depth_storage(std::uint32_t zpsm, Storage& s) {
  switch (zpsm) {
    case GS_PSMZ32 & 0xf: s = Storage::bits32; return true;
    case GS_PSMZ24 & 0xf: s = Storage::bits24; return true;
    case GS_PSMZ16 & 0xf: case GS_PSMZ16S & 0xf: s = Storage::bits16; return true;
  }
  return false;
}

inline std::uint32_t load_raw(const std::uint8_t* p, Storage s) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, static_cast<std::size_t>(bytes_of(s)));
  return v;
}

inline void store_raw(std::uint8_t* p, Storage s, std::uint32_t v) {
  std::memcpy(p, &v, static_cast<std::size_t>(bytes_of(s)));
}

// RGBA 8888 <-> RGBA 5551. Widening shifts each 5-bit channel up by three
// bits, as the GS does, so that 31 becomes 248; the alpha bit stands for
// 0x80.
constexpr std::uint32_t to_rgba16(std::uint32_t c) {
  return ((c >> 3) & 0x1f) | ((c >> 11) & 0x1f) << 5 | ((c >> 19) & 0x1f) << 10 | (c >> 31) << 15;
}
constexpr std::uint32_t widen5(std::uint32_t v) { return v << 3; }
constexpr std::uint32_t from_rgba16(std::uint32_t v) {
  return widen5(v & 0x1f) | widen5((v >> 5) & 0x1f) << 8 | widen5((v >> 10) & 0x1f) << 16 | ((v >> 15) & 1) << 31;
}

// Everything one primitive needs to write its pixels. Coordinates handed
// to put() lie inside the scissor rectangle and inside local memory.
struct PixelPipe {
  std::uint8_t* vram = nullptr;
  std::uint32_t frame_base = 0, frame_width = 0, fbmsk = 0;
  Storage frame = Storage::bits32;
  // ALPHA: selectors of A, B, D (0 source, 1 destination, 2 zero) and of
  // C (0 source alpha, 1 destination alpha, 2 FIX).
  bool blend = false;
  std::uint8_t sel_a = 0, sel_b = 0, sel_c = 0, sel_d = 0;
  std::int32_t fix = 0;
  // TEST ZTE, ZTST (0 never, 1 always, 2 greater or equal, 3 greater), ZBUF.
  bool depth_test = false, depth_write = false;
  std::uint8_t ztst = 0;
  std::uint32_t z_base = 0, z_max = 0;
  Storage depth = Storage::bits32;

  std::uint32_t load_colour(std::uint8_t* p) const {
    std::uint32_t raw = load_raw(p, frame);
    switch (frame) {
      case Storage::bits32: return raw;
      case Storage::bits24: return raw | 0x80000000u;  // no stored alpha: reads as 1.0
      case Storage::bits16: return from_rgba16(raw);
    }
    return raw;
  }

  void store_colour(std::uint8_t* p, std::uint32_t c) const {
    // 24-bit storage keeps the low three bytes of the 32-bit form.
    const bool narrow = frame == Storage::bits16;
    const std::uint32_t m = narrow ? to_rgba16(fbmsk) : fbmsk;
    const std::uint32_t old = m ? load_raw(p, frame) : 0;
    store_raw(p, frame, ((narrow ? to_rgba16(c) : c) & ~m) | (old & m));
  }

  static std::int32_t channel(std::uint32_t c, int shift) { return static_cast<std::int32_t>((c >> shift) & 0xff); }

  // ((A - B) * C >> 7) + D per colour channel, clamped to 0..255; the
  // written alpha is the source alpha.
  std::uint32_t mix(std::uint32_t src, std::uint32_t dst) const {
    std::int32_t c = sel_c == 0 ? channel(src, 24) : sel_c == 1 ? channel(dst, 24) : fix;
    std::uint32_t out = src & 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      std::int32_t s = channel(src, shift), d = channel(dst, shift);
      std::int32_t a = sel_a == 0 ? s : sel_a == 1 ? d : 0;
      std::int32_t b = sel_b == 0 ? s : sel_b == 1 ? d : 0;
      std::int32_t e = sel_d == 0 ? s : sel_d == 1 ? d : 0;
      std::int32_t v = std::clamp(((a - b) * c >> 7) + e, 0, 255);
      out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
  }

  void put(int x, int y, std::uint32_t rgba, std::uint32_t z) const {
    std::size_t index = static_cast<std::size_t>(y) * frame_width + static_cast<std::size_t>(x);
    std::uint8_t* zp = nullptr;
    if (depth_test) {
      zp = vram + z_base + index * bytes_of(depth);
      z = std::min(z, z_max);
      std::uint32_t old = load_raw(zp, depth);
      bool pass = ztst == 1 || (ztst == 2 && z >= old) || (ztst == 3 && z > old);
      if (!pass) return;
    }
    std::uint8_t* p = vram + frame_base + index * bytes_of(frame);
    store_colour(p, blend ? mix(rgba, load_colour(p)) : rgba);
    if (depth_write) store_raw(zp, depth, z);
  }
};

}  // namespace machine
