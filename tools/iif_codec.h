// IIF1 images to and from pictures, and PNG files to and from pictures: the
// image tool's codec, shared by iifconv and by corvane's --banner and
// --flash (a PNG converted on the way in).
//
// Types 0-2 store the colours directly (16-bit colour keeps the top five
// bits of each channel and alpha as one bit, set from 128 up; read back,
// the five bits are shifted up by three, as the GS shows them). Types 3-6
// store palette indices: an image with at most 256 (16) colours keeps them
// exactly; others are quantised with libimagequant, dithered. Palettes are
// written in the CSM1 order the GS reads them in.
//
// A picture without alpha (a PNG without an alpha channel) is stored with
// A bytes of 0, as the demo draws its pictures without their alpha. PNG
// files without a gAMA or sRGB chunk are sRGB as stored, 16-bit ones too.
// Failures throw std::runtime_error with a one-line message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// An IIF1 file of the given type (0 to 6) holding the picture.
std::vector<std::uint8_t> encode(const Picture& p, std::uint32_t type);
// The picture an IIF1 file holds, as the GS shows it.
Picture decode(const std::vector<std::uint8_t>& file, const std::string& name);

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace iif_codec
