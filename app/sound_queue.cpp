/*
 * Counts dry-card silence only while playing and grows the depth toward most_fields_; steady
 * fields shrink it toward kLeastFields.
 */
#include "app/sound_queue.h"

#include <algorithm>

int SoundQueue::on_field(bool card_dry) {
  const bool was_playing = playing_;
  playing_ = true;
  if (card_dry) {
    steady_ = 0;
    if (was_playing) {
      ++silent_fields_;
      depth_ = std::min(depth_ + 1, most_fields_);
    }
    return 1;
  }
  if (++steady_ >= kSteadyFields) {
    steady_ = 0;
    depth_ = std::max(depth_ - 1, kLeastFields);
  }
  return 0;
}
