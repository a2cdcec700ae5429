// The display read-out: how the TV picture is built from PMODE, DISPFB1/2,
// DISPLAY1/2 and local memory.
//
// The picture is the part of the video signal a TV shows: 640 columns by
// 512 raster lines on PAL (video mode 3) or 448 on NTSC (mode 2). It starts
// at video clock (VCK) 620 and raster line 70; each column spans 4 VCK and
// is sampled at its first. Interlaced, raster lines are counted over the
// whole frame (both fields), so every picture row is one raster line. A
// progressive signal has half the lines per frame: its picture starts at
// raster line 35 and each line fills two rows.
//
// Read circuit n (PMODE ENn) covers VCK DX..DX+DW and raster lines
// DY..DY+DH of DISPLAYn and reads the buffer of DISPFBn (FBP, FBW, PSM, DBX,
// DBY): buffer pixel x = (vck - DX) / (MAGH + 1) + DBX and buffer line
// (line - DY) / (MAGV + 1) + DBY, where in interlaced frame mode the line
// before DBY is halved (each buffer line fills one raster line of each
// field). Both fields are built from the current registers: the picture is
// a progressive capture of the interlaced frame.
//
// Where a circuit does not cover a position it contributes the background
// colour, black. With both circuits on (or circuit 1 and SLBG, which puts
// the background in circuit 2's place) they are mixed per channel as
// out = (c1 * a + c2 * (255 - a) + 127) / 255 with a = ALP when MMOD is 1,
// and with MMOD 0 the alpha of circuit 1's pixel (0x80 full, so doubled and
// capped at 255). With one circuit on, it is shown alone. 16-bit pixels
// have their 5-bit channels widened to 8 bits; 24-bit pixels count as
// alpha 0x80. Pixels past the end of local memory and buffers in other
// modes show black.
#include <algorithm>
#include <array>
#include <cstring>

#include "kernel/gs_registers.h"
#include "machine/gs/display_rows.h"
#include "machine/gs/gs.h"

// The wide forms are built for AVX2 on x86 hosts and chosen where the CPU
// has it; elsewhere they are plain vector code that the read-out leaves
// unused.
#if defined(__x86_64__) || defined(__i386__)
#define CORVANE_X86 1
#define CORVANE_AVX2 [[gnu::target("avx2")]]
#else
#define CORVANE_X86 0
#define CORVANE_AVX2
#endif

namespace machine {

namespace {

using display_rows::kColumns;
constexpr int kFirstVck = 620, kVckPerColumn = 4;

constexpr std::uint32_t kBlack[kColumns] = {};

struct Circuit {
  bool on = false, readable = false;
  std::uint32_t base = 0, width = 0, dbx = 0, dby = 0;
  Storage storage = Storage::bits32;
  int dy = 0, dh = 0, magv = 0;
  int first = 0, last = -1;       // columns covered
  bool contiguous = true;         // neighbouring columns show neighbouring pixels
  std::array<int, kColumns> x{};  // buffer pixel of each covered column

  Circuit(bool enabled, std::uint64_t dispfb, std::uint64_t display) : on(enabled) {
    base = static_cast<std::uint32_t>(gs_field_get(dispfb, GS_DISPFB_FBP)) * 8192;
    width = static_cast<std::uint32_t>(gs_field_get(dispfb, GS_DISPFB_FBW)) * 64;
    readable = colour_storage(static_cast<std::uint32_t>(gs_field_get(dispfb, GS_DISPFB_PSM)), storage);
    dbx = static_cast<std::uint32_t>(gs_field_get(dispfb, GS_DISPFB_DBX));
    dby = static_cast<std::uint32_t>(gs_field_get(dispfb, GS_DISPFB_DBY));
    auto dx = static_cast<int>(gs_field_get(display, GS_DISPLAY_DX));
    dy = static_cast<int>(gs_field_get(display, GS_DISPLAY_DY));
    auto magh = static_cast<int>(gs_field_get(display, GS_DISPLAY_MAGH));
    magv = static_cast<int>(gs_field_get(display, GS_DISPLAY_MAGV));
    auto dw = static_cast<int>(gs_field_get(display, GS_DISPLAY_DW));
    dh = static_cast<int>(gs_field_get(display, GS_DISPLAY_DH));
    first = kColumns;
    for (int col = 0; col < kColumns; ++col) {
      int vck = kFirstVck + col * kVckPerColumn;
      if (vck < dx || vck > dx + dw) continue;
      x[col] = (vck - dx) / (magh + 1);
      if (col > first && x[col] != x[col - 1] + 1) contiguous = false;
      first = std::min(first, col);
      last = col;
    }
  }

