/*
 * Passes frames from the caller to a writer thread that writes them to the pipe's descriptor.
 * push() waits while the queue holds depth_ frames, copies the frame into a reused buffer and
 * wakes the writer, which takes frames in order. A write failure is stored in error_, drops the
 * queue and wakes push(). close() sets closing_, lets the writer empty the queue, then joins it
 * and closes the descriptor.
 */
#include "app/frame_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FramePipe::FramePipe(int fd, std::size_t depth) : fd_(fd), depth_(depth) {
  // A pipe that holds a whole frame takes it in one write, not sixteen
  // (64 KiB at a time); where the system allows less, it still works.
  fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
  writer_ = std::thread([this] { write_frames(); });
}

FramePipe::~FramePipe() { close(); }

std::string FramePipe::push(std::span<const std::uint8_t> frame) {
  std::unique_lock lock(mutex_);
  // Blocks while depth_ frames are queued: with depth 2, the machine runs at most two frames ahead
  // of the writer.
  changed_.wait(lock, [this] { return queued_.size() < depth_ || !error_.empty(); });
  if (!error_.empty() || closing_) return error_.empty() ? "the pipe is closed" : error_;
  std::vector<std::uint8_t> buffer;
  // A written buffer is reused, so a frame no larger than its capacity needs no new allocation.
  if (!spare_.empty()) buffer = std::move(spare_.back()), spare_.pop_back();
  buffer.assign(frame.begin(), frame.end());
  queued_.push_back(std::move(buffer));
  changed_.notify_all();
  return {};
}

std::string FramePipe::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  if (writer_.joinable()) writer_.join();
  if (fd_ >= 0) ::close(fd_), fd_ = -1;
  return error_;
}

void FramePipe::write_frames() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || closing_; });
    // The queue is only empty here once closing_ is set, so the writer leaves after the last
    // queued frame is written.
    if (queued_.empty()) return;
    std::vector<std::uint8_t> frame = std::move(queued_.front());
    queued_.pop_front();
    // The lock is released during the write, so push() can queue the next frame while this one
    // waits on the reader.
    lock.unlock();
    const std::uint8_t* p = frame.data();
    std::size_t left = frame.size();
    std::string failure;
    while (left > 0) {
      ssize_t n = write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns zero bytes is reported as EIO.
        failure = std::strerror(n < 0 ? errno : EIO);
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    lock.lock();
    spare_.push_back(std::move(frame));
    if (!failure.empty()) {
      // Nothing more reaches the reader: what is queued is dropped.
      error_ = failure;
      queued_.clear();
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}
