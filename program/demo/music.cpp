/*
 * Loads the sound library from ROM or the host, then the MOD player, and starts the embedded song.
 */
#include "demo/music.h"

#include "assets/assets.h"
#include "iop/iop_module.h"
#include "iop/mod_client.h"

void demo_start_music() {
  if (iop_load_module("rom0:LIBSD", 0, nullptr) < 0 && iop_load_module("host0:libsd.irx", 0, nullptr) < 0) return;
  iop_load_module("host0:amigamod.irx", 0, nullptr);
  mod_init(0);
  mod_load(demo_mod, demo_mod_size);
  mod_play(0);
}
