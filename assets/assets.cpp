// The asset slots as the program starts: each points at the bytes built
// into the executable (corvane_embed, CMakeLists.txt in this folder).
#include "assets/assets.h"

extern "C" {
extern const unsigned char scene_3ds_embedded[];
extern const unsigned int scene_3ds_embedded_size;
extern const unsigned char demo_mod_embedded[];
extern const unsigned int demo_mod_embedded_size;
extern const unsigned char banner_iif_embedded[];
extern const unsigned int banner_iif_embedded_size;
extern const unsigned char flash_iif_embedded[];
extern const unsigned int flash_iif_embedded_size;

const unsigned char* scene_3ds = scene_3ds_embedded;
unsigned int scene_3ds_size = scene_3ds_embedded_size;
const unsigned char* demo_mod = demo_mod_embedded;
unsigned int demo_mod_size = demo_mod_embedded_size;
const unsigned char* banner_iif = banner_iif_embedded;
unsigned int banner_iif_size = banner_iif_embedded_size;
const unsigned char* flash_iif = flash_iif_embedded;
unsigned int flash_iif_size = flash_iif_embedded_size;
}
