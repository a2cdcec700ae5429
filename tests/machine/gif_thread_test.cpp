// The GS thread: what drain() promises to those that look at the drawing
// state (the TV picture, a GS register) on the EE thread.
#include "machine/gs/gif_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>

namespace {

// A GS that takes its time over each transfer: it draws once let go.
class SlowGs : public machine::GifPath {
 public:
  void gif_transfer(const std::uint8_t*, std::size_t count) override {
    started.release();
    std::unique_lock lock(mutex_);
    go_.wait(lock, [this] { return let_go_; });
    drawn += count;
  }
  void let_go() {
    {
      std::lock_guard lock(mutex_);
      let_go_ = true;
    }
    go_.notify_all();
  }

  std::binary_semaphore started{0};
  std::atomic<std::size_t> drawn = 0;

 private:
  std::mutex mutex_;
  std::condition_variable go_;
  bool let_go_ = false;
};

// The queue is empty as soon as the GS thread takes the last transfer;
// drain() returns only once it is drawn. The GS is let go a while after
// drain() is called, so a drain that returned early would see nothing drawn.
TEST(GifThread, DrainWaitsForTheTransferTheGsIsDrawing) {
  SlowGs gs;
  machine::GifThread thread(gs);
  alignas(16) const std::uint8_t quadword[16] = {};
  thread.gif_transfer(quadword, 1);
  gs.started.acquire();  // taken off the queue, being drawn
  std::thread later([&gs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gs.let_go();
  });
  EXPECT_EQ(thread.drain(), std::nullopt);
  EXPECT_EQ(gs.drawn, 1u) << "drain() returned while the GS was still drawing";
  later.join();
}

}  // namespace
