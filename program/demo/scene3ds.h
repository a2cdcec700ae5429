// The 3D Studio scene loader: turns the embedded .3ds scene, once at start,
// into a chain of objects holding flat triangle arrays that the frame loop
// projects without any indexing.
#pragma once
#include <bit>

#include "kernel/types.h"
#include "vu0math/vu0math.h"

// One corner per Vector, a, b and c in the file's order; each corner is the
// vertex scaled by LOAD_3DS_SCALE with w = 1.0.
struct Triangle {
  Vector corner[3];
};

// One named object of the scene. The loader appends a fresh record after
// every named object, so the chain ends with an empty record (no name, no
// triangles, null next).
struct MeshObject {
  const char* name;      // points into the scene data, which must stay in place
  u32 triangle_count;    // 0 for an object without a face list (a light)
  Triangle* triangles;   // triangle_count entries, 16-byte aligned
  Vector* face_vectors;  // triangle_count entries, allocated with triangles, unused
  MeshObject* next;
};

// The single-precision float nearest 1/110: the scene's units to ours.
inline constexpr float LOAD_3DS_SCALE = std::bit_cast<float>(0x3c14f209u);

// Loads the scene of `size` bytes at `data` into the chain starting at the
// caller's zero-filled `head`; every further record and both arrays of each
// object come from aligned_alloc, zero-filled, and are never released by the
// program. Names point into `data`.
// Returns 0 on success; -1 if the data does not start with the main chunk
// id 0x4D4D (the chain is untouched then); -2 if the chunk structure is
// malformed (a length below 6, a chunk running past the chunk around it or
// the data, editor or mesh chunks nested more than 15 deep, a name without
// its NUL, a face index past the vertices its vertex list holds); -3 if
// memory runs out. The vertex list's count field is not consulted. After -2
// or -3 the walk has stopped, the chain ends with a null next and every
// record's triangles hold triangle_count entries.
int load_3ds_scene(MeshObject* head, const u8* data, u32 size);

// Releases what loads into `head` allocated: every record after it and the
// arrays of every record; `head` is zero-filled again. The demo never calls
// it (its scene lives as long as the program); host tools that load
// repeatedly do.
void load_3ds_release(MeshObject* head);

// The two walks of a load, run by load_3ds_scene on its state (the read
// position and the record being filled). load_3ds_main_chunk walks the main
// chunk at the read position; load_3ds_object reads the named object at the
// read position into the current record and leaves the read position at the
// end of that chunk. Both return 0 or one of the negative results above.
int load_3ds_main_chunk();
int load_3ds_object();

// Little-endian values at data + pos, assembled from single bytes so that
// they may sit at any address.
u32 load_3ds_read_u32(const u8* data, int pos);
u16 load_3ds_read_u16(const u8* data, int pos);
float load_3ds_read_f32(const u8* data, int pos);
