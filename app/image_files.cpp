#include "app/image_files.h"

#include <exception>

#include "machine/asset_slots/asset_slots.h"
#include "gs/gs_display.h"
#include "texture/iif.h"
#include "texture/iif_format.h"
#include "tools/iif_codec.h"

namespace {

// The program's field: 640 pixels by 256 lines on PAL, 224 on NTSC.
constexpr std::uint32_t kScreenWidth = 640;
constexpr std::uint32_t kPalLines = 256, kNtscLines = 224;
using iif_codec::kLargestPicture;
using iif_codec::sized;
// GS memory left for textures after the demo's two 640 x 256 32-bit frame
// buffers and its 32-bit depth buffer (the PAL layout, the larger one).
constexpr std::uint32_t kTextureArea = GS_VRAM_BYTES - 3 * 640 * 256 * 4;

// GS memory the program's loader reserves for the image: the demo loads
// both pictures with a Clut. Each block is a whole number of 256-byte units
// and the two pictures are the first blocks of an empty area, so they fit
// exactly when these add up to at most the area. (A flash that shares the
// banner's block takes less, but then both are at most a banner's size,
// far below the area.)
std::uint64_t gs_bytes(const void* image) { return iif_gs_bytes(image, true); }

std::string too_large(std::uint32_t width, std::uint32_t height) {
  return sized(width, height) + " image; the program draws pictures up to 1023x1023";
}

std::string check(const std::vector<std::uint8_t>& bytes, const char* other_slot, std::uint32_t banner_lines) {
  IifHeader h{};
  const IifProblem problem = iif_check(bytes.data(), bytes.size(), &h);
  // A file that is not an IIF1 image was not a PNG file either.
  if (problem == IifProblem::too_short || problem == IifProblem::bad_magic)
    return "neither a PNG file nor an IIF1 image (it starts with neither signature)";
  if (problem != IifProblem::none) return iif_codec::iif_problem(bytes);
  const std::uint32_t w = h.width & 0xffff, ht = h.height & 0xffff;
  const std::string size = sized(w, ht);
  if (w > kLargestPicture || ht > kLargestPicture) return too_large(w, ht);
  if (banner_lines && (w > kScreenWidth || ht > banner_lines)) {
    std::string why = size + " banner does not fit the 640x" + std::to_string(banner_lines) +
                      " field it is drawn on at its own size";
    // Drawn with square pixels, it shows twice as tall as meant: halved, as
    // the TV's two lines per row want it, it may fit.
    if (w <= kScreenWidth && (ht + 1) / 2 <= banner_lines)
      why += "; for a picture drawn with square pixels, " + std::string(kSquarePixelsHint);
    return why;
  }
  const AssetSlot& other = *asset_slot(other_slot);
  const std::uint64_t other_gs_bytes = iif_check(*other.data, *other.size) == IifProblem::none ? gs_bytes(*other.data) : 0;
  const std::uint64_t own_gs_bytes = gs_bytes(bytes.data());
  if (own_gs_bytes + other_gs_bytes > kTextureArea)
    return size + " image of type " + std::to_string(h.type & 0xff) + " needs " +
           std::to_string((own_gs_bytes + 1023) / 1024) + " KiB of GS memory; beside the " + other_slot +
           " there are " + std::to_string((kTextureArea - other_gs_bytes) / 1024) + " KiB";
  return {};
}

std::string pal_banner_rejection(const std::vector<std::uint8_t>& bytes) { return check(bytes, "flash", kPalLines); }
std::string ntsc_banner_rejection(const std::vector<std::uint8_t>& bytes) {
  return check(bytes, "flash", kNtscLines);
}

}  // namespace

namespace {

std::string convert_png(std::vector<std::uint8_t>& bytes, bool square_pixels) {
  if (!iif_codec::is_png(bytes)) return {};
  try {
    const iif_codec::Size size = iif_codec::png_size(bytes, "its header");
    const std::uint32_t rows = square_pixels ? (size.height + 1) / 2 : size.height;
    if (size.width > kLargestPicture || rows > kLargestPicture) return too_large(size.width, size.height);
    iif_codec::Picture picture = iif_codec::read_png(bytes, "its pixels");
    picture.alpha = false;  // the demo draws its pictures without their alpha
    if (square_pixels) picture = iif_codec::halve_height(picture);
    bytes = iif_codec::encode(picture, 0);
  } catch (const std::exception& e) {
    return std::string("an unreadable PNG file (") + e.what() + ")";
  }
  return {};
}

}  // namespace

std::string png_to_iif(std::vector<std::uint8_t>& bytes) { return convert_png(bytes, false); }
std::string square_png_to_iif(std::vector<std::uint8_t>& bytes) { return convert_png(bytes, true); }

ImageRejection banner_rejection(machine::Region region) {
  return region == machine::Region::ntsc ? ntsc_banner_rejection : pal_banner_rejection;
}
std::string flash_rejection(const std::vector<std::uint8_t>& bytes) { return check(bytes, "banner", 0); }
