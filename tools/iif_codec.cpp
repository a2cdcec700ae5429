/*
 * Turns PNG files into RGBA pictures and back, and pictures into IIF1 bytes of types 0 to 6 and
 * back. A PNG is read whole with read_file, possibly given a default gAMA chunk by
 * with_srgb_default, then decoded by libpng's simplified API through finish_png into 8-bit RGBA.
 * encode writes the header, then either direct colours or a palette from quantise followed by
 * indices; decode checks the file with iif_problem and reverses each layout. Every failure goes
 * through fail as a std::runtime_error, so callers only catch and print.
 */
#include "tools/iif_codec.h"

#include <libimagequant.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "texture/iif_format.h"

namespace iif_codec {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// PNG stores its integers big-endian: bytes 00 00 04 00 give 1024.
std::uint32_t get32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// libpng takes 16-bit samples for linear light unless the file says
// otherwise, and brightens them on the way to 8-bit sRGB. Such files are
// sRGB as stored, as 8-bit ones are taken to be: a 16-bit file with no gAMA
// or sRGB chunk before its pixels gets a gAMA chunk of the sRGB curve's
// exponent (1/2.2, which libpng takes for sRGB) right after its header.
std::vector<std::uint8_t> with_srgb_default(const std::vector<std::uint8_t>& bytes) {
  // 8 signature bytes, then IHDR's 4-byte length, 4-byte name, 13 data bytes and 4-byte CRC, 33 in
  // all; byte 24 is the bit depth, just after width (16 to 19) and height (20 to 23).
  constexpr std::size_t kHeaderEnd = 8 + 8 + 13 + 4;  // signature, IHDR chunk
  if (bytes.size() < kHeaderEnd || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 || bytes[24] != 16) return bytes;
  // Each chunk takes 12 bytes beyond its data (length, name, CRC); the walk stops at the first
  // IDAT, since only a gAMA or sRGB before the pixels counts, and also ends quietly if the lengths
  // run past the end.
  for (std::size_t at = kHeaderEnd; at + 8 <= bytes.size();) {
    const std::uint8_t* type = bytes.data() + at + 4;
    if (!std::memcmp(type, "gAMA", 4) || !std::memcmp(type, "sRGB", 4)) return bytes;
    if (!std::memcmp(type, "IDAT", 4)) break;
    at += 12 + std::size_t{get32(bytes.data() + at)};
  }
  // 45455 is 0x0000B18F big-endian; the CRC covers the chunk name and data, 8 bytes, and is stored
  // big-endian after them.
  std::uint8_t chunk[16] = {0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 0, 0xb1, 0x8f};  // 45455: 1/2.2 x 100000
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk + 4, 8));
  for (int i = 0; i < 4; ++i) chunk[12 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + kHeaderEnd);
  out.insert(out.end(), chunk, chunk + sizeof chunk);
  out.insert(out.end(), bytes.begin() + kHeaderEnd, bytes.end());
  return out;
}

// Reads the pixels of a PNG image whose header has been read.
Picture finish_png(png_image& image, const std::string& name) {
  // Taken before format is overwritten, as libpng then converts every source to 8-bit RGBA, one
  // 4-byte Rgba per pixel with packed rows (stride 0).
  const bool has_alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
  image.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = image.width;
  p.height = image.height;
  p.pixels.resize(std::size_t{p.width} * p.height);
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr))
    fail("cannot read " + name + ": " + image.message);
  p.alpha = has_alpha;
  return p;
}

// The 5-bit level whose widening (v << 3, as the GS widens it) is nearest.
unsigned five_bits(std::uint8_t v) { return std::min(31u, (v + 4u) >> 3); }
// Red sits in the low bits and alpha in bit 15. Example: (255, 0, 128, 200) gives 31, 0, 16 and 1,
// so 0xC01F.
std::uint16_t to_5551(Rgba c) {
  return static_cast<std::uint16_t>(five_bits(c.r) | five_bits(c.g) << 5 | five_bits(c.b) << 10 | (c.a >= 128) << 15);
}
// 31 widens to 248, so a stored 255 comes back as 248; the one alpha bit comes back as 255 or 0.
Rgba from_5551(std::uint16_t v) {
  auto widen = [](unsigned x) { return static_cast<std::uint8_t>(x << 3); };  // as the GS widens them
  return {widen(v & 0x1f), widen(v >> 5 & 0x1f), widen(v >> 10 & 0x1f), static_cast<std::uint8_t>(v >> 15 ? 255 : 0)};
}

// Little-endian, as decode's get16 reads it back.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }

