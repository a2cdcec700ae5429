// The hashes of the golden table (tests/golden/frames.txt), which the test
// suite and the web page both give: FNV-1a, one byte at a time, of a TV
// picture (its width and height as four little-endian bytes each, then its
// RGB bytes) and of the first 10 s of a run's sound (each 16-bit sample as
// two little-endian bytes).
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>

#include "machine/ports/tv_picture.h"
#include "machine/sinks/audio_sink.h"
#include "machine/sinks/frame_sink.h"

namespace machine {

struct Fnv1a {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void mix(std::uint8_t byte) { h = (h ^ byte) * 0x100000001b3ull; }
};

inline std::uint64_t picture_hash(const TvPicture& p) {
  Fnv1a f;
  for (int v : {p.width, p.height})
    for (int i = 0; i < 4; ++i) f.mix(static_cast<std::uint8_t>(v >> (8 * i)));
  for (std::uint8_t byte : p.rgb) f.mix(byte);
  return f.h;
}

// The first 10 s of 48 kHz stereo, fed in as the fields come.
class SoundHash {
 public:
  static constexpr std::size_t kValues = 48000 * 2 * 10;

  void add(std::span<const std::int16_t> samples) {
    for (std::int16_t v : samples) {
      if (values_ == kValues) return;
      fnv_.mix(static_cast<std::uint8_t>(v));
      fnv_.mix(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
      ++values_;
    }
  }
  bool complete() const { return values_ == kValues; }
  std::size_t values() const { return values_; }
  std::uint64_t value() const { return fnv_.h; }

 private:
  Fnv1a fnv_;
  std::size_t values_ = 0;
};

// As the table writes a hash: 16 hex digits.
inline std::string hash_text(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// One run's lines of the golden table, as sinks of the run: the pictures of
// the table's frames and the first 10 s of sound, written as
// "pal 89 0123456789abcdef" and "pal sound-10s ..." lines.
class GoldenRun : public FrameSink, public AudioSink {
 public:
  static constexpr std::uint64_t kFrames[] = {1, 88, 89, 90, 92, 361};
  static constexpr std::uint64_t kFields = 600;  // at least 10 s of sound on NTSC too

  bool wants(std::uint64_t frame) const override {
    for (std::uint64_t f : kFrames)
      if (f == frame) return true;
    return false;
  }
  void show(std::uint64_t frame, const TvPicture& picture) override { pictures_[frame] = picture_hash(picture); }
  void play(std::uint64_t, std::span<const std::int16_t> samples) override { sound_.add(samples); }

  bool sound_complete() const { return sound_.complete(); }
  std::string table(const char* region) const {
    std::string lines;
    for (auto [frame, hash] : pictures_)
      lines += std::string(region) + " " + std::to_string(frame) + " " + hash_text(hash) + "\n";
    return lines + region + " sound-10s " + hash_text(sound_.value()) + "\n";
  }

 private:
  std::map<std::uint64_t, std::uint64_t> pictures_;
  SoundHash sound_;
};

}  // namespace machine
