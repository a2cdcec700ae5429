/*
 * Ties each named asset slot to the program's own pointer and size globals and to the bytes built
 * into the executable. asset_replace copies new bytes into EE memory, points the program's globals
 * at the copy, and keeps the copy in g_copies at the slot's index. The copy therefore lives for as
 * long as the slot shows it. asset_restore_all points every slot back at its embedded bytes and
 * releases every copy.
 */
#include "machine/asset_slots/asset_slots.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "assets/assets.h"
#include "machine/ee/memory.h"

// The bytes built into the executable, and the program's slots that point
// at them (made by corvane_embed, program/assets/CMakeLists.txt).
extern "C" {
extern const unsigned char scene_3ds_embedded[];
extern const unsigned int scene_3ds_embedded_size;
extern const unsigned char demo_mod_embedded[];
extern const unsigned int demo_mod_embedded_size;
extern const unsigned char banner_iif_embedded[];
extern const unsigned int banner_iif_embedded_size;
extern const unsigned char flash_iif_embedded[];
extern const unsigned int flash_iif_embedded_size;
}

namespace {

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Copy = std::unique_ptr<unsigned char, FreeDeleter>;

// A slot's position in this table is also its index into g_copies.
AssetSlot g_slots[] = {
    {"scene", &scene_3ds, &scene_3ds_size, scene_3ds_embedded, scene_3ds_embedded_size, 16},
    {"module", &demo_mod, &demo_mod_size, demo_mod_embedded, demo_mod_embedded_size, 16},
    {"banner", &banner_iif, &banner_iif_size, banner_iif_embedded, banner_iif_embedded_size, 128},
    {"flash", &flash_iif, &flash_iif_size, flash_iif_embedded, flash_iif_embedded_size, 128},
};
Copy g_copies[std::size(g_slots)];

}  // namespace

std::span<AssetSlot> asset_slots() { return g_slots; }

AssetSlot* asset_slot(std::string_view name) {
  for (AssetSlot& s : g_slots)
    if (name == s.name) return &s;
  return nullptr;
}

bool asset_replace(AssetSlot& slot, const std::vector<std::uint8_t>& bytes) {
  const std::size_t a = slot.alignment;
  // Rounds up past the end rather than to it. With alignment 16, 30 bytes pad to 32, and an exact
  // 32 bytes pads to 48, so a zero byte always follows the data.
  const std::size_t padded = (bytes.size() / a + 1) * a;  // at least one zero byte follows
  // Placed as the program's own heap blocks are, at a 32-bit EE address
  // like the embedded bytes.
  Copy copy(static_cast<unsigned char*>(machine::ee_allocate(a, padded)));
  // On failure, the slot and any earlier copy stay as they were.
  if (!copy) return false;
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  std::memset(copy.get() + bytes.size(), 0, padded - bytes.size());
  *slot.data = copy.get();
  *slot.size = static_cast<unsigned int>(bytes.size());
  // The index comes from the slot's address, so slot must be an element of g_slots. The previous
  // copy is freed only after the program's pointer has moved to the new one.
  g_copies[&slot - g_slots] = std::move(copy);
  return true;
}

void asset_restore_all() {
  for (std::size_t i = 0; i < std::size(g_slots); ++i) {
    *g_slots[i].data = g_slots[i].embedded;
    *g_slots[i].size = g_slots[i].embedded_size;
    // Each copy is released only after its slot points back at embedded bytes.
    g_copies[i].reset();
  }
}
