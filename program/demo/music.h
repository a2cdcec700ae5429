// Starts the music on the IOP (initialisation step 5 of the main function).
#pragma once

// Loads the sound library ("rom0:LIBSD", else "host0:libsd.irx") and the
// MOD player ("host0:amigamod.irx"), hands the embedded song to the player
// and starts it. Without the sound library the demo runs silent and the
// player is never asked for.
void demo_start_music();
