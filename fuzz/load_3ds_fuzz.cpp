// Loads arbitrary bytes as a 3DS scene and reads everything the chain it
// leaves points at, whatever the load returned.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "demo/scene3ds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xffffffffu) return 0;
  MeshObject head{};
  load_3ds_scene(&head, data, static_cast<u32>(size));

  volatile float sink = 0;
  std::size_t records = 0;
  for (const MeshObject* o = &head; o; o = o->next) {
    // Every record after the head stands for a named object of at least
    // seven bytes; more records than that means the chain loops.
    if (++records > size / 7 + 1) __builtin_trap();
    if (o->name) {
      auto name = reinterpret_cast<const std::uint8_t*>(o->name);
      if (name < data || name >= data + size || !std::memchr(name, 0, static_cast<std::size_t>(data + size - name)))
        __builtin_trap();
    }
    for (u32 i = 0; i < o->triangle_count; ++i) {
      for (const Vector& v : o->triangles[i].corner) sink = sink + v.x + v.y + v.z + v.w;
      sink = sink + o->face_vectors[i].w;
    }
  }
  load_3ds_release(&head);
  return 0;
}
