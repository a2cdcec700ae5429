// The machine's sound: the MOD player's output and the number of samples
// that every field carries to the audio sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/machine/run_to_end.h"
#include "machine/iop/mod_player.h"
#include "machine/iop/sound_out.h"
#include "machine/machine.h"
#include "tests/machine/tiny_mod.h"

namespace {

using machine::Machine;
using machine::ModPlayer;

// Keeps what it hears, field by field.
struct Recorder : machine::AudioSink {
  // One entry per play call: the vblank number it came with, then its frame count (two samples per
  // frame, hence the halving below), while samples keeps every sample handed over, in order.
  std::vector<std::uint64_t> fields;
  std::vector<int> frames;
  std::vector<std::int16_t> samples;
  void play(std::uint64_t vblank, std::span<const std::int16_t> s) override {
    fields.push_back(vblank);
    frames.push_back(static_cast<int>(s.size() / 2));
    samples.insert(samples.end(), s.begin(), s.end());
  }
};

// Fills the buffer with 12345 before rendering, so a silent() result proves render wrote zeros
// over every sample; a buffer it left untouched would read as loud. 480 frames are 960 samples.
std::vector<std::int16_t> render(ModPlayer& p, int frames) {
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames), 12345);
  p.render(out);
  return out;
}

bool silent(const std::vector<std::int16_t>& s) {
  return std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; });
}

// The first `frames` stereo frames, 2 * frames samples; s must hold at least that many.
std::vector<std::int16_t> first(const std::vector<std::int16_t>& s, std::size_t frames) {
  return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(2 * frames)};
}

// Uses EXPECT rather than ASSERT because it returns a value: a failed load is reported and the
// test goes on with a silent player.
ModPlayer& playing(ModPlayer& p) {
  EXPECT_TRUE(p.load(tiny_mod())) << p.error();
  p.play();
  return p;
}

TEST(ModPlayer, PlaysOnlyWhileStartedAndRestartsFromTheTopAfterStop) {
  ModPlayer p;
  EXPECT_TRUE(silent(render(p, 480))) << "nothing loaded";
  ASSERT_TRUE(p.load(tiny_mod())) << p.error();
  EXPECT_TRUE(silent(render(p, 480))) << "loaded but not started";
  p.play();
  // 48000 frames are one second of sound at 48 kHz.
  std::vector<std::int16_t> opening = render(p, 48000);
  EXPECT_FALSE(silent(first(opening, 480))) << "the first note sounds at once";
  // A pattern has 64 rows, so order * 64 + row is one number for the position: order 1, row 3
  // reads 67.
  EXPECT_GT(p.order() * 64 + p.row(), 0) << "the position moves";
  p.stop();
  EXPECT_EQ(p.order(), 0);
  EXPECT_EQ(p.row(), 0);
  EXPECT_TRUE(silent(render(p, 480))) << "stopped";
  p.play();
  // Equality with the first second shows stop resets everything the output depends on, not only
  // order and row.
  EXPECT_EQ(render(p, 48000), opening) << "a stopped song starts over exactly as it began";
}

TEST(ModPlayer, PauseHoldsThePosition) {
  ModPlayer straight, paused;
  // Two players started alike render alike, so `straight` shows where `paused` must go on after
  // the pause.
  playing(straight);
  playing(paused);
  std::vector<std::int16_t> a = render(straight, 9000);
  std::vector<std::int16_t> b = render(paused, 9000);
  EXPECT_EQ(a, b);
  int order = paused.order(), row = paused.row();
  paused.set_paused(true);
  EXPECT_FALSE(paused.playing());
  EXPECT_TRUE(silent(render(paused, 48000)));
  EXPECT_EQ(paused.order(), order);
  EXPECT_EQ(paused.row(), row);
  paused.set_paused(false);
  EXPECT_EQ(render(paused, 9000), render(straight, 9000)) << "the song goes on where it was paused";
}

TEST(ModPlayer, VolumeScalesTheOutput) {
  ModPlayer full, part;
  playing(full);
  playing(part);
  std::vector<std::int16_t> loud = render(full, 4800);
  struct Case {
    int volume, expected;  // out of 256
  };
  // The output is each full-volume sample times expected / 256, in integer division: 1000 at
  // volume 64 becomes 250. Out-of-range volumes are clamped, -5 to 0 and 999 to 256.
  for (Case c : {Case{0, 0}, Case{64, 64}, Case{256, 256}, Case{-5, 0}, Case{999, 256}}) {
    // Stop, then play, restarts from the top, so every case renders the same opening as `loud`.
    part.stop();
    part.play();
    part.set_volume(c.volume);
    std::vector<std::int16_t> s = render(part, 4800);
    ASSERT_EQ(s.size(), loud.size());
    for (std::size_t i = 0; i < s.size(); ++i)
      ASSERT_EQ(s[i], loud[i] * c.expected / 256) << "volume " << c.volume << " sample " << i;
  }
}

