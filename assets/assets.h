// The demo's assets, embedded in the executable as read-only data by
// corvane_embed (assets/CMakeLists.txt).
#pragma once

extern "C" {
// The 3D Studio scene written by tools/make_scene.
extern const unsigned char scene_3ds[];
extern const unsigned int scene_3ds_size;
}
