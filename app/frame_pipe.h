// Frames written to a pipe on a thread of their own. push() copies the
// frame into a short queue and returns at once unless the queue is full,
// so the machine makes the next frame while the reader (ffmpeg) takes the
// last one; the queue's depth bounds how far ahead it can run.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

class FramePipe {
 public:
  // Takes ownership of `fd`, the write end of the pipe.
  FramePipe(int fd, std::size_t depth);
  ~FramePipe();
  FramePipe(const FramePipe&) = delete;
  FramePipe& operator=(const FramePipe&) = delete;

  // Queues a copy of the frame. Returns "" or why frames can no longer be
  // written (the reader stopped).
  std::string push(std::span<const std::uint8_t> frame);
  // Writes what is queued, closes the pipe and returns "" or what failed.
  std::string close();

 private:
  void write_frames();

  int fd_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queued_;
  std::vector<std::vector<std::uint8_t>> spare_;  // written buffers, reused
  bool closing_ = false;
  std::string error_;
  std::thread writer_;
};
