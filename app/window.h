// A window on the host that shows the TV picture as the machine builds it,
// at 4:3 (or square pixels) with letterboxing, plays the machine's sound,
// keeps the run in step with real time and takes the keys listed in
// corvane --help.
//
// Pacing. With an audio device the sound card's clock sets the pace: after
// each field's samples are queued, the machine waits until no more fields
// remain queued than the sound queue keeps (two, more on a busy machine:
// see sound_queue.h), so the machine makes exactly as many fields as the
// card plays and nothing drifts, however long the run. The
// picture is shown as late as its sound: the window keeps the last few
// pictures and shows the one whose samples the card is playing. Without an
// audio device each frame is due one field after the one before on the
// wall clock. While running fast the machine goes as fast as it can and
// the window takes a picture at most once per display refresh (and less
// often when presenting is slow): presenting every frame would hold the
// machine to the speed of the screen.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/sound_queue.h"
#include "machine/machine.h"
#include "machine/sinks/audio_sink.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

class Window : public machine::FrameSink, public machine::AudioSink {
 public:
  // Opens the window. Returns null and sets error when there is no display
  // to show it on (SDL's offscreen and dummy drivers do not count). Without
  // an audio device the window runs silent and says so once.
  static std::unique_ptr<Window> open(const Options& options, std::string& error);
  ~Window() override;

  // Every frame, except while running fast until the display's next refresh.
  bool wants(std::uint64_t) const override;
  // Shows the frame (or the one whose sound is playing), handles keys and,
  // while paused, waits for the key that lets the run go on.
  void show(std::uint64_t frame, const machine::TvPicture& picture) override;
  // Queues the field's sound and waits for the sound card to come near it.
  void play(std::uint64_t field, std::span<const std::int16_t> samples) override;
  // Only a sound card playing in step takes the sound: running fast, the
  // machine keeps the song's place without making its sound.
  bool listening() const override { return audio_ != 0 && !fast() && !paused_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Shown {
    std::uint64_t frame = 0;
    machine::TvPicture picture;
  };
  explicit Window(const Options& options);

  void open_audio();
  bool fast() const;
  bool audio_paces() const { return audio_ != 0 && !fast() && !paused_; }
  void present(const Shown& shown);
  void handle(const SDL_Event& e);
  void screenshot(const Shown& shown);
  void toggle_fullscreen();
  void pace(std::uint64_t frame);
  void update_title(bool now);
  const Shown& visible() const;

  Options options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  std::uint32_t audio_ = 0;  // SDL audio device, 0 when silent
  std::uint32_t device_buffer_bytes_ = 0;
  SoundQueue sound_queue_;

  // The newest pictures, oldest first; the one shown lags behind the
  // newest by the sound still queued.
  std::deque<Shown> recent_;
  std::size_t lag_ = 0;
  std::uint64_t last_queued_field_ = 0;  // the newest field whose sound is queued

  // Fullscreen made by the window itself where no window manager would make
  // it (a bare X display): borderless over the screen, then back to here.
  bool own_fullscreen_ = false;
  int windowed_x_ = 0, windowed_y_ = 0, windowed_w_ = 0, windowed_h_ = 0;

  bool paused_ = false;
  bool step_ = false;  // one frame forward, then paused again
  bool fast_key_ = false;
  bool muted_ = false;
  int volume_ = 100;  // percent
  std::vector<std::int16_t> scaled_;

  // Wall-clock pacing: frame `anchor_frame_` was due at `anchor_time_`.
  Clock::time_point anchor_time_{};
  std::uint64_t anchor_frame_ = 0;
  // While fast, the next picture is wanted from this time on.
  std::chrono::nanoseconds refresh_period_{};
  Clock::time_point next_present_{};
  // Speed shown in the title while fast.
  Clock::time_point speed_time_{};
  std::uint64_t speed_frame_ = 0;
  double speed_ = 0;
  // The newest frame whose picture differed from the one before: a program
  // that computes, or is stuck, shows the same picture on every field, and
  // after a few seconds the title says so.
  std::uint64_t changed_frame_ = 0;
  Clock::time_point next_title_{};
};