TEST(ModPlayer, RefusesWhatIsNotAProtrackerModule) {
  std::vector<std::uint8_t> text(2000, 'x');
  // 400 bytes that begin with the 17 characters of the XM id; the copy leaves out the string's
  // terminating nul.
  std::vector<std::uint8_t> xm(400, 0);
  const char xm_id[] = "Extended Module: ";
  std::copy(xm_id, xm_id + 17, xm.begin());
  for (const auto& bytes : {std::vector<std::uint8_t>{}, text, xm}) {
    ModPlayer p;
    EXPECT_FALSE(p.load(bytes)) << bytes.size() << " bytes";
    EXPECT_FALSE(p.loaded());
    EXPECT_FALSE(p.error().empty());
    p.play();
    EXPECT_TRUE(silent(render(p, 960)));
  }
  ModPlayer p;
  ASSERT_TRUE(p.load(tiny_mod()));
  p.play();
  // The old song stops sounding too: a refused load leaves nothing loaded.
  EXPECT_FALSE(p.load(text)) << "a refused song replaces the old one";
  EXPECT_TRUE(silent(render(p, 960)));
}

TEST(ModPlayer, TwoRendersAreIdentical) {
  ModPlayer a, b;
  playing(a);
  playing(b);
  std::vector<std::int16_t> x = render(a, 5 * 48000), y = render(b, 5 * 48000);
  EXPECT_EQ(x, y);
  EXPECT_FALSE(silent(x));
}

// Fields of simulated time and the samples they carry, through the machine.
struct Rate {
  const char* name;
  machine::Region region;
  int fields;
  std::uint64_t total;  // 48000 samples a second over those fields
  int smallest, largest;
};

TEST(SoundOut, EachFieldCarriesItsShareOf48kHz) {
  // PAL fields carry 48000 / 50 = 960 frames each. An NTSC field lasts 1001/60 ms, which is 800.8
  // frames, so fields carry 800 or 801 and five of them carry 4004.
  for (Rate r : {Rate{"PAL, 60 s", machine::Region::pal, 3000, 60 * 48000, 960, 960},
                 Rate{"NTSC, 5 fields", machine::Region::ntsc, 5, 4004, 800, 801},
                 // 6000 fields of 1001/60 ms are 100.1 s.
                 Rate{"NTSC, 100.1 s", machine::Region::ntsc, 6000, 4'804'800, 800, 801}}) {
    Machine m({.region = r.region});
    Recorder rec;
    m.add_audio_sink(&rec);
    // r.fields + 1 vblanks give the sinks exactly r.fields calls, numbered 1 to r.fields, as the
    // checks below require.
    run_to_end(m, [&] { m.advance_vblanks(r.fields + 1); });  // the first vblank ends no field
    ASSERT_EQ(rec.frames.size(), static_cast<std::size_t>(r.fields)) << r.name;
    std::uint64_t total = 0;
    for (int f : rec.frames) total += static_cast<std::uint64_t>(f);
    EXPECT_EQ(total, r.total) << r.name;
    EXPECT_EQ(*std::min_element(rec.frames.begin(), rec.frames.end()), r.smallest) << r.name;
    EXPECT_EQ(*std::max_element(rec.frames.begin(), rec.frames.end()), r.largest) << r.name;
    EXPECT_EQ(rec.fields.front(), 1u);
    EXPECT_EQ(rec.fields.back(), static_cast<std::uint64_t>(r.fields));
    EXPECT_TRUE(silent(rec.samples)) << "no song playing";
  }
}

TEST(SoundOut, SinksHearTheSongAsThePlayerRendersIt) {
  ModPlayer reference;
  playing(reference);
  // 50 fields of 960 frames, which the 51 vblanks below deliver.
  std::vector<std::int16_t> expected = render(reference, 50 * 960);
  Machine m;
  Recorder a, b;
  m.add_audio_sink(&a);
  m.add_audio_sink(&b);
  playing(m.sound().player());
  run_to_end(m, [&] { m.advance_vblanks(51); });
  EXPECT_EQ(a.samples, expected);
  EXPECT_EQ(b.samples, expected);
}

