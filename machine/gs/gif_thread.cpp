#include "machine/gs/gif_thread.h"

#include <utility>

#include "machine/machine.h"

namespace machine {

GifThread::GifThread(GifPath& target) : target_(target), thread_([this] { run(); }) {}

GifThread::~GifThread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void GifThread::gif_transfer(const std::uint8_t* qwords, std::size_t count) {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  std::vector<std::uint8_t> chunk;
  if (!spare_.empty()) {
    chunk = std::move(spare_.back());
    spare_.pop_back();
  }
  chunk.assign(qwords, qwords + count * 16);
  queue_.push_back(std::move(chunk));
  lock.unlock();
  work_.notify_one();
}

std::optional<std::string> GifThread::drain() {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return queue_.empty() && !drawing_; });
  return std::exchange(fault_, std::nullopt);
}

void GifThread::run() {
  for (;;) {
    std::vector<std::uint8_t> chunk;
    bool stopped;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      chunk = std::move(queue_.front());
      queue_.pop_front();
      drawing_ = true;
      stopped = fault_.has_value();
    }
    std::optional<std::string> fault;
    if (!stopped) {  // after a fault the GS takes nothing more
      try {
        target_.gif_transfer(chunk.data(), chunk.size() / 16);
      } catch (const DeferredFault& f) {
        fault = f.message;
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (fault) fault_ = std::move(fault);
      spare_.push_back(std::move(chunk));
      drawing_ = false;
    }
    progress_.notify_all();
  }
}

}  // namespace machine
