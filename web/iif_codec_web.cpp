// The image codec's PNG side for the page: the browser decodes PNG files
// (the page hands their pixels over before a file is checked), and pictures
// are stored as IIF1 type 0, as corvane --banner and --flash store a PNG.
// The page writes no PNG files: F12 saves the canvas from JavaScript.
#include <cstring>
#include <stdexcept>

#include "texture/iif_format.h"
#include "tools/iif_codec.h"
#include "web/decoded_png.h"

namespace iif_codec {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::uint32_t big_endian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool is_png(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// The IHDR chunk comes first: its length (13), its name, width and height.
Size png_size(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  if (bytes.size() < 33 || big_endian(&bytes[8]) != 13 || std::memcmp(&bytes[12], "IHDR", 4) != 0)
    fail("cannot read " + name + ": the PNG file does not start with its IHDR chunk");
  const Size size{big_endian(&bytes[16]), big_endian(&bytes[20])};
  if (size.width == 0 || size.height == 0) fail("cannot read " + name + ": a PNG file of no pixels");
  return size;
}

Picture read_png(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const Size size = png_size(bytes, name);
  const DecodedPng& decoded = decoded_png();
  if (decoded.width != size.width || decoded.height != size.height ||
      decoded.rgba.size() != std::size_t{size.width} * size.height * 4)
    fail("cannot read " + name + ": the browser could not decode the PNG file");
  Picture p;
  p.width = size.width;
  p.height = size.height;
  p.pixels.resize(std::size_t{p.width} * p.height);
  std::memcpy(p.pixels.data(), decoded.rgba.data(), decoded.rgba.size());
  return p;
}

std::vector<std::uint8_t> encode(const Picture& p, std::uint32_t type) {
  if (type != 0) fail("the page stores pictures as IIF1 type 0 only");
  std::vector<std::uint8_t> out(sizeof(IifHeader));
  const IifHeader h{IIF_MAGIC, p.width, p.height, type};
  std::memcpy(out.data(), &h, sizeof h);
  out.reserve(out.size() + p.pixels.size() * 4);
  for (const Rgba& c : p.pixels) out.insert(out.end(), {c.r, c.g, c.b, p.alpha ? c.a : std::uint8_t{0}});
  return out;
}

}  // namespace iif_codec
