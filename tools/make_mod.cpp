// make_mod: composes the demo's song, a four-channel Protracker "M.K."
// module whose nine samples it synthesises itself.
//
//   make_mod <out.mod>
//
// A minor, 125 beats a minute, four bars of 4/4 to a pattern. Channel 1
// (left) plays the bass, channel 2 (right) the drums, channel 3 (right) a
// pad of chord samples, channel 4 (left) the lead, as an Amiga musician
// would lay them out. The song runs intro, two verses, a bridge, two
// choruses, a breakdown, a build, the choruses again and an outro that
// leads back into the intro, 13 patterns of the order list (about 100 s).
//
// The samples are computed with + - * / only (our own sine and
// exponential), so every host writes the same bytes. Looping samples loop
// over a whole number of cycles of every partial, so their loops are
// seamless. The last sample (a crash cymbal over a kick) takes whatever
// room is left, so that the file is exactly kModuleSize bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <string>
#include <vector>

#include "tools/usage.h"

namespace {
constexpr const char* kUsage =
    "usage: make_mod <out.mod>\n"
    "Writes the demo's built-in song, a four-channel Protracker module (M.K.) with\n"
    "samples it synthesises itself.\n"
    "Your own song for corvane --module: compose it in any tracker that saves\n"
    "four-channel Protracker modules (MilkyTracker, OpenMPT, ProTracker 2 clones), save\n"
    "as .mod (M.K., M!K!, FLT4 or 4CHN; at most 1 MiB), and listen to it as the machine\n"
    "plays it with mod_to_wav.\n";
}  // namespace

