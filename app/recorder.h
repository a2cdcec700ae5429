// A video of the run with its sound, encoded by the ffmpeg program. The TV
// frames go to ffmpeg as raw RGB through a pipe, one per frame at the
// region's field rate, as fast as the machine makes them, and are encoded
// into a picture-only file beside the output; each field's samples (48 kHz
// stereo) go through a pipe of their own to a second ffmpeg, which encodes
// them into a sound-only file beside it while the run goes on. When the
// run ends a third ffmpeg puts the two together, copying both streams, so
// the end of a recording costs little more than reading its two parts.
// (Feeding both to one ffmpeg through two pipes stalls: it reads seconds
// of one input before it reads the other.) Frame k and the sound of field
// k cover the same time, so picture and sound are in step by
// construction.
//
// Everything the recording needs is checked when the recorder is made
// (error()), before the machine runs. A failure during the run is kept in
// error() for the run to stop on; the recorder does not stop the machine
// itself. ffmpeg runs in a process group of its own, so a Ctrl-C at the
// terminal reaches corvane alone, which ends the run and finishes the file;
// its messages go to a temporary file, and the last one is quoted when it
// fails. The parts, ffmpeg and a recording being joined are registered
// with the run guard, which stops and removes them if corvane is ended at
// once; a recording whose join fails is removed.
//
// .mkv is lossless: FFV1 with the picture's own pixels, marked to be shown
// at 4:3, and FLAC. .mp4 is H.264 scaled to 4:3 square pixels, and AAC.
// The machine writes each frame into the pipe itself (PipeWriter) and makes
// the next one while ffmpeg encodes the last on all cores; when ffmpeg
// falls behind, the full pipe holds the machine back.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/pipe_writer.h"
#include "machine/machine.h"
#include "machine/sinks/audio_sink.h"

// The ffmpeg program's path from PATH, or "" when it is not installed.
std::string find_ffmpeg();

enum class VideoFormat { none, mkv, mp4 };
// The recording's format from the file name's extension, in any case.
VideoFormat video_format(const std::string& file);

// ffmpeg's arguments that encode the run's sound, raw 48 kHz stereo
// samples from `input`, into the sound-only `output`.
std::vector<std::string> sound_encoder_args(VideoFormat format, const std::string& input, const std::string& output);

// ffmpeg's arguments that encode raw RGB frames of the size, at the
// region's frame rate, from `input` into the picture-only `output`.
std::vector<std::string> picture_encoder_args(VideoFormat format, machine::Region region, int width, int height,
                                              const std::string& input, const std::string& output);

class Recorder : public machine::FrameSink, public machine::AudioSink {
 public:
  Recorder(std::string ffmpeg, std::string file, machine::Region region);
  ~Recorder() override;

  // The files kept beside the recording while it runs: picture, sound.
  static std::pair<std::string, std::string> parts(const std::string& file);

  bool wants(std::uint64_t frame) const override { return frame > 0 && error_.empty(); }
  void show(std::uint64_t frame, const machine::TvPicture& picture) override;
  void play(std::uint64_t field, std::span<const std::int16_t> samples) override;

  // Finishes the file. Returns "" or what went wrong.
  std::string finish();
  std::uint64_t frames() const { return frames_; }
  // The first error met, naming the user's file; empty while all is well.
  const std::string& error() const { return error_; }

 private:
  bool start(int width, int height);
  bool start_sound();
  void fail(std::string message);
  // Runs ffmpeg with the arguments; its standard input is a pipe when
  // `input` is given. Returns the process id, or -1 (with error_ set).
  pid_t spawn(std::vector<std::string> args, int* input);
  // Waits for the process; "" when it exited with 0, else why not, as the
  // end of a sentence that names the file (": ..." or " (...)").
  std::string wait_for(pid_t pid);
  void remove_parts();

  std::string ffmpeg_, file_, video_part_, sound_part_;
  machine::Region region_;
  VideoFormat format_;
  pid_t encoder_ = -1, sound_encoder_ = -1;
  std::unique_ptr<PipeWriter> frames_pipe_, sound_pipe_;  // to the encoders
  std::FILE* log_ = nullptr;  // ffmpeg's standard error, an unnamed temporary file
  int width_ = 0, height_ = 0;
  std::uint64_t frames_ = 0;
  bool finished_ = false;
  std::string error_;
};
