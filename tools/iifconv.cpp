// iifconv: converts between PNG and the IIF1 image format.
//
//   iifconv to-iif --type N IN.png OUT.iif
//   iifconv to-png IN.iif OUT.png
//
// The conversions are those of tools/iif_codec.h; to-png writes an RGB PNG
// when every A of the image is 0, else RGBA. Errors are one line on stderr
// and status 1.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/iif_codec.h"

using namespace iif_codec;

namespace {

int usage() {
  std::fprintf(stderr, "usage: iifconv to-iif --type N IN.png OUT.iif | iifconv to-png IN.iif OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 5 && args[0] == "to-iif" && args[1] == "--type") {
      const std::string& t = args[2];
      if (t.size() != 1 || t[0] < '0' || t[0] > '6') throw std::runtime_error("type " + t + " is not one of 0 to 6");
      const Picture p = read_png(args[3]);
      if (p.width == 0 || p.height == 0 || p.width > 0xffff || p.height > 0xffff)
        throw std::runtime_error(args[3] + " is " + std::to_string(p.width) + " x " + std::to_string(p.height) +
             " pixels; IIF1 holds 1 to 65535 in each direction");
      write_file(args[4], encode(p, static_cast<std::uint32_t>(t[0] - '0')));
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
  return usage();
}