// The player's commands between fields, with the music rendered on the
// EE thread, behind it on its own, and for nobody: the sinks hear the same
// fields and the same samples, and the song's position (what the program
// can ask for) reads the same.
TEST(SoundOut, RenderingBehindOrUnheardChangesNothingObserved) {
  for (machine::Region region : {machine::Region::pal, machine::Region::ntsc}) {
    struct Observed {
      Recorder rec;
      std::vector<int> positions;
    };
    // behind sets the machine's sound_thread option; heard decides whether a sink is attached at
    // all.
    auto run = [region](bool behind, bool heard) {
      Observed o;
      Machine m({.region = region, .sound_thread = behind});
      if (heard) m.add_audio_sink(&o.rec);
      ModPlayer& p = m.sound().player();
      auto note = [&] { o.positions.push_back(p.order() * 64 + p.row()); };
      run_to_end(m, [&] {
        m.advance_vblanks(3);
        playing(p);
        for (int i = 0; i < 400; ++i) {  // 8 s, a row every 6 fields or so
          m.advance_vblanks(1);
          note();
        }
        p.set_volume(64);
        m.advance_vblanks(7);
        p.set_paused(true);
        m.advance_vblanks(5);
        note();
        p.set_paused(false);
        m.advance_vblanks(9);
        p.stop();
        m.advance_vblanks(2);
        p.play();
        m.advance_vblanks(30);
        note();
      });
      return o;
    };
    const Observed plain = run(false, true), behind = run(true, true), unheard = run(true, false);
    EXPECT_EQ(behind.rec.fields, plain.rec.fields);
    EXPECT_EQ(behind.rec.frames, plain.rec.frames);
    EXPECT_EQ(behind.rec.samples, plain.rec.samples);
    EXPECT_EQ(behind.positions, plain.positions);
    EXPECT_EQ(unheard.positions, plain.positions);
    // 3 + 400 + 7 + 5 + 9 + 2 + 30 = 456 vblanks; the first ends no field, which leaves 455.
    EXPECT_EQ(plain.rec.fields.size(), 455u);
    EXPECT_FALSE(silent(plain.rec.samples));
    int moves = 0;
    // Counts the notes that differ from the one before them.
    for (std::size_t i = 1; i < plain.positions.size(); ++i) moves += plain.positions[i] != plain.positions[i - 1];
    EXPECT_GT(moves, 50) << "the position moves row by row";
  }
}

// A sink that stops listening (a window running fast) leaves the song to
// keep its place without Paula's sound: what it is handed meanwhile is not
// the song as heard, and the position reads as if it had listened
// throughout; listening again, it hears the song once more.
TEST(SoundOut, ASinkThatStopsListeningKeepsTheSongsPlace) {
  // A recorder whose listening() the test turns on and off between fields.
  struct Switching : Recorder {
    bool on = true;
    bool listening() const override { return on; }
  };
  auto run = [](bool pause_listening) {
    std::pair<Switching, std::vector<int>> o;
    Machine m;
    m.add_audio_sink(&o.first);
    ModPlayer& p = m.sound().player();
    run_to_end(m, [&] {
      m.advance_vblanks(1);
      playing(p);
      for (int i = 0; i < 300; ++i) {
        // Listening is off for loop passes 100 to 199 only, and only in the run that pauses it.
        o.first.on = !pause_listening || i < 100 || i >= 200;
        m.advance_vblanks(1);
        o.second.push_back(p.order() * 64 + p.row());
      }
    });
    return o;
  };
  const auto throughout = run(false), paused = run(true);
  EXPECT_EQ(paused.second, throughout.second);
  ASSERT_EQ(paused.first.samples.size(), throughout.first.samples.size());
  // Turns a range of fields [first, last) into the samples they carried, 960 frames of two samples
  // per field.
  auto stretch = [](const std::vector<std::int16_t>& s, int first, int last) {
    return std::vector<std::int16_t>(s.begin() + first * 2 * 960, s.begin() + last * 2 * 960);
  };
  EXPECT_EQ(stretch(paused.first.samples, 0, 100), stretch(throughout.first.samples, 0, 100));
  EXPECT_NE(stretch(paused.first.samples, 101, 200), stretch(throughout.first.samples, 101, 200))
      << "Paula's sound made for nobody";
  // Once it is listening again the sink hears sound, not silence.
  EXPECT_FALSE(silent(stretch(paused.first.samples, 200, 300)));
}

}  // namespace
