// Checks arbitrary bytes as an IIF1 image. The check must read nothing
// beyond the bytes it is given, and an image it accepts must hold every
// palette and pixel byte its header promises.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "texture/iif_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> copy(data, data + size);  // exactly size bytes: overreads show
  IifHeader h;
  if (iif_check(copy.data(), copy.size(), &h) != IifProblem::none) return 0;
  const std::uint64_t end = sizeof h + iif_palette_bytes(h.type) + iif_pixel_data_bytes(h.width, h.height, h.type);
  if (end > size || (h.width & 0xffff) == 0 || (h.height & 0xffff) == 0 || (h.type & 0xff) > 6) __builtin_trap();
  volatile std::uint8_t last = copy[end - 1];
  (void)last;
  return 0;
}
