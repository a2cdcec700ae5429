#include "machine/sinks/wav_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "machine/ports/sound_format.h"

namespace machine {

namespace {

constexpr std::uint16_t kChannels = kSoundChannels;
constexpr std::uint16_t kBytesPerSample = 2;
// The data size field is 32 bits and the RIFF size counts 36 more bytes.
constexpr std::uint64_t kMaxData = 0xffffffffull - 36;

void put16(std::uint8_t*& p, std::uint32_t v) {
  *p++ = static_cast<std::uint8_t>(v);
  *p++ = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t*& p, std::uint32_t v) {
  put16(p, v & 0xffff);
  put16(p, v >> 16);
}
void put_id(std::uint8_t*& p, const char (&id)[5]) {
  std::memcpy(p, id, 4);
  p += 4;
}

// The canonical 44-byte header of a PCM file holding data_bytes of samples.
void header(std::uint8_t (&h)[WavSink::kHeaderSize], std::uint32_t data_bytes) {
  std::uint8_t* p = h;
  put_id(p, "RIFF");
  put32(p, 36 + data_bytes);
  put_id(p, "WAVE");
  put_id(p, "fmt ");
  put32(p, 16);
  put16(p, 1);  // PCM
  put16(p, kChannels);
  put32(p, kSoundRate);
  put32(p, kSoundRate * kChannels * kBytesPerSample);
  put16(p, kChannels * kBytesPerSample);
  put16(p, 8 * kBytesPerSample);
  put_id(p, "data");
  put32(p, data_bytes);
}

// Writes all of the bytes at the offset; false with errno set when not.
bool write_all(int fd, const std::uint8_t* p, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t k = pwrite(fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return k == 0 ? (errno = ENOSPC, false) : false;
    p += k;
    n -= static_cast<std::size_t>(k);
    at += k;
  }
  return true;
}

}  // namespace

WavSink::WavSink(std::string path) : path_(std::move(path)), file_(std::make_unique<OutputFile>(path_)) {
  if (!file_->error().empty()) {
    fail(file_->why());
    file_.reset();
    return;
  }
  fd_ = file_->fd();
  std::uint8_t h[kHeaderSize];
  header(h, 0);
  if (!write_all(fd_, h, sizeof h, 0)) fail(std::strerror(errno));
}

WavSink::~WavSink() { close(); }

void WavSink::fail(const std::string& why) {
  if (error_.empty()) error_ = "cannot write the sound " + path_ + ": " + why;
}

void WavSink::play(std::uint64_t, std::span<const std::int16_t> samples) {
  if (fd_ < 0 || !error_.empty()) return;
  const std::size_t n = samples.size() * kBytesPerSample;
  if (bytes_ + n > kMaxData) return fail("the sound is too long for a WAV file");
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto v = static_cast<std::uint16_t>(samples[i]);  // little-endian, whatever the host
    bytes[2 * i] = static_cast<std::uint8_t>(v);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  if (!write_all(fd_, bytes.data(), n, static_cast<off_t>(kHeaderSize + bytes_))) {
    fail(std::strerror(errno));
    // Part of the field may have reached the file: it goes, so the file
    // holds whole fields only (a device such as /dev/full cannot be cut).
    (void)ftruncate(fd_, static_cast<off_t>(kHeaderSize + bytes_));
    return;
  }
  bytes_ += n;
  // The header follows the samples: if the process ends between the two,
  // it still names whole fields that are there.
  std::uint8_t h[kHeaderSize];
  header(h, static_cast<std::uint32_t>(bytes_));
  if (!write_all(fd_, h, sizeof h, 0)) fail(std::strerror(errno));
}

bool WavSink::close() {
  if (!file_) return error_.empty();
  // The header is completed even after an error: the samples written
  // before it stay playable, and the file takes its name.
  std::uint8_t h[kHeaderSize];
  header(h, static_cast<std::uint32_t>(bytes_));
  if (!write_all(fd_, h, sizeof h, 0)) fail(std::strerror(errno));
  if (!file_->keep()) fail(file_->why());
  file_.reset();
  fd_ = -1;
  return error_.empty();
}

}  // namespace machine
