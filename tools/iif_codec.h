// IIF1 images to and from pictures, and PNG files to and from pictures: the
// image tool's codec, shared by iifconv and by corvane's --banner and
// --flash (a PNG converted on the way in).
//
// Types 0-2 store the colours directly (16-bit colour keeps each channel
// as the nearest of the 32 levels the GS shows, v << 3, and alpha as one
// bit, set from 128 up). Types 3-6 store palette indices: an image with at
// most 256 (16) colours keeps them exactly; others are quantised with
// libimagequant, dithered, on their colours alone: the demo draws its
// pictures opaque, so a transparent pixel shows the colour stored under
// it, as in type 0, and a semi-transparent one is as precise as an opaque
// one. Each palette entry then takes the mean alpha of its pixels.
// Palettes are written in the CSM1 order the GS reads them in.
//
// A picture without alpha (a PNG without an alpha channel) is stored with
// A bytes of 0, as the demo draws its pictures without their alpha. PNG
// files without a gAMA or sRGB chunk are sRGB as stored, 16-bit ones too.
// Failures throw std::runtime_error with a one-line message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "texture/iif_format.h"

namespace iif_codec {

struct Rgba {
  std::uint8_t r, g, b, a;
  std::uint32_t key() const { return r | g << 8 | b << 16 | std::uint32_t{a} << 24; }
};

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<Rgba> pixels;
  bool alpha = true;  // false: the A bytes carry nothing (read as 255, stored as 0)
};

// PNG files and PNG bytes in memory; `name` names the bytes in messages.
Picture read_png(const std::string& path);
Picture read_png(const std::vector<std::uint8_t>& bytes, const std::string& name);
bool is_png(const std::vector<std::uint8_t>& bytes);
// A PNG's size as its header gives it, read without decoding the pixels.
struct Size {
  std::uint32_t width, height;
};
Size png_size(const std::vector<std::uint8_t>& bytes, const std::string& name);
void write_png(const std::string& path, const Picture& p);

// The largest picture the program draws in each direction: the GS takes
// textures up to 1024 x 1024, but a picture is drawn with texel coordinates
// up to its width and height, and the GS's 10.4 texel coordinates end at
// 1023.9375.
constexpr std::uint32_t kLargestPicture = 1023;
// "a 640x128" or "an 8000x8000", as the size is read aloud.
inline std::string sized(std::uint32_t width, std::uint32_t height) {
  // Read aloud, a number starting with "eight", "eleven" or "eighteen"
  // takes "an": 8, 80, 800, 11, 18, 8000, 11000, 18000...
  const std::string w = std::to_string(width);
  const bool vowel = w[0] == '8' || (w.size() % 3 == 2 && (w.rfind("11", 0) == 0 || w.rfind("18", 0) == 0));
  return (vowel ? "an " : "a ") + w + "x" + std::to_string(height);
}

// The picture with its rows taken in pairs, each pair averaged into one row
// (a last odd row stays): a picture of square pixels prepared for the TV,
// which shows each row of the program's pictures on two lines.
Picture halve_height(const Picture& p);

// An IIF1 file of the given type (0 to 6) holding the picture.
std::vector<std::uint8_t> encode(const Picture& p, std::uint32_t type);
// The picture an IIF1 file holds, as the GS shows it.
Picture decode(const std::vector<std::uint8_t>& file, const std::string& name);
// Why the bytes are not an IIF1 image the program can load, or "": the
// check the program's loader makes, a cut-short file saying how many bytes
// are missing.
inline std::string iif_problem(const std::vector<std::uint8_t>& file) {
  IifHeader h{};
  const IifProblem problem = iif_check(file.data(), file.size(), &h);
  if (problem == IifProblem::none) return "";
  if (problem != IifProblem::truncated) return iif_problem_text(problem);
  const std::uint64_t promised = sizeof h + iif_palette_bytes(h.type) + iif_pixel_data_bytes(h.width, h.height, h.type);
  const std::uint64_t missing = promised - file.size();
  return std::string(iif_problem_text(problem)) + ": " + std::to_string(missing) +
         (missing == 1 ? " byte is" : " bytes are") + " missing (the header of " + sized(h.width & 0xffff, h.height & 0xffff) + " image of type " +
         std::to_string(h.type & 0xff) + " promises " + std::to_string(promised) + " bytes)";
}

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace iif_codec
