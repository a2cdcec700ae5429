// Banner and flash pictures for --banner and --flash: IIF1 files, or PNG
// files converted on the way in, checked against what the program can show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

// A PNG file becomes an IIF1 image of type 0 (RGBA 8888, the A bytes 0:
// the demo draws its pictures without their alpha); other bytes stay as
// they are. A PNG larger than the program draws is refused from its header,
// before its pixels are decoded. Returns an error message or "".
std::string png_to_iif(std::vector<std::uint8_t>& bytes);
// The same for a PNG picture drawn with square pixels: its rows are
// averaged in pairs first, as iifconv to-iif --square-pixels does, so that
// it keeps its shape on the TV, which shows each row on two lines.
std::string square_png_to_iif(std::vector<std::uint8_t>& bytes);

// How a banner too tall for the field, drawn with square pixels, can be
// halved; the page words it for its own control.
inline constexpr const char* kSquarePixelsHint = "iifconv to-iif --square-pixels halves its height";

// Why the program cannot show the bytes as its banner (drawn at its own
// size from the top of the region's field) or as its flash picture
// (stretched over the screen), or "". Both pictures must fit in GS memory
// beside the frame and depth buffers, so each is checked together with the
// other slot's present bytes.
using ImageRejection = std::string (*)(const std::vector<std::uint8_t>&);
ImageRejection banner_rejection(machine::Region region);
std::string flash_rejection(const std::vector<std::uint8_t>& bytes);
