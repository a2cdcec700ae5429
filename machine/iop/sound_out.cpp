#include "machine/iop/sound_out.h"

#include <algorithm>

namespace machine {

int SoundOut::frames_in_next_field(bool pal) const {
  if (pal) return kPalFrames;
  return (ntsc_remainder_ + kNtscNumerator) / kNtscDenominator;
}

void SoundOut::flush() {
  if (!pending_field_) return;
  player_.finish();
  for (AudioSink* sink : sinks_) sink->play(pending_field_, buffer_);
  pending_field_ = 0;
}

void SoundOut::on_field(std::uint64_t field, bool pal) {
  flush();
  const int frames = frames_in_next_field(pal);
  if (!pal) ntsc_remainder_ = (ntsc_remainder_ + kNtscNumerator) % kNtscDenominator;
  // Nobody listens and nothing plays: nothing to render. A playing song
  // is rendered all the same, so its position keeps time.
  const bool heard = std::any_of(sinks_.begin(), sinks_.end(), [](const AudioSink* s) { return s->listening(); });
  if (!sinks_.empty()) player_.set_heard(heard);
  if (!heard && !player_.playing()) return;
  buffer_.resize(2 * static_cast<std::size_t>(frames));
  if (behind_ && heard) {
    player_.render_behind(buffer_);
    pending_field_ = field;
    return;
  }
  player_.render(buffer_);
  for (AudioSink* sink : sinks_) sink->play(field, buffer_);
}

}  // namespace machine