  // The buffer line the circuit shows on a raster line, -1 for none.
  int buffer_line(int line, bool halve) const {
    if (!on || !readable || first > last || line < dy || line > dy + dh) return -1;
    return ((line - dy) / (magv + 1)) >> (halve ? 1 : 0);
  }

  // The colours of a buffer line (-1: none) across the picture's columns,
  // 0 where the circuit shows nothing: a 32-bit line that fills the
  // picture's width is read where it lies, others are gathered into
  // scratch.
  const std::uint32_t* read(const std::uint8_t* mem, int y, std::uint32_t* scratch) const {
    if (y < 0) return kBlack;
    const int bpp = bytes_of(storage);
    const std::uint64_t row = base + (std::uint64_t{y + dby} * width + dbx) * bpp;
    // Columns whose pixels lie inside local memory (x grows with the column).
    int end = last + 1;
    while (end > first && row + (static_cast<std::uint64_t>(x[end - 1]) + 1) * bpp > Gs::kLocalMemory) --end;
    const std::uint8_t* p = mem + row;
    if (storage == Storage::bits32 && contiguous && first == 0 && end == kColumns)
      return reinterpret_cast<const std::uint32_t*>(p) + x[0];
    std::fill_n(scratch, kColumns, 0u);
    switch (storage) {
      case Storage::bits32:
        if (contiguous && end > first)
          std::memcpy(scratch + first, p + x[first] * 4, (end - first) * 4);
        else
          for (int col = first; col < end; ++col) std::memcpy(&scratch[col], p + x[col] * 4, 4);
        break;
      case Storage::bits24:
        for (int col = first; col < end; ++col) scratch[col] = load_raw(p + x[col] * 3, storage) | 0x80000000u;
        break;
      case Storage::bits16:
        for (int col = first; col < end; ++col) scratch[col] = from_rgba16(load_raw(p + x[col] * 2, storage));
        break;
    }
    return scratch;
  }
};

// t / 255 rounded down, in each 16-bit lane of t, for lanes up to
// 255 * 255 + 127 (exact over that range).
constexpr std::uint32_t div255(std::uint32_t t) { return ((t + 0x10001 + ((t >> 8) & 0xff00ff)) >> 8) & 0xff00ff; }

// Mixes with the alpha of each pixel of a (MMOD 0).
void mix_by_alpha(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out) {
  for (int col = 0; col < kColumns; ++col) {
    const std::uint32_t k = std::min<std::uint32_t>((a[col] >> 24) * 2, 255);
    // Red and blue in two 16-bit lanes of one word, green alone.
    std::uint32_t rb = div255((a[col] & 0xff00ff) * k + (b[col] & 0xff00ff) * (255 - k) + 0x7f007f);
    std::uint32_t g = div255(((a[col] >> 8) & 0xff) * k + ((b[col] >> 8) & 0xff) * (255 - k) + 0x7f);
    out[col] = rb | g << 8;
  }
}

}  // namespace

namespace display_rows {

namespace {

// Mixes with one alpha for all pixels (MMOD 1), a quarter of the vector's
// bytes in pixels at a time: the even bytes of each pixel in one set of 16-bit lanes, the odd
// bytes in another.
using Lanes16 = std::uint16_t __attribute__((vector_size(16)));
using Lanes32 = std::uint16_t __attribute__((vector_size(32)));

template <typename Lanes>
[[gnu::always_inline]] inline void mix_fixed(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t k,
                                             std::uint32_t* out) {
  constexpr int kBytes = sizeof(Lanes);
  const Lanes ka = Lanes{} + static_cast<std::uint16_t>(k), kb = Lanes{} + static_cast<std::uint16_t>(255 - k);
  const Lanes low = Lanes{} + 0xff;
  for (int col = 0; col < kColumns; col += kBytes / 4) {
    Lanes pa, pb;
    std::memcpy(&pa, a + col, kBytes);
    std::memcpy(&pb, b + col, kBytes);
    Lanes even = (pa & low) * ka + (pb & low) * kb + 127, odd = (pa >> 8) * ka + (pb >> 8) * kb + 127;
    even = (even + 1 + (even >> 8)) >> 8;  // t / 255, exact up to 255 * 255 + 127
    odd = (odd + 1 + (odd >> 8)) >> 8;
    const Lanes mixed = even | odd << 8;
    std::memcpy(out + col, &mixed, kBytes);
  }
}

}  // namespace

void mix_fixed_plain(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t k, std::uint32_t* out) {
  mix_fixed<Lanes16>(a, b, k, out);
}

CORVANE_AVX2 void mix_fixed_wide(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t k,
                                std::uint32_t* out) {
  mix_fixed<Lanes32>(a, b, k, out);
}

// Four pixels (twelve bytes) at a time, in two words.
void store_rgb_plain(const std::uint32_t* row, std::uint8_t* out) {
  static_assert(kColumns % 4 == 0);
  for (int col = 0; col < kColumns; col += 4, out += 12) {
    const std::uint64_t p0 = row[col] & 0xffffff, p1 = row[col + 1] & 0xffffff, p2 = row[col + 2] & 0xffffff,
                        p3 = row[col + 3] & 0xffffff;
    const std::uint64_t low = p0 | p1 << 24 | p2 << 48;
    const auto high = static_cast<std::uint32_t>(p2 >> 16 | p3 << 8);
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 4);
  }
}

// Four pixels at a time by one byte shuffle. Each store writes 16 bytes, the
// last 4 rewritten by the next group; the row's last group stores 12.
CORVANE_AVX2 void store_rgb_wide(const std::uint32_t* row, std::uint8_t* out) {
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  Bytes rgb;
  for (int col = 0; col < kColumns; col += 4, out += 12) {
    Bytes v;
    std::memcpy(&v, row + col, 16);
    rgb = __builtin_shufflevector(v, v, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    if (col + 4 < kColumns) std::memcpy(out, &rgb, 16);
  }
  std::memcpy(out - 12, &rgb, 12);
}

bool wide_available() {
#if CORVANE_X86
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
#else
  return false;
#endif
}

}  // namespace display_rows

void Gs::read_out(const DisplaySetting& setting, TvPicture& picture) const {
  const std::uint64_t pmode = setting.pmode;
  const bool pal = setting.video_mode == 3, interlace = setting.interlace;
  if (picture.width != kColumns || picture.height != (pal ? 512 : 448)) picture.resize(kColumns, pal ? 512 : 448);
  const Circuit c1(pmode & GS_PMODE_EN1, setting.dispfb[0], setting.display[0]);
  const Circuit c2((pmode & GS_PMODE_EN2) && !(pmode & GS_PMODE_SLBG), setting.dispfb[1], setting.display[1]);
  const bool mix = c1.on && ((pmode & GS_PMODE_EN2) || (pmode & GS_PMODE_SLBG));
  const bool fixed_alpha = pmode & GS_PMODE_MMOD;
  const auto alp = static_cast<std::uint32_t>(gs_field_get(pmode, GS_PMODE_ALP));
  const bool halve = interlace && setting.frame_mode;
  const bool wide = display_rows::wide_available();
  const auto mix_fixed = wide ? display_rows::mix_fixed_wide : display_rows::mix_fixed_plain;
  const auto store_rgb = wide ? display_rows::store_rgb_wide : display_rows::store_rgb_plain;

  std::array<std::uint32_t, kColumns> scratch1, scratch2, mixed;
  const std::uint32_t *p1 = kBlack, *p2 = kBlack;
  int y1 = -2, y2 = -2;  // buffer lines now in p1 and p2
  std::uint8_t* out = picture.rgb.data();
  for (int r = 0; r < picture.height; ++r, out += 3 * kColumns) {
    int line = interlace ? 70 + r : 35 + r / 2;
    // Each buffer line fills two raster lines: read it once.
    if (int y = c1.buffer_line(line, halve); y != y1) p1 = c1.read(local_memory(), y1 = y, scratch1.data());
    if (int y = c2.buffer_line(line, halve); y != y2) p2 = c2.read(local_memory(), y2 = y, scratch2.data());
    // Mixing a line with itself gives the line.
    const std::uint32_t* shown = c1.on ? p1 : p2;
    if (mix && p1 != p2) {
      if (fixed_alpha)
        mix_fixed(p1, p2, alp, mixed.data());
      else
        mix_by_alpha(p1, p2, mixed.data());
      shown = mixed.data();
    }
    store_rgb(shown, out);
  }
}

}  // namespace machine
