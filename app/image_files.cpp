#include "app/image_files.h"

#include <exception>

#include "assets/asset_slots.h"
#include "gs/gs_display.h"
#include "texture/iif_format.h"
#include "texture/texture.h"
#include "tools/iif_codec.h"

namespace {

// The program's screen: 640 pixels by 224 (NTSC) or 256 (PAL) lines per
// field; a banner must fit the smaller.
constexpr std::uint32_t kScreenWidth = 640;
constexpr std::uint32_t kScreenLines = 224;
// The GS takes textures up to 1024 x 1024, but a picture is drawn with
// texel coordinates up to its width and height, and the GS's 10.4 texel
// coordinates end at 1023.9375: a picture 1024 wide or high cannot be drawn.
constexpr std::uint32_t kLargestPicture = 1023;
// GS memory left for textures after the demo's two 640 x 256 32-bit frame
// buffers and its 32-bit depth buffer (the PAL layout, the larger one).
constexpr std::uint32_t kTextureArea = GS_VRAM_BYTES - 3 * 640 * 256 * 4;

// GS memory the image takes: its texture block and its palette.
std::uint64_t gs_bytes(const IifHeader& h) {
  const auto psm = static_cast<u16>(iif_texture_psm(h.type));
  const auto w = static_cast<u16>(h.width & 0xffff), height = static_cast<u16>(h.height & 0xffff);
  const u16 buffer_width = vram_align_width(w, psm);
  // Rows are rounded by the image's own width, as the allocator rounds them.
  std::uint64_t bytes = vram_block_bytes(buffer_width, vram_align_height(w, height, psm), psm);
  if (iif_palette_bytes(h.type)) bytes += vram_clut_bytes(psm, static_cast<u16>(iif_clut_psm(h.type)));
  return bytes;
}

std::string check(const std::vector<std::uint8_t>& bytes, const char* other_slot, bool banner) {
  IifHeader h{};
  IifProblem problem = iif_check(bytes.data(), bytes.size(), &h);
  if (problem != IifProblem::none) return iif_problem_text(problem);
  const std::uint32_t w = h.width & 0xffff, ht = h.height & 0xffff;
  const std::string size = std::to_string(w) + "x" + std::to_string(ht);
  if (w > kLargestPicture || ht > kLargestPicture)
    return "a " + size + " image; the program draws pictures up to 1023x1023";
  if (banner && (w > kScreenWidth || ht > kScreenLines))
    return "a " + size + " banner does not fit the 640x224 screen it is drawn on at its own size";
  const AssetSlot& other = *asset_slot(other_slot);
  IifHeader other_header{};
  std::uint64_t other_bytes = iif_check(*other.data, *other.size, &other_header) == IifProblem::none
                                  ? gs_bytes(other_header)
                                  : 0;
  if (gs_bytes(h) + other_bytes > kTextureArea)
    return "a " + size + " image of type " + std::to_string(h.type & 0xff) + " needs " +
           std::to_string(gs_bytes(h) / 1024) + " KiB of GS memory; beside the " + other_slot + " there are " +
           std::to_string((kTextureArea - other_bytes) / 1024) + " KiB";
  return {};
}

}  // namespace

std::string png_to_iif(std::vector<std::uint8_t>& bytes) {
  if (!iif_codec::is_png(bytes)) return {};
  try {
    iif_codec::Picture picture = iif_codec::read_png(bytes, "its pixels");
    if (picture.width > kLargestPicture || picture.height > kLargestPicture)
      return "a " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
             " image; the program draws pictures up to 1023x1023";
    picture.alpha = false;  // the demo draws its pictures without their alpha
    bytes = iif_codec::encode(picture, 0);
  } catch (const std::exception& e) {
    return std::string("an unreadable PNG file (") + e.what() + ")";
  }
  return {};
}

std::string banner_rejection(const std::vector<std::uint8_t>& bytes) { return check(bytes, "flash", true); }
std::string flash_rejection(const std::vector<std::uint8_t>& bytes) { return check(bytes, "banner", false); }
