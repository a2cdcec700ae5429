#include "machine/sinks/wav_sink.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/iop/mod_player.h"

namespace machine {

namespace {

constexpr std::uint16_t kChannels = 2;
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
  put32(p, ModPlayer::kRate);
  put32(p, ModPlayer::kRate * kChannels * kBytesPerSample);
  put16(p, kChannels * kBytesPerSample);
  put16(p, 8 * kBytesPerSample);
  put_id(p, "data");
  put32(p, data_bytes);
}

}  // namespace

WavSink::WavSink(std::string path) : path_(std::move(path)) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) {
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
    return;
  }
  std::uint8_t h[kHeaderSize];
  header(h, 0);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) fail(std::strerror(errno));
}

WavSink::~WavSink() { close(); }

void WavSink::fail(const std::string& why) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + why;
}

void WavSink::play(std::uint64_t, std::span<const std::int16_t> samples) {
  if (!file_ || !error_.empty()) return;
  const std::size_t n = samples.size() * kBytesPerSample;
  if (bytes_ + n > kMaxData) return fail("the sound is too long for a WAV file");
  std::uint8_t buffer[4096];
  std::size_t i = 0;
  while (i < samples.size()) {
    std::size_t k = 0;
    for (; k + 2 <= sizeof buffer && i < samples.size(); ++i) {
      auto v = static_cast<std::uint16_t>(samples[i]);  // little-endian, whatever the host
      buffer[k++] = static_cast<std::uint8_t>(v);
      buffer[k++] = static_cast<std::uint8_t>(v >> 8);
    }
    if (std::fwrite(buffer, 1, k, file_) != k) return fail(std::strerror(errno));
  }
  bytes_ += n;
}

bool WavSink::close() {
  if (!file_) return error_.empty();
  if (error_.empty()) {
    std::uint8_t h[kHeaderSize];
    header(h, static_cast<std::uint32_t>(bytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
      fail(std::strerror(errno));
  }
  if (std::fclose(file_) != 0) fail(std::strerror(errno));
  file_ = nullptr;
  return error_.empty();
}

}  // namespace machine
