// The sound hardware behind the IOP's MOD-player service: plays a
// Protracker song from bytes in IOP memory with libopenmpt (Amiga resampler
// emulation, A500), 48 kHz stereo, 16-bit samples.
//
// The MOD-player service (machine/iop/) drives it from the program's
// commands; the sound output (machine/iop/sound_out.h) pulls a fixed number
// of samples from it every vertical blank, so the music is the same in fast
// and paced runs.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "machine/ports/sound_format.h"

namespace machine {

// The size of a four-channel Protracker song ("M.K.", "M!K!", "FLT4" or
// "4CHN") from its header: the patterns its order list uses and its
// samples. 0 when the bytes are no such song: the IOP's MOD player plays
// nothing else.
std::size_t protracker_song_size(std::span<const std::uint8_t> bytes);

class ModPlayer {
 public:
  static constexpr int kRate = kSoundRate;

  ModPlayer();
  ~ModPlayer();
  ModPlayer(const ModPlayer&) = delete;
  ModPlayer& operator=(const ModPlayer&) = delete;

  // Takes a copy of the song and stops. The song loops forever. False (and
  // nothing loaded) when the bytes are not a Protracker-style module that
  // libopenmpt reads; error() says why.
  bool load(std::span<const std::uint8_t> song);
  void unload();  // silent, with nothing loaded (no need to stop first)
  bool loaded() const;
  const std::string& error() const { return error_; }

  void play();   // from the current position
  void stop();   // silent, the song back at its start as freshly loaded
  void set_paused(bool paused);
  bool paused() const { return paused_; }  // cleared by play(), stop(), load() and unload()
  bool playing() const { return playing_ && !paused_; }
  // 0 (silent) to 256 (full level).
  void set_volume(int volume);
  // Whether anybody hears the samples (true at first). Unheard, the song is
  // rendered only to keep its position, without the emulation of Paula's
  // output (twenty times cheaper); the order and row move exactly as they
  // do when heard. Heard again, the samples are Paula's, though not the
  // very bytes of a song heard throughout.
  void set_heard(bool heard);
  int volume() const { return volume_; }
  // Order position and row of the song (0 when nothing is loaded).
  int order() const;
  int row() const;
  // One pass through the song, before it loops (0 when nothing is loaded).
  double length_seconds() const;

  // Fills out (stereo frames: 2 * frames int16 values, interleaved
  // left/right) with the next stretch of the song when playing, silence
  // otherwise.
  void render(std::span<std::int16_t> out);
  // render(out) on the player's own host thread: returns at once, and out
  // holds the samples once finish() has returned. Every other call (but
  // paused(), playing(), volume() and error(), which the rendering only reads)
  // finishes first, so the song is rendered in the same order and with the
  // same settings as by render(), and the samples are the same.
  void render_behind(std::span<std::int16_t> out);
  void finish() const;

 private:
  struct Module;
  class Worker;
  void render_now(std::span<std::int16_t> out);

  std::unique_ptr<Module> module_;
  std::unique_ptr<Worker> worker_;  // started by the first render_behind()
  std::string error_;
  bool playing_ = false;
  bool paused_ = false;
  int volume_ = 256;
  bool heard_ = true;
};

}  // namespace machine
