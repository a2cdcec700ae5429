// The pixels of the PNG file the page is about to use, as the browser
// decoded them (RGBA, 8 bits a channel, not premultiplied). Empty when the
// browser could not decode the file.
#pragma once
#include <cstdint>
#include <vector>

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

DecodedPng& decoded_png();
