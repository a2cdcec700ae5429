/*
 * Runs the GS's GIF work on a thread of its own: gif_transfer packs each transfer into a reused
 * buffer and queues it, post queues a task, and run takes items in order, unpacking transfers into
 * the target's gif_transfer and gif_line_run calls. Each queued item gets a ticket from queued_,
 * and run raises done_ after each item, so wait_for(ticket) returns once that item and all before
 * it are finished. Producers block while kMaxQueued items wait. A DeferredFault is kept, and items
 * are skipped until drain returns and clears it.
 */
#include "machine/gs/gif_thread.h"

#include <chrono>
#include <utility>

#include "machine/ports/fault_reporter.h"

namespace machine {

namespace {

// Spins until ready() holds, for at most about 50 microseconds; returns
// whether it held.
template <typename Ready>
bool spin_until(Ready ready) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::microseconds(50);
  for (;;) {
    // The clock is read only after each 64 polls, to keep it off the polling path.
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      __asm__ __volatile__("yield");
#endif
    }
    if (Clock::now() > give_up) return false;
    std::this_thread::yield();  // to a thread that waits for this core, on a busy machine
  }
}

}  // namespace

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
    // Waiting for room before taking a spare buffer lets the worker return buffers first.
    wait_for_room(lock);
    if (!spare_.empty()) {
      work.packed = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // The copy needs no lock; the buffer only grows, so that it is not
  // cleared again for every transfer.
  if (work.packed.size() < line_runs::packed_bound(count)) work.packed.resize(line_runs::packed_bound(count));
  work.words = line_runs::pack(qwords, count, work.packed.data());
  queue(std::move(work));
}

std::uint64_t GifThread::post(std::function<void()> task) { return queue(Work{{}, 0, std::move(task)}); }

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
  // The acquire load pairs with the release in run, so what the item drew is seen without taking
  // the lock.
  if (spin_until([&] { return done_.load(std::memory_order_acquire) >= ticket; })) return;
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this, ticket] { return done_ >= ticket; });
}

std::optional<std::string> GifThread::drain() {
  // The spin's result is ignored; the locked wait decides, and drawing_ covers an item taken but
  // not yet finished.
  spin_until([this] { return done_.load(std::memory_order_acquire) == queued_.load(std::memory_order_relaxed); });
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return queue_.empty() && !drawing_; });
  return std::exchange(fault_, std::nullopt);
}

void GifThread::run() {
  for (std::uint64_t taken = 0;; ++taken) {
    Work work;
    bool stopped;
    // Polling picks up new work without sleeping; the wait below still checks under the lock.
    spin_until([&] { return queued_.load(std::memory_order_acquire) > taken; });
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
          line_runs::unpack(
              work.packed.data(), work.words,
              [this](const std::uint8_t* q, std::size_t count) { target_.gif_transfer(q, count); },
              [this](const line_runs::Run& run) { target_.gif_line_run(run); });
      } catch (const DeferredFault& f) {
        fault = f.message;
      }
    }
    {
      std::lock_guard lock(mutex_);
      if (fault) fault_ = std::move(fault);
      // Only transfers hand their buffer back to spare_; tasks carry an empty one.
      if (!work.task) spare_.push_back(std::move(work.packed));
      drawing_ = false;
      // done_ rises under the mutex, so a progress_ waiter cannot miss the notify.
      done_.fetch_add(1, std::memory_order_release);
    }
    progress_.notify_all();
  }
}

}  // namespace machine
