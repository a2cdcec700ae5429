// iifconv: converts between PNG and the IIF1 image format.
//
//   iifconv to-iif --type N [--square-pixels] IN.png OUT.iif
//   iifconv to-png IN.iif OUT.png
//
// The conversions are those of tools/iif_codec.h; to-png writes an RGB PNG
// when every A of the image is 0, else RGBA. --square-pixels halves the
// picture's height first (see halve_height). A PNG larger than the program
// draws is refused from its header, before its pixels are decoded. --help
// prints the usage and the types; errors are one line on stderr and status
// 1, a wrong command line status 2.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/iif_codec.h"
#include "tools/usage.h"

using namespace iif_codec;

namespace {

constexpr const char* kUsage =
    "usage: iifconv to-iif --type N [--square-pixels] IN.png OUT.iif\n"
    "       iifconv to-png IN.iif OUT.png\n"
    "Makes the IIF1 pictures corvane shows (--banner, --flash) from PNG files, and PNG\n"
    "files from IIF1 pictures, showing them as the GS will.\n"
    "types: 0 RGBA 8888, 1 RGB 888, 2 RGBA 5551 (colours stored directly),\n"
    "       3 8-bit index + 256 x RGBA 8888, 4 8-bit index + 256 x RGBA 5551,\n"
    "       5 4-bit index + 16 x RGBA 8888,  6 4-bit index + 16 x RGBA 5551\n"
    "The TV shows each row of a picture on two lines, so a picture drawn with square\n"
    "pixels looks twice as tall: --square-pixels averages its rows in pairs first,\n"
    "halving its height, so that it keeps its shape on the TV. Pictures may be at most\n"
    "1023x1023 (2046 rows before --square-pixels).\n"
    "Draw your own in any paint program that writes PNG (GIMP, Krita); the demo draws\n"
    "them opaque.\n";

}  // namespace

int main(int argc, char** argv) {
  if (asks_for_help(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  bool square_pixels = false;
  if (args.size() == 6 && args[0] == "to-iif" && args[3] == "--square-pixels") {
    square_pixels = true;
    args.erase(args.begin() + 3);
  }
  try {
    if (args.size() == 5 && args[0] == "to-iif" && args[1] == "--type") {
      const std::string& t = args[2];
      if (t.size() != 1 || t[0] < '0' || t[0] > '6') throw std::runtime_error("type " + t + " is not one of 0 to 6");
      // The size is checked from the header, before the pixels are decoded:
      // a huge picture would take minutes and gigabytes to decode.
      const std::vector<std::uint8_t> bytes = read_file(args[3]);
      const Size size = png_size(bytes, args[3]);
      const std::uint32_t rows = square_pixels ? (size.height + 1) / 2 : size.height;
      if (size.width == 0 || rows == 0 || size.width > kLargestPicture || rows > kLargestPicture)
        throw std::runtime_error(args[3] + " is " + sized(size.width, size.height) + " picture" +
                                 (square_pixels ? " (" + std::to_string(rows) + " rows once halved)" : "") +
                                 "; corvane draws pictures of 1 to 1023 pixels each way");
      Picture picture = read_png(bytes, args[3]);
      if (square_pixels) picture = halve_height(picture);
      write_file(args[4], encode(picture, static_cast<std::uint32_t>(t[0] - '0')));
      return 0;
    }
    if (args.size() == 3 && args[0] == "to-png") {
      write_png(args[2], decode(read_file(args[1]), args[1]));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "iifconv: %s\n", e.what());
    return 1;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