// Palette and one index per pixel: the image's own colours when they fit,
// else libimagequant's.
void quantise(const Picture& p, unsigned colours, std::vector<Rgba>& palette, std::vector<std::uint8_t>& index) {
  // The first pass keeps colours, alpha included, in order of first appearance and stops once one
  // more than `colours` is seen; an empty picture leaves palette and index empty.
  std::map<std::uint32_t, std::uint8_t> seen;
  for (const Rgba& c : p.pixels) {
    if (seen.size() > colours) break;
    if (seen.emplace(c.key(), 0).second) palette.push_back(c);
  }
  if (seen.size() <= colours) {
    for (std::size_t i = 0; i < palette.size(); ++i) seen[palette[i].key()] = static_cast<std::uint8_t>(i);
    for (const Rgba& c : p.pixels) index.push_back(seen[c.key()]);
    return;
  }
  // Too many colours: the exact palette is dropped before libimagequant builds one.
  palette.clear();
  // Quantised on the colours alone (see the header); the alpha of each
  // entry is the mean of its pixels'.
  std::vector<Rgba> opaque(p.pixels);
  // With every alpha 255, pixels differing only in alpha fall to the same entries.
  for (Rgba& c : opaque) c.a = 255;
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, static_cast<int>(colours));
  liq_image* image = liq_image_create_rgba(attr, opaque.data(), static_cast<int>(p.width),
                                           static_cast<int>(p.height), 0);
  liq_result* result = nullptr;
  if (!image || liq_image_quantize(image, attr, &result) != LIQ_OK) fail("the image could not be quantised");
  // Set on the result before remapping, which is when dithering is applied.
  liq_set_dithering_level(result, 1.0f);
  index.resize(p.pixels.size());
  liq_write_remapped_image(result, image, index.data(), index.size());
  const liq_palette* pal = liq_get_palette(result);
  // Rounded mean alpha per entry: alphas 255, 128 and 0 give (383 + 1) / 3 = 128; an entry no
  // pixel uses gets 255.
  std::vector<std::uint64_t> alpha_sum(pal->count), uses(pal->count);
  for (std::size_t i = 0; i < index.size(); ++i) {
    alpha_sum[index[i]] += p.pixels[i].a;
    ++uses[index[i]];
  }
  for (unsigned i = 0; i < pal->count; ++i) {
    const auto alpha = static_cast<std::uint8_t>(uses[i] ? (alpha_sum[i] + uses[i] / 2) / uses[i] : 255);
    palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b, alpha});
  }
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
}

}  // namespace

// The path also names the file in messages.
Picture read_png(const std::string& path) { return read_png(read_file(path), path); }

Picture read_png(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // libpng's image.message supplies the reason in each failure.
  const std::vector<std::uint8_t> file = with_srgb_default(bytes);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    fail("cannot read " + name + ": " + image.message);
  return finish_png(image, name);
}

// The IHDR chunk comes first: its length (13), its name, width and height.
// Nothing past it is read, so that a huge picture is known by its size
// before anything else of it is looked at.
Size png_size(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // 33 bytes hold the whole IHDR chunk; its CRC is not checked, as only width and height are
  // taken.
  if (!is_png(bytes) || bytes.size() < 33 || get32(&bytes[8]) != 13 || std::memcmp(&bytes[12], "IHDR", 4) != 0)
    fail("cannot read " + name + ": the PNG file does not start with its IHDR chunk");
  return {get32(&bytes[16]), get32(&bytes[20])};
}

