// Takes arbitrary bytes as corvane takes a --banner or --flash file: the
// IIF1 check, a PNG converted on the way in, and the checks of what the
// program can show. The check must read nothing beyond the bytes it is
// given; an image it accepts must hold every palette and pixel byte its
// header promises; a converted PNG must be such an image; and a picture
// accepted beside the other slot's built-in one must be one the program's
// allocator places beside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/image_files.h"
#include "assets/assets.h"
#include "gs/gs_display.h"
#include "texture/iif_format.h"
#include "texture/texture.h"
#include "tools/iif_codec.h"

namespace {

void check_iif(const std::vector<std::uint8_t>& copy) {
  IifHeader h;
  if (iif_check(copy.data(), copy.size(), &h) != IifProblem::none) return;
  const std::uint64_t end = sizeof h + iif_palette_bytes(h.type) + iif_pixel_data_bytes(h.width, h.height, h.type);
  if (end > copy.size() || (h.width & 0xffff) == 0 || (h.height & 0xffff) == 0 || (h.type & 0xff) > 6)
    __builtin_trap();
  volatile std::uint8_t last = copy[static_cast<std::size_t>(end - 1)];
  (void)last;
}

// Reserves the image as the demo's loader does (texture, then a palette
// for its Clut); false when the texture does not fit.
bool place(const void* image, Texture* texture, Clut* clut) {
  IifHeader h;
  std::memcpy(&h, image, sizeof h);
  const auto psm = static_cast<u16>(iif_texture_psm(h.type));
  if (vram_alloc_texture(texture, psm, static_cast<u16>(h.width), static_cast<u16>(h.height)) != 0) return false;
  return vram_alloc_clut(clut, static_cast<u16>(iif_clut_psm(h.type)), psm) != -1;
}

// The two pictures in the PAL texture area, in the demo's order.
bool both_placed(const void* banner, const void* flash) {
  static Texture textures[2];
  static Clut cluts[2];
  vram_reset();
  vram_free_bytes = GS_VRAM_BYTES - 3 * 640 * 256 * 4;
  return place(banner, &textures[0], &cluts[0]) && place(flash, &textures[1], &cluts[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);  // exactly size bytes: overreads show
  check_iif(bytes);

  const bool png = iif_codec::is_png(bytes);
  if (!png_to_iif(bytes).empty()) return 0;
  if (png) {
    if (iif_check(bytes.data(), bytes.size()) != IifProblem::none) __builtin_trap();
    check_iif(bytes);
  }
  // Accepted exactly when the allocator places it: refused for room only
  // when it does not.
  const auto agrees = [](const std::string& why, bool placed) {
    return why.empty() ? placed : why.find("of GS memory") == std::string::npos || !placed;
  };
  const bool valid = iif_check(bytes.data(), bytes.size()) == IifProblem::none;
  if (!agrees(flash_rejection(bytes), valid && both_placed(banner_iif, bytes.data()))) __builtin_trap();
  if (!agrees(banner_rejection(machine::Region::pal)(bytes), valid && both_placed(bytes.data(), flash_iif)))
    __builtin_trap();
  return 0;
}
