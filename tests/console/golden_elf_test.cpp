// The golden table run on the console executable: the TV picture at the
// table's frames and the first 10 seconds of sound, PAL and NTSC, hashed as
// tests/golden/golden_test.cpp hashes the host build's, must equal the
// committed table tests/golden/frames.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "machine/console/ee_program.h"
#include "machine/console/ee_ram.h"
#include "machine/machine.h"
#include "machine/sinks/audio_sink.h"
#include "tests/console/elf_file.h"

namespace {

// Only these frames are hashed: Hashes::wants answers true for them alone, and the map keeps them
// in ascending order for the table.
constexpr std::uint64_t kFrames[] = {1, 88, 89, 90, 92, 361};
// 48000 × 2 × 10 = 960,000 int16 values; SoundHash stops mixing at this count, and the test
// asserts the run reached it.
constexpr std::size_t kSoundValues = 48000 * 2 * 10;
// The frame limit each run must stop on, long enough for every frame above and the full sound
// count.
constexpr std::uint64_t kFields = 600;

struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // 64-bit FNV-1a: xor the byte in, then multiply, wrapping modulo 2^64.
  void mix(std::uint8_t byte) { h = (h ^ byte) * 0x100000001b3ull; }
};

class SoundHash : public machine::AudioSink {
 public:
  void play(std::uint64_t, std::span<const std::int16_t> samples) override {
    for (std::int16_t v : samples) {
      if (values == kSoundValues) return;
      fnv.mix(static_cast<std::uint8_t>(v));
      // Low byte then high byte, so the hash is the same on any host byte order.
      fnv.mix(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
      ++values;
    }
  }
  Fnv fnv;
  std::size_t values = 0;
};

class Hashes : public machine::FrameSink {
 public:
  bool wants(std::uint64_t frame) const override {
    for (std::uint64_t f : kFrames)
      if (f == frame) return true;
    return false;
  }
  void show(std::uint64_t frame, const machine::TvPicture& p) override {
    Fnv f;
    // Width and height go in first as four little-endian bytes each, so equal bytes at different
    // sizes hash apart; each frame gets a fresh hash.
    for (int v : {p.width, p.height})
      for (int i = 0; i < 4; ++i) f.mix(static_cast<std::uint8_t>(v >> (8 * i)));
    for (std::uint8_t byte : p.rgb) f.mix(byte);
    hashes[frame] = f.h;
  }
  std::map<std::uint64_t, std::uint64_t> hashes;
};

std::string line(const char* region, const std::string& what, std::uint64_t hash) {
  char text[80];
  // For example pal, frame 89 gives "pal 89 " and the hash as 16 zero-padded hex digits.
  std::snprintf(text, sizeof text, "%s %s %016llx\n", region, what.c_str(), static_cast<unsigned long long>(hash));
  return text;
}

TEST(ConsoleGolden, TheExecutableShowsAndPlaysTheGoldenTable) {
  SKIP_WITHOUT_ELF();
  bool ok = false;
  const console_test::ElfFile elf = console_test::read_elf(ok);
  ASSERT_TRUE(ok);
  std::string table;
  for (machine::Region region : {machine::Region::pal, machine::Region::ntsc}) {
    // Fresh RAM and a fresh ELF load for each region, so the NTSC run starts from the image, not
    // from what PAL left.
    machine::EeRam ram;
    machine::load_elf(elf.bytes, elf.image, ram);
    Hashes hashes;
    SoundHash sound;
    machine::Machine m({.region = region, .frame_limit = kFields, .ee_memory = &ram});
    machine::EeProgram program(m, ram, elf.image);
    m.add_sink(&hashes);
    m.add_audio_sink(&sound);
    const machine::RunResult r = program.boot();
    ASSERT_EQ(r.kind, machine::StopKind::frame_limit) << r.message;
    const char* name = region == machine::Region::pal ? "pal" : "ntsc";
    // Lines go PAL first, then NTSC, each region's frames ascending and its sound line last;
    // frames.txt must match byte for byte.
    for (auto [frame, hash] : hashes.hashes) table += line(name, std::to_string(frame), hash);
    ASSERT_EQ(sound.values, kSoundValues);
    table += line(name, "sound-10s", sound.fnv.h);
  }
  std::ifstream in(CORVANE_GOLDEN_DIR "/frames.txt");
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(table, expected.str()) << "the console executable's frames or sound differ from the host build's table";
}

}  // namespace