namespace {

constexpr std::size_t kModuleSize = 91170;
constexpr double kPi = 3.14159265358979323846;
// Paula's clock on a PAL Amiga: a note of period p plays kPaula / p bytes
// a second.
constexpr double kPaula = 3546895.0;

// ---- Maths that gives the same bits on every host ----------------------

// sin(x), from a Taylor series on [-pi/2, pi/2] after range reduction.
double sine(double x) {
  double turns = x / (2 * kPi);
  turns -= static_cast<double>(static_cast<long long>(turns >= 0 ? turns + 0.5 : turns - 0.5));
  double y = turns * 2 * kPi;  // now in [-pi, pi]
  if (y > kPi / 2) y = kPi - y;
  if (y < -kPi / 2) y = -kPi - y;
  double y2 = y * y, term = y, sum = y;
  for (int n = 1; n < 12; ++n) {
    term *= -y2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

// e^x for x <= 0 (decays), by halving until small and squaring back.
double decay(double x) {
  int halvings = 0;
  while (x < -0.5) x /= 2, ++halvings;
  double term = 1, sum = 1;
  for (int n = 1; n < 14; ++n) {
    term *= x / n;
    sum += term;
  }
  while (halvings--) sum *= sum;
  return sum;
}

// White noise in [-1, 1) from a fixed seed.
struct Noise {
  std::uint32_t state = 0x2545f491u;
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// ---- Samples ------------------------------------------------------------

struct Sample {
  std::string name;
  std::vector<std::int8_t> data;
  int volume = 64;
  std::size_t loop_start = 0, loop_length = 0;  // bytes; no loop when 0
};

// Scales a waveform to a peak of 124 and rounds it to signed bytes.
std::vector<std::int8_t> to_bytes(const std::vector<double>& wave) {
  double peak = 1e-9;
  for (double v : wave) peak = std::max(peak, v < 0 ? -v : v);
  std::vector<std::int8_t> out;
  for (double v : wave) {
    double s = v * 124.0 / peak;
    out.push_back(static_cast<std::int8_t>(s >= 0 ? static_cast<int>(s + 0.5) : -static_cast<int>(0.5 - s)));
  }
  return out;
}

// A partial with a whole number of cycles in a period of `period`
// samples, read at sample n: exact integer phase, so sample n + period
// equals sample n bit for bit.
double partial(long long cycles, long long n, long long period, double phase = 0) {
  return sine(2 * kPi * static_cast<double>(cycles * n % period) / static_cast<double>(period) + phase);
}

// A plucked tone of `cycle` samples per cycle: a waveform of the given
// harmonic amplitudes whose upper harmonics fade (brightness falls from
// `bright` to `dark`) and whose level falls to `sustain` over `attack`
// cycles, then one steady cycle that loops.
Sample plucked(const char* name, int cycle, int attack, double (*harmonic)(int), double bright, double dark,
               double sustain, int volume) {
  std::vector<double> wave;
  const int top = cycle / 2 - 1;  // below half the sample rate
  const long long length = static_cast<long long>(attack + 1) * cycle;
  for (long long n = 0; n < length; ++n) {
    double t = std::min(1.0, static_cast<double>(n) / (attack * cycle));  // 0..1 over the attack
    double fall = (1 - t) * (1 - t) * (1 - t);
    double rolloff = dark + (bright - dark) * fall;  // per harmonic, as a decay exponent
    double level = sustain + (1 - sustain) * fall;
    double v = 0;
    for (int h = 1; h <= top; ++h) v += harmonic(h) * decay(-(h - 1) * rolloff) * partial(h, n, cycle);
    double onset = std::min(1.0, static_cast<double>(n) / 8);  // no click at the very start
    wave.push_back(v * level * onset);
  }
  Sample s{name, to_bytes(wave), volume};
  s.loop_start = static_cast<std::size_t>(attack) * cycle;
  s.loop_length = static_cast<std::size_t>(cycle);
  return s;
}

double saw(int h) { return 1.0 / h; }
double pulse(int h) { return sine(kPi * h * 0.3) / h; }  // a 30 % pulse: hollow, reedy

// A chord sample for the pad: root, third and fifth (major or minor) plus
// the root an octave below, each voice doubled one cycle per loop apart
// for a slow chorus; soft saw-like partials. `root` cycles of the root in
// a loop of `period` samples; a soft attack of `attack` samples comes
// before the loop.
Sample chord(const char* name, bool minor, long long root, long long period, long long attack, int volume) {
  const double third = minor ? 1.189207 : 1.259921, fifth = 1.498307;  // equal temperament
  const double r = static_cast<double>(root);
  const long long voices[] = {root, static_cast<long long>(r * third + 0.5), static_cast<long long>(r * fifth + 0.5),
                              root / 2};
  const double voice_level[] = {1.0, 0.8, 0.8, 0.7};
  std::vector<double> wave;
  for (long long n = 0; n < attack + period; ++n) {
    double v = 0;
    for (int i = 0; i < 4; ++i)
      for (int detune = 0; detune < 2; ++detune) {
        long long c = voices[i] + detune;
        for (int h = 1; h * c < period / 5; ++h)
          v += voice_level[i] * decay(-h * 0.45) / h * partial(h * c, n, period, 0.7 * i + 1.9 * detune + 0.3 * h);
      }
    double ramp = n < attack ? static_cast<double>(n) / static_cast<double>(attack) : 1.0;
    wave.push_back(v * ramp * ramp);
  }
  Sample s{name, to_bytes(wave), volume};
  s.loop_start = static_cast<std::size_t>(attack);
  s.loop_length = static_cast<std::size_t>(period);
  return s;
}

// Drums are synthesised at the rate of note C-3, at which they are played.
constexpr double kDrumRate = kPaula / 214;

std::size_t drum_length(double seconds) { return static_cast<std::size_t>(seconds * kDrumRate) / 2 * 2; }
double drum_time(std::size_t n) { return static_cast<double>(n) / kDrumRate; }

std::vector<double> kick_wave(std::size_t length) {
  std::vector<double> wave;
  Noise noise;
  double phase = 0;
  for (std::size_t n = 0; n < length; ++n) {
    double t = drum_time(n);
    double f = 45 + 120 * decay(-t / 0.03);
    phase += 2 * kPi * f / kDrumRate;
    wave.push_back(sine(phase) * decay(-t / 0.2) + 0.25 * noise.next() * decay(-t / 0.002));
  }
  return wave;
}

// A one-shot sample; its first word is zero, as Paula keeps playing it
// after the sample ends.
Sample one_shot(const char* name, std::vector<double> wave, int volume = 64) {
  wave[0] = wave[1] = 0;
  return {name, to_bytes(wave), volume};
}

Sample kick() { return one_shot("kick", kick_wave(drum_length(0.35))); }

Sample snare() {
  std::vector<double> wave;
  Noise noise;
  double previous = 0;
  for (std::size_t n = 0; n < drum_length(0.28); ++n) {
    double t = drum_time(n);
    double x = noise.next(), bright = x - 0.5 * previous;
    previous = x;
    double body = sine(2 * kPi * 185 * t) * decay(-t / 0.045) + 0.5 * sine(2 * kPi * 330 * t) * decay(-t / 0.03);
    wave.push_back(0.7 * body + 0.8 * bright * decay(-t / 0.08));
  }
  return one_shot("snare", wave);
}

// Hi-hats and crash: noise through a first difference (bright) with a
// metallic cluster of inharmonic square waves.
std::vector<double> metal(std::size_t length, double fade, Noise& noise) {
  static const double partials[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  std::vector<double> wave;
  double previous = 0;
  for (std::size_t n = 0; n < length; ++n) {
    double t = drum_time(n);
    double x = noise.next(), hiss = x - previous;
    previous = x;
    double ring = 0;
    for (double f : partials) ring += sine(2 * kPi * 3.1 * f * t) > 0 ? 1 : -1;
    wave.push_back((0.8 * hiss + 0.06 * ring) * decay(-t / fade));
  }
  return wave;
}

Sample hat(const char* name, double seconds, double fade, int volume) {
  Noise noise;
  return one_shot(name, metal(drum_length(seconds), fade, noise), volume);
}

Sample crash(std::size_t length) {
  Noise noise;
  noise.state = 0x6b43a9b5u;
  std::vector<double> wave = metal(length, 0.45, noise), thump = kick_wave(std::min(length, drum_length(0.35)));
  for (std::size_t n = 0; n < wave.size(); ++n) wave[n] = 0.55 * wave[n] + (n < thump.size() ? thump[n] : 0);
  return one_shot("crash", wave);
}

// ---- The module -----------------------------------------------------------

// Protracker's periods for C-1 to B-3 (finetune 0).
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// A note as a tracker writes it ("C-2", "F#3") to its index 0..35.
int note(const std::string& name) {
  static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int i = 0; i < 12; ++i)
    if (name.compare(0, 2, names[i]) == 0) return i + 12 * (name[2] - '1');
  std::fprintf(stderr, "make_mod: no note %s\n", name.c_str());
  std::exit(1);
}

struct Cell {
  int sample = 0, note = -1, effect = 0, param = 0;
};
struct Pattern {
  Cell cells[64][4];
};

enum Channel { kBass, kDrums, kPad, kLead };
enum SampleId { kBassSample = 1, kLeadSample, kMinorPad, kMajorPad, kKick, kSnare, kClosedHat, kOpenHat, kCrash };

void put(Pattern& p, int row, int channel, int sample, int n, int effect = 0, int param = 0) {
  if (n < 0 || n > 35) {
    std::fprintf(stderr, "make_mod: note %d out of range\n", n);
    std::exit(1);
  }
  p.cells[row][channel] = {sample, n, effect, param};
}
void effect(Pattern& p, int row, int channel, int effect_, int param) {
  p.cells[row][channel].effect = effect_;
  p.cells[row][channel].param = param;
}

// ---- The composition ------------------------------------------------------

struct Chord {
  int root;  // pitch class, C = 0
  bool minor;
};
constexpr Chord Am{9, true}, F{5, false}, C{0, false}, G{7, false}, Em{4, true}, E{4, false};

// The pad plays each chord from row 0 of its bar, its root between F-2
// and E-3, and eases off on the bar's last row so the next chord does not
// click in.
void pad(Pattern& p, int bar, Chord c) {
  int root = c.root < 5 ? 24 + c.root : 12 + c.root;
  put(p, 16 * bar, kPad, c.minor ? kMinorPad : kMajorPad, root);
  effect(p, 16 * bar + 15, kPad, 0xA, 0x03);
}

// Bass figures over one bar: offsets in rows and what to play there
// (r root, o octave, f fifth).
void bass(Pattern& p, int bar, Chord c, const char* figure) {
  int root = c.root < 4 ? 12 + c.root : c.root;  // E-1 to D#2
  for (int row = 0; row < 16 && figure[row]; ++row) {
    int n = figure[row] == 'r' ? root : figure[row] == 'o' ? root + 12 : figure[row] == 'f' ? root + 7 : -1;
    if (n >= 0) put(p, 16 * bar + row, kBass, kBassSample, n);
  }
}
constexpr const char* kWhole = "r...............";
constexpr const char* kPulse = "r.....r.o...r.f.";
constexpr const char* kDrive = "r..r..o.r..f..o.";
constexpr const char* kEights = "r.r.r.o.r.r.r.o.";

// Drum figures over one bar: k kick, s snare, h closed hat (quieter off
// the eighths), o open hat, x crash over a kick, R a snare roll that
// swells to the bar's end.
void drums(Pattern& p, int bar, const char* figure) {
  for (int row = 0; row < 16 && figure[row]; ++row) {
    int at = 16 * bar + row;
    switch (figure[row]) {
      case 'k': put(p, at, kDrums, kKick, 24, 0xC, 64); break;
      case 's': put(p, at, kDrums, kSnare, 24, 0xC, 52); break;
      case 'h': put(p, at, kDrums, kClosedHat, 24, 0xC, row % 2 ? 14 : 24); break;
      case 'o': put(p, at, kDrums, kOpenHat, 24, 0xC, 26); break;
      case 'x': put(p, at, kDrums, kCrash, 24, 0xC, 60); break;
      case 'R': put(p, at, kDrums, kSnare, 24, 0xC, 20 + 40 * row / 15); break;
      default: break;
    }
  }
}
constexpr const char* kBeat = "k.h.s.h.k.h.s.h.";
constexpr const char* kBeatTurn = "k.h.s.hkk.h.s.ho";
constexpr const char* kBeatFill = "k.h.s.h.k.h.sRRR";
constexpr const char* kHalf = "k.h.h.h.s.h.h.hk";
constexpr const char* kDriveBeat = "k.hks.hkk.hks.h.";
constexpr const char* kDriveTurn = "k.hks.hkk.hks.ho";
constexpr const char* kFour = "k.h.k.h.k.h.k.h.";
constexpr const char* kRoll = "s...s...s.s.RRRR";
constexpr const char* kRollLong = "R.R.R.R.RRRRRRRR";
constexpr const char* kHats = "h.h.h.h.h.h.h.h.";
constexpr const char* kHatsOpen = "h.h.h.h.h.h.h.o.";

// A melody over the pattern: "NOTE:ROWS" items, "-" for a rest; "@VOL"
// after the length sets the note's volume. Notes of six rows or more
// take vibrato from their third row on.
void lead(Pattern& p, const char* phrase) {
  int row = 0;
  for (const char* s = phrase; *s;) {
    while (*s == ' ') ++s;
    if (!*s) break;
    std::string item;
    while (*s && *s != ' ') item += *s++;
    std::size_t colon = item.find(':'), at = item.find('@');
    int rows = std::atoi(item.c_str() + colon + 1);
    if (item[0] == '-') {
      effect(p, row, kLead, 0xC, 0);  // silence until the next note
    } else {
      put(p, row, kLead, kLeadSample, note(item.substr(0, 3)));
      if (at != std::string::npos) effect(p, row, kLead, 0xC, std::atoi(item.c_str() + at + 1));
      if (rows >= 6)
        for (int r = row + 2; r < row + rows; ++r) effect(p, r, kLead, 0x4, 0x53);
    }
    row += rows;
  }
  if (row != 64) {
    std::fprintf(stderr, "make_mod: a melody of %d rows: %s\n", row, phrase);
    std::exit(1);
  }
}

// Four bars of chords, with a bass figure and a drum figure for each bar.
using Chords = std::array<Chord, 4>;
using Figures = std::array<const char*, 4>;
struct Bars {
  Chords chords;
  Figures bass, drums;
};

Pattern compose(const Bars& b, const char* melody = nullptr) {
  Pattern p;
  for (int bar = 0; bar < 4; ++bar) {
    pad(p, bar, b.chords[bar]);
    if (b.bass[bar]) bass(p, bar, b.chords[bar], b.bass[bar]);
    if (b.drums[bar]) drums(p, bar, b.drums[bar]);
  }
  if (melody) lead(p, melody);
  return p;
}

constexpr const char* kMelodyA =
    "E-3:4 D-3:2 C-3:2 A-2:4 C-3:2 D-3:2  C-3:6 A-2:2 F-2:4 A-2:2 C-3:2 "
    "G-2:4 C-3:2 E-3:2 G-3:4 E-3:2 D-3:2  D-3:8 B-2:4 -:4";
constexpr const char* kMelodyA2 =
    "E-3:4 D-3:2 C-3:2 A-2:4 C-3:2 D-3:2  C-3:6 A-2:2 F-2:4 A-2:2 C-3:2 "
    "G-2:4 C-3:2 E-3:2 G-3:4 E-3:2 D-3:2  D-3:4 E-3:4 G-3:8";
constexpr const char* kMelodyB =
    "A-2:2 C-3:2 F-3:4 E-3:2 C-3:2 A-2:4  B-2:2 D-3:2 G-3:4 F-3:2 D-3:2 B-2:4 "
    "G-3:4 E-3:4 B-2:4 E-3:4  C-3:8 B-2:4 A-2:4";
constexpr const char* kMelodyB2 =
    "A-2:4 C-3:4 F-3:4 A-3:4  G-3:4 B-2:4 D-3:4 G-3:4 "
    "G#3:8 E-3:4 B-2:4  B-2:4 D-3:4 E-3:8";
constexpr const char* kChorus =
    "E-3:2 A-3:4 G-3:2 A-3:4 E-3:4  F-3:2 A-3:4 G-3:2 F-3:4 C-3:4 "
    "E-3:2 G-3:4 A-3:2 G-3:4 E-3:2 C-3:2  D-3:4 G-3:4 B-3:8";
constexpr const char* kChorus2 =
    "E-3:2 A-3:4 G-3:2 A-3:4 B-3:4  A-3:2 F-3:4 E-3:2 F-3:4 A-3:4 "
    "G-3:2 E-3:4 C-3:2 E-3:4 G-3:2 A-3:2  B-3:4 D-3:4 E-3:8";
constexpr const char* kBreakdown = "E-3:16  C-3:16  G-2:8 C-3:8  B-2:16";
constexpr const char* kBuild = "A-2:8 C-3:8  F-3:8 E-3:8  E-3:8 G-3:8  D-3:8 B-2:4 D-3:4";
constexpr const char* kOutro = "C-3:8@40 A-2:8@36  D-3:8@32 B-2:8@28  E-3:16@24  -:16";

std::vector<Pattern> patterns() {
  const Chords home = {Am, F, C, G}, bridge = {F, G, Em, Am}, lift = {F, G, E, E}, outro = {F, G, Am, Am};
  auto bars = [](const Chords& c, Figures bass_figures, Figures drum_figures) { return Bars{c, bass_figures, drum_figures}; };
  return {
      compose(bars(home, {nullptr, nullptr, kWhole, kWhole}, {nullptr, kHats, kHats, kHatsOpen})),
      compose(bars(home, {kPulse, kPulse, kPulse, kPulse}, {kBeat, kBeat, kBeat, kBeatTurn})),
      compose(bars(home, {kDrive, kDrive, kDrive, kDrive}, {kBeat, kBeat, kBeat, kBeatTurn}), kMelodyA),
      compose(bars(home, {kDrive, kDrive, kDrive, kDrive}, {kBeat, kBeat, kBeat, kBeatFill}), kMelodyA2),
      compose(bars(bridge, {kWhole, kWhole, kPulse, kPulse}, {kHalf, kHalf, kHalf, kHalf}), kMelodyB),
      compose(bars(lift, {kEights, kEights, kEights, kEights}, {kFour, kFour, kRoll, kRollLong}), kMelodyB2),
      compose(bars(home, {kDrive, kDrive, kDrive, kDrive}, {kDriveBeat, kDriveBeat, kDriveBeat, kDriveTurn}),
              kChorus),
      compose(bars(home, {kDrive, kDrive, kDrive, kDrive}, {kDriveBeat, kDriveBeat, kDriveBeat, kBeatFill}),
              kChorus2),
      compose(bars(home, {kWhole, kWhole, kWhole, kWhole}, {nullptr, nullptr, nullptr, nullptr}), kBreakdown),
      compose(bars(home, {kPulse, kPulse, kPulse, kEights}, {kFour, kFour, kFour, kRoll}), kBuild),
      compose(bars(outro, {kPulse, kPulse, kWhole, kWhole}, {kBeat, kBeat, kHats, nullptr}), kOutro),
  };
}

// The crash lands on the first beat of each chorus.
void crash_on_choruses(std::vector<Pattern>& p) {
  for (int chorus : {6, 7}) drums(p[chorus], 0, "x");
}

constexpr int kOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 7, 10};

// ---- Writing --------------------------------------------------------------

void put16(std::vector<std::uint8_t>& out, std::size_t v) {  // big-endian, as the Amiga
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::vector<std::uint8_t> write_module(const std::vector<Sample>& samples, const std::vector<Pattern>& pats) {
  const char title[20] = "corvane";
  std::vector<std::uint8_t> out(title, title + 20);
  out.reserve(kModuleSize);
  for (int i = 0; i < 31; ++i) {
    char name[22] = {};
    if (i < static_cast<int>(samples.size())) {
      const Sample& s = samples[i];
      std::strncpy(name, s.name.c_str(), sizeof name - 1);
      out.insert(out.end(), name, name + 22);
      put16(out, s.data.size() / 2);
      out.push_back(0);  // finetune
      out.push_back(static_cast<std::uint8_t>(s.volume));
      put16(out, s.loop_start / 2);
      put16(out, s.loop_length ? s.loop_length / 2 : 1);
    } else {
      out.insert(out.end(), name, name + 22);
      put16(out, 0);
      out.push_back(0);
      out.push_back(0);
      put16(out, 0);
      put16(out, 1);
    }
  }
  out.push_back(static_cast<std::uint8_t>(std::size(kOrder)));
  out.push_back(127);  // restart: Protracker starts over from the top
  for (std::size_t i = 0; i < 128; ++i) out.push_back(static_cast<std::uint8_t>(i < std::size(kOrder) ? kOrder[i] : 0));
  out.insert(out.end(), {'M', '.', 'K', '.'});
  for (const Pattern& p : pats)
    for (const auto& row : p.cells)
      for (const Cell& c : row) {
        int period = c.note >= 0 ? kPeriods[c.note] : 0;
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xf0) | period >> 8));
        out.push_back(static_cast<std::uint8_t>(period & 0xff));
        out.push_back(static_cast<std::uint8_t>((c.sample & 0x0f) << 4 | c.effect));
        out.push_back(static_cast<std::uint8_t>(c.param));
      }
  for (const Sample& s : samples) out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = check_arguments(argc, argv, 1, 1, kUsage); status >= 0) return status;
  std::vector<Pattern> pats = patterns();
  crash_on_choruses(pats);

