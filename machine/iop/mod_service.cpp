// The MOD player service of the module amigamod (server 0x0BADCA11). It
// plays a song from IOP memory on the machine's MOD player; the sound
// output takes the samples every vertical blank.
//
// Procedures (request and reply words little-endian):
//   16   init: the 16-byte block "amigaModInit !"; stops and forgets any
//        song. Reply word 0: 0, or -1 for another block.
//   32   load: word 0 the IOP address of the song (a heap block). The song
//        is read from there (its size taken from its header, at most to
//        the end of the block) and left stopped. Reply word 0: 0, or -1
//        when the address holds no song.
//   128  play: from the current position. Reply word 0: 0, or -1 without
//        a song.
//   144  stop: silent, the song back at its start.
//   272  volume: word 0 the master volume, 0 (silent) to 0x3FFF (full).
//   528  status: reply words 1 to 4: 1 while playing, the order position,
//        the row, the volume (0 to 0x3FFF).
//   2064 pause: pauses a playing song, resumes a paused one.
//   2304 play file: the 252-byte request holds a path the IOP can open
//        ("host0:..."), zero-terminated; that song replaces the current one
//        and plays. A file that cannot be read or played leaves the current
//        song as it was.
#include <algorithm>
#include <cstring>

#include "machine/iop/iop.h"
#include "machine/iop/mod_player.h"
#include "machine/iop/services.h"

namespace machine {

namespace {

constexpr std::uint32_t kFullVolume = 0x3fff;

class ModService : public IopService {
 public:
  explicit ModService(Iop& iop) : IopService(iop, MOD_PLAYER_SERVER, "MOD player"), player_(iop.mod_player()) {}

  std::vector<std::uint8_t> call(std::uint32_t proc, std::span<const std::uint8_t> request) override {
    switch (proc) {
      case 16: {
        static const char kInit[16] = "amigaModInit !";
        if (request.size() < 16 || std::memcmp(request.data(), kInit, 16) != 0) return reply_word(-1);
        player_.unload();
        return reply_word(0);
      }
      case 32: return reply_word(load(word_at(request, 0)) ? 0 : -1);
      case 128:
        if (!player_.loaded()) return reply_word(-1);
        player_.play();
        return reply_word(0);
      case 144:
        player_.stop();
        return {};
      case 272: {
        volume_ = std::min(word_at(request, 0), kFullVolume);
        player_.set_volume(static_cast<int>((volume_ * 256 + kFullVolume / 2) / kFullVolume));
        return {};
      }
      case 528: {
        std::vector<std::uint8_t> r(20);
        put_word(r, 4, player_.playing() ? 1 : 0);
        put_word(r, 8, static_cast<std::uint32_t>(player_.order()));
        put_word(r, 12, static_cast<std::uint32_t>(player_.row()));
        put_word(r, 16, volume_);
        return r;
      }
      case 2064:
        if (player_.loaded()) player_.set_paused(!player_.paused());
        return {};
      case 2304: {
        HostFile f = iop_.host_file(text_at(request, 0, 252), Iop::kMemorySize);
        if (f.error == HostFileError::none && protracker_song_size(f.bytes) && player_.load(f.bytes)) player_.play();
        return {};
      }
    }
    return reply_word(-1);
  }

 private:
  bool load(std::uint32_t addr) {
    std::optional<IopHeap::Block> block = iop_.heap().block_at(addr);
    if (!block) return false;
    const std::uint32_t room = block->addr + block->size - addr;
    std::span<const std::uint8_t> bytes(iop_.memory(addr, room, "MOD player"), room);
    const std::size_t size = protracker_song_size(bytes);
    if (size == 0) return false;
    return player_.load(bytes.first(std::min<std::size_t>(size, room)));
  }

  ModPlayer& player_;
  std::uint32_t volume_ = kFullVolume;
};

}  // namespace

std::unique_ptr<IopService> make_mod_service(Iop& iop) { return std::make_unique<ModService>(iop); }

}  // namespace machine
