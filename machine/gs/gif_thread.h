// The GS drawing on a second host core. A DMA transfer still reads its
// memory when the DMA controller completes it (the data is copied then, in
// the compact form of machine/gs/line_runs.h), so what the program sends
// does not depend on timing; the copy is then parsed and drawn on the GS
// thread, strictly in order, while the program goes on. Everything that
// looks at the drawing state first waits for the thread to catch up
// (drain), or has its work done on the thread in order (post).
//
// A thread about to wait for the other spins for up to 50 microseconds
// first: the program hands over a packet buffer every few tens of
// microseconds, and waking a sleeping thread can take longer than that.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/ports/gif_path.h"

namespace machine {

class GifThread : public GifPath {
 public:
  explicit GifThread(GifPath& target);
  ~GifThread() override;

  // Copies the quadwords and queues them for drawing (EE thread).
  void gif_transfer(const std::uint8_t* qwords, std::size_t count) override;
  // Queued as a task, in order with the quadwords.
  void gif_transfer_end(std::uint64_t serial) override {
    post([this, serial] { target_.gif_transfer_end(serial); });
  }
  // Queues a task that runs on the GS thread once everything queued before
  // it has been drawn (skipped after a fault); returns its ticket.
  std::uint64_t post(std::function<void()> task);
  // Waits until the work of a ticket is done (or skipped).
  void wait_for(std::uint64_t ticket);
  // Waits until everything queued has been drawn. Returns, once, the message
  // of a fault that stopped the GS on its thread.
  std::optional<std::string> drain();

 private:
  static constexpr std::size_t kMaxQueued = 8;
  // Quadwords to draw, or a task.
  struct Work {
    std::vector<std::uint64_t> packed;  // line_runs::pack's form, in its first words
    std::size_t words = 0;
    std::function<void()> task;
  };
  // Only the EE thread queues work, so room found stays free.
  void wait_for_room(std::unique_lock<std::mutex>& lock);
  // Waits for room, queues the work and returns its ticket.
  std::uint64_t queue(Work work);
  void run();

  GifPath& target_;
  std::mutex mutex_;
  std::condition_variable work_, progress_;
  std::deque<Work> queue_;
  std::vector<std::vector<std::uint64_t>> spare_;
  // Tickets handed out and finished: changed under the mutex, read without
  // it by a thread that spins before it blocks.
  std::atomic<std::uint64_t> queued_ = 0, done_ = 0;
  bool drawing_ = false, quit_ = false;
  std::optional<std::string> fault_;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace machine
