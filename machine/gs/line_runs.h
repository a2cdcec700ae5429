// The form in which the quadwords of a DMA transfer travel to the GS
// thread. Most of a frame is line packets of four quadwords (a REGLIST
// GIFtag with NLOOP 1 and PRIM, RGBAQ, XYZ2, RGBAQ, XYZ2, NOP) that differ
// only in the x and y of their two vertices and in the NOP's word, which
// the GIF skips and a program need not write. A run of them keeps the
// packet's other words once and, a line, those 8 bytes and the NOP's word
// apart from them: the GS drawing the run reads an eighth of the bytes
// that it would otherwise read from the other core. Every other quadword
// is kept as it is.
//
// Lines join a run by all their bytes but the NOP's word, which is never
// compared, so runs split the same whatever the program's buffers held. The form is
// lossless: rebuild() gives back the bytes of a run exactly, NOP words
// included, so a GS that meets a run where it does not expect a GIFtag
// (inside another packet's data) takes the same bytes as from EE memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/gs_registers.h"

namespace machine::line_runs {

// Shorter runs travel as they are.
constexpr std::size_t kMinLines = 8;
// Longer ones are cut, so that pack() can hold a run's NOP words aside
// until its ends are written.
constexpr std::size_t kMaxLines = 512;
// A line packet's GIFtag with EOP cleared, and its register descriptors
// (the low 24 bits of its second word).
constexpr std::uint64_t kLineTag = gif_tag(1, GIF_FLG_REGLIST, 6) & ~gs_field_mask(GIF_EOP);
constexpr std::uint64_t kLineRegs =
    GIF_REG_NOP << 20 | GS_XYZ2 << 16 | GS_RGBAQ << 12 | GS_XYZ2 << 8 | GS_RGBAQ << 4 | GS_PRIM;

inline bool line_packet(const std::uint64_t* words) {
  return (words[0] & ~gs_field_mask(GIF_EOP)) == kLineTag && (words[1] & 0xffffff) == kLineRegs;
}

struct Run {
  // The packet's eight words, with the low halves of words 4 and 6 (the
  // vertices' x and y) and word 7 (the NOP's) zero.
  const std::uint64_t* words;
  // Per line: the first vertex's x and y, and the second's in the high half.
  const std::uint64_t* ends;
  // Per line: the NOP's word, wanted only to give back the packet's bytes.
  const std::uint64_t* nops;
  std::size_t lines;
};

// The most words the form of count quadwords takes.
constexpr std::size_t packed_bound(std::size_t count) { return 2 * count + 2; }
// Writes the form of count quadwords to out, which has room for
// packed_bound(count) words; returns the words written.
std::size_t pack(const std::uint8_t* qwords, std::size_t count, std::uint64_t* out);

// The packets of lines [first, first + n) of a run, 8 words each.
void rebuild(const Run& run, std::size_t first, std::size_t n, std::uint64_t* out);

// Hands the pieces of a packed form over in order: raw(bytes, quadwords)
// for quadwords kept as they are, run(Run) for runs.
template <typename Raw, typename RunOf>
void unpack(const std::uint64_t* packed, std::size_t words, Raw&& raw, RunOf&& run) {
  for (std::size_t at = 0; at < words;) {
    const std::uint64_t head = packed[at++];
    const auto n = static_cast<std::size_t>(head >> 1);
    if (head & 1) {
      run(Run{&packed[at], &packed[at + 8], &packed[at + 8 + n], n});
      at += 8 + 2 * n;
    } else {
      raw(reinterpret_cast<const std::uint8_t*>(&packed[at]), n);
      at += 2 * n;
    }
  }
}

}  // namespace machine::line_runs
