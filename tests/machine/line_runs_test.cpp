// The compact form in which transfers travel to the GS thread: it gives
// back every byte, and a GS fed from it draws what it draws from the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/gs/gs.h"
#include "machine/gs/line_runs.h"
#include "machine/machine.h"
#include "tests/machine/gif_stream.h"

namespace {

using gs_machine_test::kRed;
using gs_machine_test::Stream;
using gs_machine_test::xy_px;

// Line packets as the program sends them: 8 words, the NOP's word left as
// whatever the buffer held.
struct Line {
  int x0, y0, x1, y1;
  std::uint64_t colour = kRed, z = 0, nop_word = 0;
  bool eop = true;
  std::uint64_t prim = GS_PRIM_LINE;
};

// The tag word is kLineTag with the EOP bit added only when `eop` is set, so a stream can put
// unterminated packets next to terminated ones.
std::uint64_t line_runs_tag(bool eop) { return machine::line_runs::kLineTag | (eop ? gs_field_mask(GIF_EOP) : 0); }

void add_line(Stream& s, const Line& l) {
  // Eight 64-bit words, or four quadwords, per line: tag, register list, PRIM, colour, first
  // vertex, colour again, second vertex, then the NOP's word, which is written as given.
  s.w.insert(s.w.end(), {line_runs_tag(l.eop), machine::line_runs::kLineRegs, l.prim, l.colour,
                         xy_px(l.x0, l.y0, l.z), l.colour, xy_px(l.x1, l.y1, l.z), l.nop_word});
}

Stream lines(int n, Line l) {
  Stream s;
  for (int i = 0; i < n; ++i) add_line(s, {.x0 = l.x0 + i % 50, .y0 = l.y0 + i / 50, .x1 = l.x1 + i % 50,
                                           .y1 = l.y1 + i / 50, .colour = l.colour, .z = l.z,
                                           .nop_word = l.nop_word, .eop = l.eop, .prim = l.prim});
  return s;
}

// Lines whose NOP words differ from one to the next, as where a program
// leaves them as its buffer held them.
Stream differing_nops(Stream s) {
  // Index 7 of each eight-word packet is the NOP's word, so stepping by 8 from 7 changes that word
  // on every line and no other word.
  for (std::size_t k = 7; k < s.w.size(); k += 8) s.w[k] = 0x5eed0000 + k * 0x9e3779b97f4a7c15;
  return s;
}

// Takes what a packed form hands over: the bytes, and the runs' lengths.
class Collect : public machine::GifPath {
 public:
  // `count` is in quadwords, so 16 bytes are kept per quadword.
  void gif_transfer(const std::uint8_t* q, std::size_t count) override { bytes.insert(bytes.end(), q, q + count * 16); }
  // Keeps each run's line count for the test to compare, then hands the run to the base class; the
  // test below still expects every byte of the stream, runs included, to arrive through
  // gif_transfer.
  void gif_line_run(const machine::line_runs::Run& run) override {
    runs.push_back(run.lines);
    GifPath::gif_line_run(run);
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> runs;
};

void feed_packed(machine::GifPath& path, const Stream& s) {
  // The buffer is sized by packed_bound for the stream's quadword count, then cut to the word
  // count pack returns.
  std::vector<std::uint64_t> packed(machine::line_runs::packed_bound(s.qwords()));
  packed.resize(machine::line_runs::pack(s.bytes(), s.qwords(), packed.data()));
  // Unpacking calls back once per plain stretch of quadwords and once per run of lines, and each
  // goes to the path's matching method.
  machine::line_runs::unpack(
      packed.data(), packed.size(), [&](const std::uint8_t* q, std::size_t n) { path.gif_transfer(q, n); },
      [&](const machine::line_runs::Run& run) { path.gif_line_run(run); });
}

TEST(LineRuns, PackedStreamsGiveBackEveryByte) {
  Stream random_words;
  std::uint64_t seed = 7;
  // A fixed seed makes the 2000 words the same on every run of the test.
  for (int i = 0; i < 2000; ++i) random_words.w.push_back(seed = seed * 6364136223846793005 + 1442695040888963407);
  struct Case {
    const char* name;
    Stream stream;
    std::vector<std::size_t> runs;
  } cases[] = {
      {"lines after a sprite", Stream(gs_machine_test::sprite(kRed, 0, 0, 8, 8)).append(lines(20, {1, 1, 4, 3})),
       {20}},
      {"a colour change starts a new run",
       Stream(lines(10, {1, 1, 4, 3})).append(lines(9, {.x0 = 1, .y0 = 1, .x1 = 4, .y1 = 3, .colour = 0x80ff0000})),
       {10, 9}},
      {"z and EOP each start a new run, the NOP's word does not",
       Stream(lines(8, {1, 1, 4, 3}))
           .append(lines(8, {.x0 = 1, .y0 = 1, .x1 = 4, .y1 = 3, .z = 5}))
           .append(lines(8, {.x0 = 1, .y0 = 1, .x1 = 4, .y1 = 3, .eop = false}))
           .append(lines(8, {.x0 = 1, .y0 = 1, .x1 = 4, .y1 = 3, .nop_word = 0xdead, .eop = false})),
       {8, 8, 16}},
      {"NOP words that differ on every line", differing_nops(lines(40, {1, 1, 4, 3})), {40}},
      {"a long run cut", lines(1100, {1, 1, 4, 3}), {512, 512, 76}},
      {"runs shorter than the least travel as they are", lines(7, {1, 1, 4, 3}), {}},
      {"a run one quadword into the transfer",
       Stream{{1, 2}}.append(lines(12, {1, 1, 4, 3})), {12}},
      {"a transfer that ends inside a line packet",
       [] {
         // Ten whole lines of four quadwords each; dropping four words cuts the last packet in
         // half, so only nine lines can form a run.
         Stream s = lines(10, {1, 1, 4, 3});
         s.w.resize(s.w.size() - 4);
         return s;
       }(),
       {9}},
      {"words that are no packets", random_words, {}},
  };
  // In every case the packed form must rebuild the stream byte for byte, whatever runs it finds;
  // 1100 lines, for instance, come back as runs of 512, 512 and 76.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collect collect;
    feed_packed(collect, c.stream);
    EXPECT_EQ(collect.runs, c.runs);
    // The size is checked before memcmp so that a short result cannot be read past its end.
    ASSERT_EQ(collect.bytes.size(), c.stream.qwords() * 16);
    EXPECT_EQ(std::memcmp(collect.bytes.data(), c.stream.bytes(), collect.bytes.size()), 0);
  }
}

// What a GS holds after a stream.
struct Drawn {
  std::vector<std::uint8_t> memory;
  std::uint64_t prim, rgbaq, xyz2;
  std::vector<machine::GsRegWrite> log;
};

Drawn draw(const Stream& s, bool packed, bool logging) {
  machine::Machine m({.gs_thread = false});
  machine::Gs& gs = m.gs();
  // Sets frame 1 and an offset of kOfx and kOfy in sixteenths, and a scissor whose maxima are 63
  // in x and y, so the same 64 by 64 area is drawn in both runs.
  const Stream setup = Stream().ad({{GS_FRAME_1, 1ull << 16},
                                    {GS_XYOFFSET_1, std::uint64_t(gs_machine_test::kOfx * 16) |
                                                        std::uint64_t(gs_machine_test::kOfy * 16) << 32},
                                    {GS_SCISSOR_1, 63ull << 16 | 63ull << 48}});
  const machine::RunResult r = m.run([&] {
    gs.gif_transfer(setup.bytes(), setup.qwords());
    // Logging is switched on only after the setup, so the log holds the stream's writes and not
    // the setup's.
    gs.log_registers(logging);
    if (packed)
      feed_packed(gs, s);
    else
      gs.gif_transfer(s.bytes(), s.qwords());
  });
  EXPECT_EQ(r.kind, machine::StopKind::returned) << r.message;
  // The whole local memory and the last PRIM, RGBAQ and XYZ2 are kept, so a packed run must leave
  // the registers as the byte path does, not only the pixels.
  return {{gs.local_memory(), gs.local_memory() + machine::Gs::kLocalMemory},
          gs.general_register(GS_PRIM),
          gs.general_register(GS_RGBAQ),
          gs.general_register(GS_XYZ2),
          gs.register_log()};
}

// Runs drawn straight from their compact form where the GIF expects a
// GIFtag and the lines take the fast path, and through the GIF elsewhere:
// inside an image's data, blended, or with every register write logged.
TEST(LineRuns, GsDrawsFromThePackedFormWhatItDrawsFromTheBytes) {
  // Sixteen line packets fill the 64 quadwords passed to the tag, so the GS takes them as image
  // data and not as lines.
  const Stream image_of_lines = Stream()
                                    .ad({{GS_BITBLTBUF, 64ull << 32 | 1ull << 48},
                                         {GS_TRXPOS, 0},
                                         {GS_TRXREG, 16 | 16ull << 32},
                                         {GS_TRXDIR, 0}})
                                    .tag(64, 2, 1, 0)
                                    .append(differing_nops(lines(16, {2, 2, 9, 5})));
  struct Case {
    const char* name;
    Stream stream;
    bool logging;
  } cases[] = {
      {"lines where a GIFtag is due",
       Stream(gs_machine_test::sprite(0x80102030, 0, 0, 8, 8)).append(lines(60, {1, 1, 4, 3})), false},
      {"line packets as an image's data", Stream(image_of_lines).append(lines(20, {3, 1, 3, 9})), false},
      {"blended lines",
       lines(30, {.x0 = 1, .y0 = 1, .x1 = 6, .y1 = 2, .colour = 0x40ff8000, .prim = GS_PRIM_LINE | GS_PRIM_ABE}), false},
      {"lines with the register log on", lines(30, {1, 1, 4, 3}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn bytes = draw(c.stream, false, c.logging), packed = draw(c.stream, true, c.logging);
    // Guards against a vacuous match: the byte path must have written some non-zero byte.
    EXPECT_NE(std::count(bytes.memory.begin(), bytes.memory.end(), 0), std::ssize(bytes.memory)) << "nothing drawn";
    EXPECT_TRUE(bytes.memory == packed.memory);
    EXPECT_EQ(packed.prim, bytes.prim);
    EXPECT_EQ(packed.rgbaq, bytes.rgbaq);
    EXPECT_EQ(packed.xyz2, bytes.xyz2);
    EXPECT_EQ(packed.log, bytes.log);
    if (c.logging) {
      // Keeps the log comparison from passing when both logs are empty.
      EXPECT_FALSE(bytes.log.empty());
    }
  }
}

}  // namespace
