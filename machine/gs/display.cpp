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

#include "machine/gs/gs.h"
#include "machine/gs/gs_registers.h"

namespace machine {

using gsreg::field;

namespace {

constexpr int kColumns = 640, kFirstVck = 620, kVckPerColumn = 4;

struct Circuit {
  bool on = false, readable = false;
  std::uint32_t base = 0, width = 0, dbx = 0, dby = 0;
  Storage storage = Storage::bits32;
  int dy = 0, dh = 0, magv = 0;
  std::array<int, kColumns> x{};  // buffer pixel of each column, -1 where not covered

  Circuit(bool enabled, std::uint64_t dispfb, std::uint64_t display) : on(enabled) {
    base = static_cast<std::uint32_t>(field(dispfb, 0, 9)) * 8192;
    width = static_cast<std::uint32_t>(field(dispfb, 9, 6)) * 64;
    readable = colour_storage(static_cast<std::uint32_t>(field(dispfb, 15, 5)), storage);
    dbx = static_cast<std::uint32_t>(field(dispfb, 32, 11));
    dby = static_cast<std::uint32_t>(field(dispfb, 43, 11));
    auto dx = static_cast<int>(field(display, 0, 12));
    dy = static_cast<int>(field(display, 12, 11));
    auto magh = static_cast<int>(field(display, 23, 4));
    magv = static_cast<int>(field(display, 27, 2));
    auto dw = static_cast<int>(field(display, 32, 12));
    dh = static_cast<int>(field(display, 44, 11));
    for (int col = 0; col < kColumns; ++col) {
      int vck = kFirstVck + col * kVckPerColumn;
      x[col] = vck >= dx && vck <= dx + dw ? (vck - dx) / (magh + 1) : -1;
    }
  }

  // The colours circuit shows on a raster line (0 where it shows nothing).
  void read_line(const std::uint8_t* mem, int line, bool halve, std::uint32_t* out) const {
    std::fill_n(out, kColumns, 0u);
    if (!on || !readable || line < dy || line > dy + dh) return;
    std::uint32_t y = static_cast<std::uint32_t>((line - dy) / (magv + 1)) >> (halve ? 1 : 0);
    const int bpp = bytes_of(storage);
    const std::uint64_t row = base + (std::uint64_t{y + dby} * width + dbx) * bpp;
    for (int col = 0; col < kColumns; ++col) {
      if (x[col] < 0) continue;
      std::uint64_t at = row + static_cast<std::uint64_t>(x[col]) * bpp;
      if (at + bpp > Gs::kLocalMemory) continue;
      std::uint32_t raw = load_raw(mem + at, storage);
      out[col] = storage == Storage::bits16   ? from_rgba16(raw)
                 : storage == Storage::bits24 ? raw | 0x80000000u
                                              : raw;
    }
  }
};

}  // namespace

void Gs::read_out(TvPicture& picture) const {
  const bool pal = video_mode_ == 3;
  picture.resize(kColumns, pal ? 512 : 448);
  const Circuit c1(pmode_ & 1, dispfb_[0], display_[0]);
  const Circuit c2((pmode_ & 2) && !(pmode_ & 0x80), dispfb_[1], display_[1]);
  const bool mix = c1.on && ((pmode_ & 2) || (pmode_ & 0x80));
  const bool fixed_alpha = pmode_ & 0x20;
  const auto alp = static_cast<std::uint32_t>(field(pmode_, 8, 8));
  const bool halve = interlace_ && frame_mode_;

  std::array<std::uint32_t, kColumns> p1, p2;
  std::uint8_t* out = picture.rgb.data();
  for (int r = 0; r < picture.height; ++r) {
    int line = interlace_ ? 70 + r : 35 + r / 2;
    c1.read_line(local_memory(), line, halve, p1.data());
    c2.read_line(local_memory(), line, halve, p2.data());
    for (int col = 0; col < kColumns; ++col, out += 3) {
      std::uint32_t a = p1[col], b = p2[col];
      if (!mix) {
        std::uint32_t only = c1.on ? a : b;
        out[0] = static_cast<std::uint8_t>(only), out[1] = static_cast<std::uint8_t>(only >> 8),
        out[2] = static_cast<std::uint8_t>(only >> 16);
        continue;
      }
      std::uint32_t k = fixed_alpha ? alp : std::min<std::uint32_t>((a >> 24) * 2, 255);
      for (int ch = 0; ch < 3; ++ch) {
        std::uint32_t ca = (a >> (8 * ch)) & 0xff, cb = (b >> (8 * ch)) & 0xff;
        out[ch] = static_cast<std::uint8_t>((ca * k + cb * (255 - k) + 127) / 255);
      }
    }
  }
}

}  // namespace machine
