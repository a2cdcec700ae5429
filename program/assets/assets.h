// The demo's assets as the program sees them: each one a pointer to its
// bytes and their size. The embedded copies (corvane_embed,
// program/assets/CMakeLists.txt) are what the slots hold when the program starts,
// unless the program loader was told to place other bytes there
// (machine/asset_slots/asset_slots.h).
#pragma once

extern "C" {
// The 3D Studio scene written by tools/make_scene (16-byte aligned).
extern const unsigned char* scene_3ds;
extern unsigned int scene_3ds_size;
// The four-channel Protracker song written by tools/make_mod (16-byte
// aligned).
extern const unsigned char* demo_mod;
extern unsigned int demo_mod_size;
// The two IIF1 images (128-byte aligned, zero bytes to the next boundary):
// the 512 x 128 banner drawn every frame and the 320 x 240 flash picture.
extern const unsigned char* banner_iif;
extern unsigned int banner_iif_size;
extern const unsigned char* flash_iif;
extern unsigned int flash_iif_size;
}