  // Bass: 64 bytes a cycle, a saw at 109 Hz on A-1. Lead: 32 a cycle, a
  // reedy pulse at 518 Hz on C-3. Pads: a chord on C4 at C-3, with a loop
  // of about a second.
  std::vector<Sample> samples = {
      plucked("bass", 64, 40, saw, 0.02, 0.35, 0.55, 46),
      plucked("lead", 32, 48, pulse, 0.0, 0.25, 0.8, 54),
      chord("pad minor", true, 256, 16384, 2048, 42),
      chord("pad major", false, 256, 16384, 2048, 42),
      kick(),
      snare(),
      hat("closed hat", 0.08, 0.02, 64),
      hat("open hat", 0.4, 0.15, 64),
  };
  std::size_t used = 1084 + 1024 * pats.size();
  for (const Sample& s : samples) used += s.data.size();
  if (used + drum_length(0.6) > kModuleSize) {
    std::fprintf(stderr, "make_mod: %zu bytes before the crash leave it too little room\n", used);
    return 1;
  }
  samples.push_back(crash(kModuleSize - used));

  std::vector<std::uint8_t> bytes = write_module(samples, pats);
  if (bytes.size() != kModuleSize) {
    std::fprintf(stderr, "make_mod: the module takes %zu bytes, not %zu\n", bytes.size(), kModuleSize);
    return 1;
  }
  for (const Sample& s : samples)
    std::printf("%-11s %6zu bytes%s\n", s.name.c_str(), s.data.size(), s.loop_length ? ", looped" : "");
  std::printf("%zu patterns, %zu in the order list, %zu bytes\n", pats.size(), std::size(kOrder), bytes.size());

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "make_mod: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
