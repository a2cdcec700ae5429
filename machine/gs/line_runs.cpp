#include "machine/gs/line_runs.h"

#include <cstring>

namespace machine::line_runs {

namespace {

constexpr std::uint64_t kLowHalf = 0xffffffff;

// The bits lines of a run share: words 4 and 6 keep their high halves
// (the vertices' z), word 7 (the NOP's) nothing.
constexpr std::uint64_t kShared[8] = {~0ull, ~0ull, ~0ull, ~0ull, ~kLowHalf, ~0ull, ~kLowHalf, 0};

std::uint64_t* put_raw(const std::uint8_t* q, std::size_t count, std::uint64_t* out) {
  if (count == 0) return out;
  *out++ = count << 1;
  std::memcpy(out, q, count * 16);
  return out + 2 * count;
}

}  // namespace

std::size_t pack(const std::uint8_t* q, std::size_t count, std::uint64_t* const out) {
  std::uint64_t* at = out;
  std::size_t raw_from = 0, i = 0;
  while (i + 4 * kMinLines <= count) {
    std::uint64_t first[8];
    std::memcpy(first, q + i * 16, sizeof first);
    if (!line_packet(first)) {
      ++i;
      continue;
    }
    // The quadwords before the run, then the run, kept only when it is long
    // enough: its lines' ends and NOP words are taken while they are compared.
    std::uint64_t* const run = put_raw(q + raw_from * 16, i - raw_from, at);
    for (int k = 0; k < 8; ++k) run[1 + k] = first[k] & kShared[k];
    std::uint64_t* const ends = run + 9;
    std::uint64_t nops[kMaxLines];
    std::size_t lines = 0;
    for (const std::uint8_t* p = q + i * 16; lines < kMaxLines && i + 4 * (lines + 1) <= count; ++lines, p += 64) {
      std::uint64_t w[8];
      std::memcpy(w, p, sizeof w);
      std::uint64_t differ = 0;
      for (int k = 0; k < 8; ++k) differ |= (w[k] ^ first[k]) & kShared[k];
      if (differ) break;
      ends[lines] = (w[4] & kLowHalf) | w[6] << 32;
      nops[lines] = w[7];  // copied, never compared: it may be bytes never written
    }
    i += 4 * lines;
    if (lines < kMinLines) continue;  // these lines travel as they are
    run[0] = lines << 1 | 1;
    std::memcpy(ends + lines, nops, lines * 8);
    at = ends + 2 * lines;
    raw_from = i;
  }
  return put_raw(q + raw_from * 16, count - raw_from, at) - out;
}

void rebuild(const Run& run, std::size_t first, std::size_t n, std::uint64_t* out) {
  for (std::size_t l = first; l < first + n; ++l, out += 8) {
    std::memcpy(out, run.words, 64);
    out[4] |= run.ends[l] & kLowHalf;
    out[6] |= run.ends[l] >> 32;
    out[7] = run.nops[l];
  }
}

}  // namespace machine::line_runs
