// An RPC service that runs on the machine's IOP. The IOP's RPC layer
// places each request in the service's receive buffer, calls the service
// and sends the reply back to the caller. A service knows its server id,
// its name (for the machine's messages) and the IOP it runs on.
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/ports/packet_words.h"

namespace machine {

class Iop;

class IopService {
 public:
  IopService(Iop& iop, std::uint32_t id, const char* name) : iop_(iop), id_(id), name_(name) {}
  virtual ~IopService() = default;
  std::uint32_t id() const { return id_; }
  const char* name() const { return name_; }
  // Runs procedure proc on the request bytes and returns the reply. The
  // caller receives exactly the number of bytes it asked for: a shorter
  // reply is followed by zero bytes.
  virtual std::vector<std::uint8_t> call(std::uint32_t proc, std::span<const std::uint8_t> request) = 0;

 protected:
  Iop& iop_;

 private:
  std::uint32_t id_;
  const char* name_;
};

// Little-endian words of requests and replies (word_at: machine/ports/packet_words.h).
// The text from offset up to its zero byte, read within max bytes and
// within the request; max bytes long when they hold no zero byte.
inline std::string text_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t max) {
  if (offset >= bytes.size()) return {};
  std::span<const std::uint8_t> rest = bytes.subspan(offset, std::min(max, bytes.size() - offset));
  return {rest.begin(), std::find(rest.begin(), rest.end(), std::uint8_t{0})};
}
inline void put_word(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::vector<std::uint8_t> reply_word(std::int32_t value) {
  std::vector<std::uint8_t> r;
  put_word(r, 0, static_cast<std::uint32_t>(value));
  return r;
}

}  // namespace machine
