// The per-row work of the display read-out on a row of 640 colours: mixing
// the two circuits at a fixed alpha and storing RGB bytes. Each comes as
// the plain form, for any host, and a wide form for hosts with AVX2 (twice
// the lanes, byte shuffles), chosen once at run time; they give the same
// bytes.
#pragma once
#include <cstdint>

namespace machine::display_rows {

constexpr int kColumns = 640;

// out = (a * k + b * (255 - k) + 127) / 255 per byte.
void mix_fixed_plain(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t k, std::uint32_t* out);
void mix_fixed_wide(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t k, std::uint32_t* out);
// The low three bytes of each colour, 3 * kColumns bytes.
void store_rgb_plain(const std::uint32_t* row, std::uint8_t* out);
void store_rgb_wide(const std::uint32_t* row, std::uint8_t* out);

// Whether the host runs the wide forms.
bool wide_available();

}  // namespace machine::display_rows
