// The machine's sound output: at every vertical blank it takes the samples
// of the field that just ended from the MOD player and hands them to the
// audio sinks. The number of samples per field is fixed by the video rate
// (48 kHz: 960 per PAL field; 800.8 per NTSC field, given out as 800 or 801
// by an accumulator), so the music follows simulated time and is the same
// in fast and paced runs.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/iop/mod_player.h"
#include "machine/sinks/audio_sink.h"

namespace machine {

class SoundOut {
 public:
  static constexpr int kPalFrames = ModPlayer::kRate / 50;
  // NTSC fields come at 60000/1001 Hz: 48000 * 1001 / 60000 = 4004 / 5
  // frames per field.
  static constexpr int kNtscNumerator = ModPlayer::kRate * 1001 / 12000;  // 4004
  static constexpr int kNtscDenominator = 60000 / 12000;                 // 5

  // Without a sink nobody hears the song (ModPlayer::set_heard).
  SoundOut() { player_.set_heard(false); }
  ModPlayer& player() { return player_; }
  void add_sink(AudioSink* sink) {
    sinks_.push_back(sink);
    player_.set_heard(true);
  }

  // Stereo frames in the next field at this video rate.
  int frames_in_next_field(bool pal) const;
  // The field numbered field (from 1) has ended: renders its samples and
  // passes them to every sink.
  void on_field(std::uint64_t field, bool pal);

  // Renders each field's samples for the sinks on the player's own thread
  // while the machine runs the next field (ModPlayer::render_behind), and
  // passes them on at the next field's end or at flush(): the same
  // samples, a field later, off the EE thread.
  void set_render_behind(bool on) { behind_ = on; }
  // Passes on the samples of a field rendered behind (the machine stops).
  void flush();

 private:
  ModPlayer player_;
  std::vector<AudioSink*> sinks_;
  int ntsc_remainder_ = 0;  // fifths of a frame carried to the next NTSC field
  std::vector<std::int16_t> buffer_;
  bool behind_ = false;
  std::uint64_t pending_field_ = 0;  // rendered behind into buffer_, not yet passed on
};

}  // namespace machine
