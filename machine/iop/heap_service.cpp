// The IOP heap service.
#include <cstring>

#include "machine/iop/iop.h"
#include "machine/iop/services.h"

namespace machine {

namespace {

class HeapService : public IopService {
 public:
  explicit HeapService(Iop& iop) : IopService(iop, IOP_HEAP_SERVER, "IOP heap") {}

  std::vector<std::uint8_t> call(std::uint32_t proc, std::span<const std::uint8_t> request) override {
    const std::uint32_t w0 = word_at(request, 0);
    switch (proc) {
      // Procedure 1 allocates as many bytes as the first request word asks for; the address comes
      // back as a signed word, 0 when there is no room.
      case 1: return reply_word(static_cast<std::int32_t>(iop_.heap().alloc(w0)));
      // Procedure 2 frees the block that starts at the first request word: 0 when it did, -1 when
      // no block starts there.
      case 2: return reply_word(iop_.heap().free(w0) ? 0 : -1);
      case 3: return reply_word(load_file(w0, request));
    }
    return reply_word(-1);
  }

 private:
  std::int32_t load_file(std::uint32_t addr, std::span<const std::uint8_t> request) {
    // The path text starts at byte 4, so a request needs at least one byte past the address word.
    if (request.size() < 5) return -1;
    const std::string p = text_at(request, 4, 252);
    std::optional<IopHeap::Block> block = iop_.heap().block_at(addr);
    if (!block) return -2;
    // The file may fill only the rest of the block from addr: a 0x100-byte block at 0x1000 with
    // addr 0x1040 leaves room 0xc0.
    const std::uint32_t room = block->addr + block->size - addr;
    HostFile f = iop_.host_file(p, room);
    // -2 means no block holds addr, or the file is too big for the room left; -1 is any other
    // failure.
    if (f.error == HostFileError::too_large) return -2;
    if (f.error != HostFileError::none) return -1;
    if (!f.bytes.empty())
      std::memcpy(iop_.memory(addr, static_cast<std::uint32_t>(f.bytes.size()), "heap file load"), f.bytes.data(),
                  f.bytes.size());
    return static_cast<std::int32_t>(f.bytes.size());
  }
};

}  // namespace

std::unique_ptr<IopService> make_heap_service(Iop& iop) { return std::make_unique<HeapService>(iop); }

}  // namespace machine
