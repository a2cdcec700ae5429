/*
 * Sends bytes to a pipe, optionally gathering them first: write appends to gathered_ until gather_
 * bytes wait, then write_now sends them with blocking writes. The first failure is kept in error_
 * and returned by every later call. close flushes what is left unless a failure came first, then
 * closes the descriptor once and marks it with -1.
 */
#include "app/pipe_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

PipeWriter::PipeWriter(int fd, std::size_t capacity, std::size_t gather) : fd_(fd), gather_(gather) {
  fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(capacity));
  gathered_.reserve(gather_);
}

PipeWriter::~PipeWriter() { close(); }

std::string PipeWriter::write(std::span<const std::uint8_t> bytes) {
  if (!error_.empty() || fd_ < 0) return error_.empty() ? "the pipe is closed" : error_;
  if (gather_ == 0) return write_now(bytes);
  gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
  if (gathered_.size() < gather_) return {};
  std::string error = write_now(gathered_);
  gathered_.clear();
  return error;
}

std::string PipeWriter::close() {
  if (fd_ < 0) return error_;
  if (!gathered_.empty() && error_.empty()) write_now(gathered_);
  gathered_.clear();
  ::close(fd_);
  fd_ = -1;
  return error_;
}

std::string PipeWriter::write_now(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as EIO, so the loop cannot spin; storing the message in error_
    // makes every later write fail the same way.
    if (n <= 0) return error_ = std::strerror(n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}
