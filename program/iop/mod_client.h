// The client of the MOD player on the IOP (module amigamod, server
// 0x0BADCA11). The song is placed in IOP memory through the IOP heap and
// played from there; the EE never parses it.
#pragma once
#include "kernel/sif_protocol.h"
#include "kernel/types.h"

// 0 bound and initialised; -1 when the player was not found (the next call
// tries again). With skip set, nothing but the bind is done.
s32 mod_init(s32 skip);
// Places the song in IOP memory and hands it to the player: the player's
// reply word 0, or -1 when the song could not be placed there (no heap
// service, no room, transfer refused) or the player could not be called.
s32 mod_load(const void* song, u32 size);
s32 mod_play(u32 word);

// The player's other commands (see machine/iop/mod_service.cpp for what the
// machine's player does with them).
s32 mod_cmd_144();
s32 mod_cmd_272(u32 value);
s32 mod_cmd_528(u32 out[4]);
s32 mod_cmd_2064();
s32 mod_cmd_2304(const void* area);

// Helpers of the player module's interface.
void mod_delay_clear(volatile u8* addr, s32 count);
void mod_copy_bytes(u8* dest, const u8* src, s32 count);
