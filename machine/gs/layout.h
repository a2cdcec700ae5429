// Where a pixel of a buffer lies in local memory, for host-to-local
// transfers and texture reads.
//
// Buffers are stored linearly (pixel.h): pixel (x, y) of a buffer at byte
// B that is W pixels wide lies at B + (y * W + x) * size, with 32, 24, 16,
// 8 or 4 bits per pixel (4-bit pixels two to a byte, the even one low).
//
// One exception keeps palettes where the program reserves them. A palette
// is sent as a 16 x 16 (or 8 x 2) image into a buffer 64 pixels wide, and
// the GS, which stores memory in 256-byte blocks, keeps it in 1024 (or
// 256) bytes; stored linearly it would spread over 4 KiB. So a 32- or
// 16-bit buffer exactly 64 pixels wide is stored as the GS stores it, block
// by block: pages of 8 KiB (64 x 32 pixels at 32 bits, 64 x 64 at 16 bits)
// one below the other, 32 blocks of 256 bytes per page (8 x 8 or 16 x 8
// pixels each) in the GS's block order, each block row by row. Frames 64
// pixels wide are still drawn linearly; reading one back by a transfer or
// as a texture is not modelled.
#pragma once
#include <cstdint>

#include "machine/gs/pixel.h"

namespace machine {

// Bits per pixel of a transfer or texture mode; 0 for modes without one.
inline std::uint32_t bits_per_pixel(std::uint32_t psm) {
  Storage s;
  if (colour_storage(psm, s)) return 8 * static_cast<std::uint32_t>(bytes_of(s));
  return psm == 0x13 ? 8 : psm == 0x14 ? 4 : 0;
}

struct BufferLayout {
  std::uint32_t base = 0;   // bytes
  std::uint32_t width = 0;  // pixels
  std::uint32_t bits = 0;   // per pixel: 32, 24, 16, 8 or 4
  bool blocked = false;     // stored block by block (see above)

  static BufferLayout of(std::uint32_t base, std::uint32_t width, std::uint32_t bits) {
    return {base, width, bits, width == 64 && (bits == 32 || bits == 16)};
  }

  // Bit address of pixel (x, y).
  std::uint64_t bit_address(std::uint32_t x, std::uint32_t y) const {
    if (!blocked) return std::uint64_t{base} * 8 + (std::uint64_t{y} * width + x) * bits;
    // 32-bit pages: 8 x 4 blocks of 8 x 8; 16-bit: 4 x 8 blocks of 16 x 8.
    static constexpr std::uint8_t kBlocks32[4][8] = {{0, 1, 4, 5, 16, 17, 20, 21},
                                                     {2, 3, 6, 7, 18, 19, 22, 23},
                                                     {8, 9, 12, 13, 24, 25, 28, 29},
                                                     {10, 11, 14, 15, 26, 27, 30, 31}};
    static constexpr std::uint8_t kBlocks16[8][4] = {{0, 2, 8, 10},   {1, 3, 9, 11},   {4, 6, 12, 14},
                                                     {5, 7, 13, 15},  {16, 18, 24, 26}, {17, 19, 25, 27},
                                                     {20, 22, 28, 30}, {21, 23, 29, 31}};
    const bool wide = bits == 32;
    const std::uint32_t bw = wide ? 8 : 16, page_rows = wide ? 32 : 64;
    const std::uint32_t page = y / page_rows, py = y % page_rows;
    const std::uint32_t block = wide ? kBlocks32[py / 8][x / 8] : kBlocks16[py / 8][x / 16];
    const std::uint64_t byte = std::uint64_t{base} + std::uint64_t{page} * 8192 + block * 256u +
                               ((py % 8) * bw + x % bw) * (bits / 8);
    return byte * 8;
  }

  // Pixels from (x, y) on along the row that lie one after another.
  std::uint32_t run(std::uint32_t x) const {
    if (!blocked) return UINT32_MAX / 32;  // the whole row and beyond
    const std::uint32_t bw = bits == 32 ? 8 : 16;
    return bw - x % bw;
  }
};

}  // namespace machine
