// A small four-channel "M.K." module for the sound tests: one looped
// square-wave sample, and two patterns in which notes start on every
// eighth row, so the song is audible from its first sample and its
// position moves.
#pragma once
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> tiny_mod() {
  std::vector<std::uint8_t> m(20, 0);  // title
  const int sample_words = 16;
  for (int s = 0; s < 31; ++s) {
    std::uint8_t h[30] = {};
    if (s == 0) {
      h[23] = sample_words;  // length in words, big-endian
      h[25] = 64;            // volume
      h[29] = sample_words;  // repeat length: the whole sample loops
    } else {
      h[29] = 1;  // unused sample: the customary one-word repeat
    }
    m.insert(m.end(), h, h + 30);
  }
  m.push_back(2);    // song length
  m.push_back(127);  // restart byte
  std::uint8_t orders[128] = {0, 1};
  m.insert(m.end(), orders, orders + 128);
  m.insert(m.end(), {'M', '.', 'K', '.'});
  const int periods[] = {428, 381, 339, 320};  // C, D, E, F
  for (int pattern = 0; pattern < 2; ++pattern)
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < 4; ++ch) {
        int period = row % 8 == 0 && ch < 2 ? periods[(row / 8 + ch + pattern) % 4] : 0;
        std::uint8_t sample = period ? 1 : 0;
        m.insert(m.end(), {std::uint8_t((sample & 0xf0) | period >> 8), std::uint8_t(period & 0xff),
                           std::uint8_t((sample & 0x0f) << 4), 0});
      }
  for (int i = 0; i < 2 * sample_words; ++i) m.push_back(i < sample_words ? 0x60 : 0xa0);
  return m;
}