bool is_png(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

void write_png(const std::string& path, const Picture& p) {
  // Without alpha the A bytes are dropped and a 3-byte RGB PNG is written.
  const bool alpha = p.alpha;
  std::vector<std::uint8_t> bytes;
  for (const Rgba& c : p.pixels) {
    bytes.insert(bytes.end(), {c.r, c.g, c.b});
    if (alpha) bytes.push_back(c.a);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr))
    fail("cannot write " + path + ": " + image.message);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // errno from the failed open gives the reason, such as "No such file or directory".
  if (!in) fail("cannot read " + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // End of file is not an error here; bad() catches only a failed read.
  if (in.bad()) fail("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out) fail("cannot write " + path + ": " + std::strerror(errno));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The flush makes a write error show now rather than be lost when the stream closes.
  if (!out.flush()) fail("cannot write " + path + ": " + std::strerror(errno));
}

// A picture without alpha is stored with A bytes of 0. The header is copied as raw host-order
// bytes; types 0, 1 and 2 take 4, 3 and 2 bytes per pixel.
std::vector<std::uint8_t> encode(const Picture& p, std::uint32_t type) {
  auto stored = [&](Rgba c) { return p.alpha ? c : Rgba{c.r, c.g, c.b, 0}; };
  std::vector<std::uint8_t> out(sizeof(IifHeader));
  const IifHeader h{IIF_MAGIC, p.width, p.height, type};
  std::memcpy(out.data(), &h, sizeof h);
  if (type <= 2) {
    for (const Rgba& in : p.pixels) {
      const Rgba c = stored(in);
      if (type == 0) out.insert(out.end(), {c.r, c.g, c.b, c.a});
      if (type == 1) out.insert(out.end(), {c.r, c.g, c.b});
      if (type == 2) put16(out, to_5551(c));
    }
    return out;
  }
  // Types 3 and 4 have 256 entries and one byte per index, types 5 and 6 have 16 entries and a
  // nibble; types 3 and 5 store 4-byte entries, 4 and 6 store 5551 entries.
  const bool wide = type == 3 || type == 4, entries32 = type == 3 || type == 5;
  const unsigned colours = wide ? 256 : 16;
  std::vector<Rgba> palette;
  std::vector<std::uint8_t> index;
  quantise(p, colours, palette, index);
  // Unused entries are padded with zeros, so the palette always has exactly 16 or 256 entries.
  palette.resize(colours, Rgba{0, 0, 0, 0});
  for (unsigned pos = 0; pos < colours; ++pos) {
    // Position pos holds the colour of index iif_csm1_position(pos); decode's entry uses the same
    // mapping, so the two must change together.
    const Rgba c = stored(palette[wide ? iif_csm1_position(pos) : pos]);
    if (entries32) out.insert(out.end(), {c.r, c.g, c.b, c.a});
    else put16(out, to_5551(c));
  }
  if (wide) {
    out.insert(out.end(), index.begin(), index.end());
  } else {
    // The first pixel of each pair goes in the low nibble: indices 3 and 10 give 0xA3; with an odd
    // count the last high nibble is 0.
    for (std::size_t i = 0; i < index.size(); i += 2)
      out.push_back(static_cast<std::uint8_t>(index[i] | (i + 1 < index.size() ? index[i + 1] << 4 : 0)));
  }
  return out;
}

// iif_problem supplies the message; iif_check is called again only to fill the header. Type is the
// low byte, width and height the low 16 bits.
Picture decode(const std::vector<std::uint8_t>& file, const std::string& path) {
  if (const std::string problem = iif_problem(file); !problem.empty()) fail(path + " is " + problem);
  IifHeader h{};
  iif_check(file.data(), file.size(), &h);
  const std::uint32_t type = h.type & 0xff;
  Picture p;
  p.width = h.width & 0xffff;
  p.height = h.height & 0xffff;
  const std::uint8_t* palette = file.data() + sizeof h;
  const std::uint8_t* px = palette + iif_palette_bytes(type);
  auto get16 = [](const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); };
  auto entry = [&](unsigned index) {
    const bool wide = type == 3 || type == 4;
    const unsigned pos = wide ? iif_csm1_position(index) : index;
    if (type == 3 || type == 5) return Rgba{palette[4 * pos], palette[4 * pos + 1], palette[4 * pos + 2], palette[4 * pos + 3]};
    return from_5551(get16(palette + 2 * pos));
  };
  const std::size_t n = std::size_t{p.width} * p.height;
  for (std::size_t i = 0; i < n; ++i) {
    switch (type) {
      case 0: p.pixels.push_back({px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}); break;
      // Type 1 has no alpha and reads as 0, so the check below turns it into an opaque picture
      // without alpha.
      case 1: p.pixels.push_back({px[3 * i], px[3 * i + 1], px[3 * i + 2], 0}); break;
      case 2: p.pixels.push_back(from_5551(get16(px + 2 * i))); break;
      case 3:
      case 4: p.pixels.push_back(entry(px[i])); break;
      // Types 5 and 6: an even pixel is in the low nibble, as encode packs it.
      default: p.pixels.push_back(entry((px[i / 2] >> (4 * (i % 2))) & 0xf)); break;
    }
  }
  // A bytes all zero mean no alpha, the way encode stores such pictures, so they come back as 255
  // and a PNG without alpha is written.
  p.alpha = false;
  for (const Rgba& c : p.pixels) p.alpha |= c.a != 0;
  if (!p.alpha)
    for (Rgba& c : p.pixels) c.a = 255;
  return p;
}

}  // namespace iif_codec
