#include "machine/gs/gif_thread.h"

#include <utility>

#include "machine/ports/fault_reporter.h"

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
  Work work;
  {
    std::unique_lock lock(mutex_);
    wait_for_room(lock);
    if (!spare_.empty()) {
      work.qwords = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  work.qwords.assign(qwords, qwords + count * 16);  // the copy needs no lock
  queue(std::move(work));
}

std::uint64_t GifThread::post(std::function<void()> task) { return queue(Work{{}, std::move(task)}); }

void GifThread::wait_for_room(std::unique_lock<std::mutex>& lock) {
  progress_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
}

std::uint64_t GifThread::queue(Work work) {
  std::uint64_t ticket;
  {
    std::unique_lock lock(mutex_);
    wait_for_room(lock);
    queue_.push_back(std::move(work));
    ticket = ++queued_;
  }
  work_.notify_one();
  return ticket;
}

void GifThread::wait_for(std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this, ticket] { return done_ >= ticket; });
}

std::optional<std::string> GifThread::drain() {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return queue_.empty() && !drawing_; });
  return std::exchange(fault_, std::nullopt);
}

void GifThread::run() {
  for (;;) {
    Work work;
    bool stopped;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
      drawing_ = true;
      stopped = fault_.has_value();
    }
    std::optional<std::string> fault;
    if (!stopped) {  // after a fault the GS takes nothing more
      try {
        if (work.task)
          work.task();
        else
          target_.gif_transfer(work.qwords.data(), work.qwords.size() / 16);
      } catch (const DeferredFault& f) {
        fault = f.message;
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (fault) fault_ = std::move(fault);
      if (!work.task) spare_.push_back(std::move(work.qwords));
      drawing_ = false;
      ++done_;
    }
    progress_.notify_all();
  }
}

}  // namespace machine
