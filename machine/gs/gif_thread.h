// The GS drawing on a second host core. A DMA transfer still reads its
// memory when the DMA controller completes it (the data is copied then), so
// what the program sends does not depend on timing; the copy is then parsed
// and drawn on the GS thread, strictly in order, while the program goes on.
// Everything that looks at the drawing state first waits for the thread to
// catch up (drain).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/ee/dmac.h"

namespace machine {

class GifThread : public GifPath {
 public:
  explicit GifThread(GifPath& target);
  ~GifThread() override;

  // Copies the quadwords and queues them for drawing (EE thread).
  void gif_transfer(const std::uint8_t* qwords, std::size_t count) override;
  // Waits until everything queued has been drawn. Returns, once, the message
  // of a fault that stopped the GS on its thread.
  std::optional<std::string> drain();

 private:
  static constexpr std::size_t kMaxQueued = 8;
  void run();

  GifPath& target_;
  std::mutex mutex_;
  std::condition_variable work_, progress_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool drawing_ = false, quit_ = false;
  std::optional<std::string> fault_;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace machine
