// How much sound the window keeps queued ahead of the sound card. Two
// fields while the machine keeps up; each time the card runs dry (the
// machine fell behind and the card had nothing to play) a field of silence
// goes in first and the queue grows by a field, up to about 100 ms; after
// each stretch of steady running it shrinks by a field again. Fewer fields
// keep the sound close to the picture; more ride out a busy machine.
#pragma once
#include <chrono>
#include <cstdint>

class SoundQueue {
 public:
  static constexpr int kLeastFields = 2;
  static constexpr int kSteadyFields = 500;  // 10 s of PAL
  static constexpr std::chrono::milliseconds kMostDelay{100};

  explicit SoundQueue(std::chrono::nanoseconds field_period)
      : most_fields_(static_cast<int>(kMostDelay / std::chrono::duration<double>(field_period) + 0.5)) {}

  // A field's sound is about to be queued; card_dry: nothing is queued.
  // Returns the fields of silence to queue before it.
  int on_field(bool card_dry);
  // The sound stopped (a pause or a fast spell): the card runs dry on
  // purpose, and the first field after it gets its silence uncounted.
  void stop() { playing_ = false; }

  // Fields to keep queued.
  int depth() const { return depth_; }
  int most_fields() const { return most_fields_; }
  // Fields of silence put in where the card ran dry while playing.
  std::uint64_t silent_fields() const { return silent_fields_; }

 private:
  int most_fields_;
  int depth_ = kLeastFields;
  int steady_ = 0;  // fields since the card last ran dry or the queue shrank
  bool playing_ = false;
  std::uint64_t silent_fields_ = 0;
};
