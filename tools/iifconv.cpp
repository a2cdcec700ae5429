// iifconv: converts between PNG and the IIF1 image format.
//
//   iifconv to-iif --type N IN.png OUT.iif
//   iifconv to-png IN.iif OUT.png
//
// The conversions are those of tools/iif_codec.h; to-png writes an RGB PNG
// when every A of the image is 0, else RGBA. --help prints the usage and
// the types; errors are one line on stderr and status 1, a wrong command
// line status 2.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/iif_codec.h"
#include "tools/usage.h"

using namespace iif_codec;

namespace {

constexpr const char* kUsage =
    "usage: iifconv to-iif --type N IN.png OUT.iif\n"
    "       iifconv to-png IN.iif OUT.png\n"
    "types: 0 RGBA 8888, 1 RGB 888, 2 RGBA 5551 (colours stored directly),\n"
    "       3 8-bit index + 256 x RGBA 8888, 4 8-bit index + 256 x RGBA 5551,\n"
    "       5 4-bit index + 16 x RGBA 8888,  6 4-bit index + 16 x RGBA 5551\n";

}  // namespace

int main(int argc, char** argv) {
  if (asks_for_help(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 5 && args[0] == "to-iif" && args[1] == "--type") {
      const std::string& t = args[2];
      if (t.size() != 1 || t[0] < '0' || t[0] > '6') throw std::runtime_error("type " + t + " is not one of 0 to 6");
      // The size is checked from the header, before the pixels are decoded.
      const std::vector<std::uint8_t> bytes = read_file(args[3]);
      const Size size = png_size(bytes, args[3]);
      if (size.width == 0 || size.height == 0 || size.width > 0xffff || size.height > 0xffff)
        throw std::runtime_error(args[3] + " is " + std::to_string(size.width) + " x " +
                                 std::to_string(size.height) + " pixels; IIF1 holds 1 to 65535 in each direction");
      write_file(args[4], encode(read_png(bytes, args[3]), static_cast<std::uint32_t>(t[0] - '0')));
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
