// The loader's view of the program's asset slots: what a run may replace
// (corvane --scene and friends) before the program starts, exactly as if
// other bytes had been built into the executable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct AssetSlot {
  const char* name;               // "scene", ...
  const unsigned char** data;     // the program's pointer
  unsigned int* size;             // the program's size
  const unsigned char* embedded;  // the bytes built into the executable
  unsigned int embedded_size;
  unsigned int alignment;         // of the bytes' address
};

std::span<AssetSlot> asset_slots();
AssetSlot* asset_slot(std::string_view name);

// Points the slot at a copy of bytes, placed at a 32-bit EE address with
// the slot's alignment and followed by zero bytes to the next boundary.
// The copy lives until the slot is replaced or restored. False, with the
// slot unchanged, when EE memory has no room for the copy.
bool asset_replace(AssetSlot& slot, const std::vector<std::uint8_t>& bytes);
// Puts every slot back to its embedded bytes.
void asset_restore_all();
