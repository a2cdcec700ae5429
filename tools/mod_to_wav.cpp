// mod_to_wav: plays a module through the machine's sound output, exactly
// as the MOD-player service would, into a WAV file.
//
//   mod_to_wav <in.mod> <out.wav> [seconds]   (default: 120 PAL seconds)
//
// Prints the length of one pass through the song.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/iop/sound_out.h"
#include "machine/sinks/wav_sink.h"
#include "tools/usage.h"

namespace {
constexpr const char* kUsage =
    "usage: mod_to_wav <in.mod> <out.wav> [seconds]\n"
    "Plays a Protracker module through the machine's sound output (the IOP's MOD player,\n"
    "48 kHz stereo) into a WAV file, for the given seconds (default 120), so that a\n"
    "song made in a tracker can be heard as corvane --module will play it.\n";
}  // namespace

int main(int argc, char** argv) {
  if (int status = check_arguments(argc, argv, 2, 3, kUsage);
      status >= 0)
    return status;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> song{std::istreambuf_iterator<char>(in), {}};
  const int seconds = argc == 4 ? std::atoi(argv[3]) : 120;

  machine::SoundOut sound;
  if (!sound.player().load(song)) {
    std::fprintf(stderr, "mod_to_wav: %s: %s\n", argv[1], sound.player().error().c_str());
    return 1;
  }
  std::printf("one pass: %.2f s\n", sound.player().length_seconds());
  machine::WavSink wav(argv[2]);
  sound.add_sink(&wav);
  sound.player().play();
  for (int field = 1; field <= 50 * seconds; ++field) sound.on_field(static_cast<std::uint64_t>(field), true);
  if (!wav.close()) {
    std::fprintf(stderr, "mod_to_wav: %s\n", wav.error().c_str());
    return 1;
  }
  return 0;
}
