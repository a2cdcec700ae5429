#include "machine/gs/line_runs.h"

#include <cstring>

namespace machine::line_runs {

namespace {

constexpr std::uint64_t kLowHalf = 0xffffffff;

// Words 4 and 6 keep their high halves (the vertices' z) in the run.
constexpr std::uint64_t kShared[8] = {~0ull, ~0ull, ~0ull, ~0ull, ~kLowHalf, ~0ull, ~kLowHalf, ~0ull};

bool same_run(const std::uint64_t* w, const std::uint64_t* first) {
  std::uint64_t differ = 0;
  for (int i = 0; i < 8; ++i) differ |= (w[i] ^ first[i]) & kShared[i];
  return differ == 0;
}

void append_raw(const std::uint8_t* q, std::size_t count, std::vector<std::uint64_t>& out) {
  if (count == 0) return;
  const std::size_t at = out.size();
  out.resize(at + 1 + 2 * count);
  out[at] = count << 1;
  std::memcpy(&out[at + 1], q, count * 16);
}

}  // namespace

void pack(const std::uint8_t* q, std::size_t count, std::vector<std::uint64_t>& out) {
  std::size_t raw_from = 0, i = 0;
  std::uint64_t first[8], w[8];
  while (i + 4 * kMinLines <= count) {
    std::memcpy(first, q + i * 16, sizeof first);
    if (!line_packet(first)) {
      ++i;
      continue;
    }
    std::size_t lines = 1;
    while (i + 4 * (lines + 1) <= count) {
      std::memcpy(w, q + (i + 4 * lines) * 16, sizeof w);
      if (!same_run(w, first)) break;
      ++lines;
    }
    if (lines < kMinLines) {
      i += 4 * lines;  // these lines travel as they are
      continue;
    }
    append_raw(q + raw_from * 16, i - raw_from, out);
    const std::size_t at = out.size();
    out.resize(at + 9 + lines);
    out[at] = lines << 1 | 1;
    for (int k = 0; k < 8; ++k) out[at + 1 + k] = first[k] & kShared[k];
    std::uint64_t* ends = &out[at + 9];
    const std::uint8_t* p = q + i * 16;
    for (std::size_t l = 0; l < lines; ++l, p += 64) {
      std::uint32_t a, b;
      std::memcpy(&a, p + 32, 4);
      std::memcpy(&b, p + 48, 4);
      ends[l] = a | std::uint64_t{b} << 32;
    }
    i += 4 * lines;
    raw_from = i;
  }
  append_raw(q + raw_from * 16, count - raw_from, out);
}

void rebuild(const Run& run, std::size_t first, std::size_t n, std::uint64_t* out) {
  for (std::size_t l = first; l < first + n; ++l, out += 8) {
    std::memcpy(out, run.words, 64);
    out[4] |= run.ends[l] & kLowHalf;
    out[6] |= run.ends[l] >> 32;
  }
}

}  // namespace machine::line_runs
