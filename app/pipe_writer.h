// The write end of a pipe to another process (ffmpeg), written from the
// caller's thread. Each write copies the bytes into the pipe, waiting while
// the reader has no room, so the caller (the machine) runs no further
// ahead than the pipe holds and no other copy of the bytes is made. Small
// writes can be gathered into larger ones, so that the reader is woken
// once for many of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class PipeWriter {
 public:
  // Takes ownership of `fd`. The pipe is made to hold `capacity` bytes
  // where the system allows it (it works with less); writes are gathered
  // until `gather` bytes are waiting (0: each goes at once).
  PipeWriter(int fd, std::size_t capacity, std::size_t gather = 0);
  ~PipeWriter();
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  // Returns "" or why the bytes cannot be written (the reader stopped);
  // after a failure every write fails the same way.
  std::string write(std::span<const std::uint8_t> bytes);
  // Writes what is gathered, closes the pipe and returns "" or what failed.
  std::string close();

 private:
  std::string write_now(std::span<const std::uint8_t> bytes);

  int fd_;
  std::size_t gather_;
  std::vector<std::uint8_t> gathered_;
  std::string error_;
};
