// The 3DS scene loader. Of the chunk format it reads only the main chunk,
// the editor chunk, named objects, triangle meshes, vertex lists and face
// lists; every other chunk is skipped by its length. Every chunk is checked
// against the chunk that holds it before anything in it is read, so the walk
// never leaves the data, whatever the data holds.
#include "demo/scene3ds.h"

#include <cstdlib>
#include <cstring>

#include "kernel/hardware.h"

namespace {

constexpr u16 kMainChunk = 0x4D4D;
constexpr u16 kEditor = 0x3D3D;
constexpr u16 kNamedObject = 0x4000;
constexpr u16 kMesh = 0x4100;
constexpr u16 kVertexList = 0x4110;
constexpr u16 kFaceList = 0x4120;

constexpr int kHeaderSize = 6;
constexpr int kListHeaderSize = 8;  // chunk header and the u16 count
constexpr int kVertexSize = 12;
constexpr int kFaceSize = 8;

constexpr int kWrongFirstId = -1;
constexpr int kMalformed = -2;
constexpr int kOutOfMemory = -3;

// State of one load, shared by the walks.
EE_BSS const u8* load_3ds_pos;        // read position
EE_BSS const u8* load_3ds_data_end;   // end of the data handed to the load
EE_BSS MeshObject* load_3ds_current;  // record being filled

// The end of the chunk at `chunk`, or null unless its header and contents
// lie within `bound` and its length covers at least the header.
const u8* chunk_end(const u8* chunk, const u8* bound) {
  if (bound - chunk < kHeaderSize) return nullptr;
  u32 length = load_3ds_read_u32(chunk, 2);
  if (length < kHeaderSize || length > static_cast<std::size_t>(bound - chunk)) return nullptr;
  return chunk + length;
}

// The ends of the chunks a walk is in, outermost first. Every chunk must lie
// within the innermost one; when the walk reaches that one's end it goes
// back to the chunk around it, at every depth.
class EnteredChunks {
 public:
  // False when `chunk_end` is null (a malformed chunk) or the nesting is
  // deeper than any scene needs.
  bool enter(const u8* chunk_end) {
    if (!chunk_end || depth_ == kMaxDepth) return false;
    end_[depth_++] = chunk_end;
    return true;
  }
  // Goes back out of every chunk that ends at `pos`, then gives the end of
  // the chunk at `pos`, checked against the innermost one (null if malformed).
  const u8* next_chunk_end(const u8* pos) {
    while (depth_ > 1 && pos == end_[depth_ - 1]) --depth_;
    return chunk_end(pos, end_[depth_ - 1]);
  }
  const u8* outermost() const { return end_[0]; }

 private:
  static constexpr int kMaxDepth = 16;
  const u8* end_[kMaxDepth];
  int depth_ = 0;
};

// Zero-filled, 16-byte aligned heap memory (aligned_alloc wants a multiple
// of the alignment; an empty array still gets a block of its own).
void* alloc_zeroed(std::size_t bytes) {
  bytes = bytes ? (bytes + 15) & ~std::size_t{15} : 16;
  void* p = std::aligned_alloc(16, bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

Vector scaled_vertex(const u8* vertex) {
  return Vector{load_3ds_read_f32(vertex, 0) * LOAD_3DS_SCALE, load_3ds_read_f32(vertex, 4) * LOAD_3DS_SCALE,
                load_3ds_read_f32(vertex, 8) * LOAD_3DS_SCALE, 1.0f};
}

// Reads the face list [list, list_end) into `object`, taking the corners
// from `vertices` (null when the object has had no vertex list since its
// last face list: the triangles then stay zero). All indices are checked
// before the object is changed, so a bad one leaves it as it was.
int read_face_list(MeshObject* object, const u8* list, const u8* list_end, const u8* vertices, u32 vertex_count) {
  if (list_end - list < kListHeaderSize) return kMalformed;
  u32 count = load_3ds_read_u16(list, kHeaderSize);
  const u8* faces = list + kListHeaderSize;
  if (static_cast<std::size_t>(count) * kFaceSize > static_cast<std::size_t>(list_end - faces)) return kMalformed;
  if (vertices) {
    for (u32 i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k)
        if (load_3ds_read_u16(faces + kFaceSize * i, 2 * k) >= vertex_count) return kMalformed;
  }

  auto* triangles = static_cast<Triangle*>(alloc_zeroed(count * sizeof(Triangle)));
  auto* face_vectors = static_cast<Vector*>(alloc_zeroed(count * sizeof(Vector)));
  if (!triangles || !face_vectors) {
    std::free(triangles);
    std::free(face_vectors);
    return kOutOfMemory;
  }
  if (vertices) {
    for (u32 i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k)
        triangles[i].corner[k] =
            scaled_vertex(vertices + kVertexSize * load_3ds_read_u16(faces + kFaceSize * i, 2 * k));
  }
  // A second face list replaces the first; nothing can reach the old arrays.
  std::free(object->triangles);
  std::free(object->face_vectors);
  object->triangle_count = count;
  object->triangles = triangles;
  object->face_vectors = face_vectors;
  return 0;
}

}  // namespace

u32 load_3ds_read_u32(const u8* data, int pos) {
  return static_cast<u32>(data[pos]) | static_cast<u32>(data[pos + 1]) << 8 | static_cast<u32>(data[pos + 2]) << 16 |
         static_cast<u32>(data[pos + 3]) << 24;
}

u16 load_3ds_read_u16(const u8* data, int pos) { return static_cast<u16>(data[pos] | data[pos + 1] << 8); }

float load_3ds_read_f32(const u8* data, int pos) { return std::bit_cast<float>(load_3ds_read_u32(data, pos)); }

int load_3ds_scene(MeshObject* head, const u8* data, u32 size) {
  load_3ds_pos = data;
  load_3ds_data_end = data + size;
  load_3ds_current = head;
  if (size < 2 || load_3ds_read_u16(data, 0) != kMainChunk) return kWrongFirstId;
  return load_3ds_main_chunk();
}

void load_3ds_release(MeshObject* head) {
  for (MeshObject* object = head; object;) {
    MeshObject* next = object->next;
    std::free(object->triangles);
    std::free(object->face_vectors);
    if (object == head)
      *head = MeshObject{};
    else
      std::free(object);
    object = next;
  }
}

// The editor chunk is entered: its sub-chunks are walked like contents of
// the main chunk, each bounded by the innermost chunk the walk is in.
int load_3ds_main_chunk() {
  EnteredChunks entered;
  if (!entered.enter(chunk_end(load_3ds_pos, load_3ds_data_end))) return kMalformed;
  load_3ds_pos += kHeaderSize;
  while (load_3ds_pos != entered.outermost()) {
    const u8* next = entered.next_chunk_end(load_3ds_pos);
    if (!next) return kMalformed;
    switch (load_3ds_read_u16(load_3ds_pos, 0)) {
      case kEditor:
        if (!entered.enter(next)) return kMalformed;
        load_3ds_pos += kHeaderSize;
        break;
      case kNamedObject: {
        int result = load_3ds_object();
        if (result < 0) return result;
        auto* record = static_cast<MeshObject*>(alloc_zeroed(sizeof(MeshObject)));
        if (!record) return kOutOfMemory;
        load_3ds_current->next = record;
        load_3ds_current = record;
        break;
      }
      default:
        load_3ds_pos = next;
    }
  }
  return 0;
}

// The mesh chunk is entered the same way: its vertex and face lists are
// walked like contents of the named object. A face list uses the vertex
// list read since the object's previous face list, if any.
int load_3ds_object() {
  EnteredChunks entered;
  const u8* end = chunk_end(load_3ds_pos, load_3ds_data_end);
  if (!entered.enter(end)) return kMalformed;
  const u8* name = load_3ds_pos + kHeaderSize;
  const void* nul = std::memchr(name, 0, static_cast<std::size_t>(end - name));
  if (!nul) return kMalformed;
  MeshObject* object = load_3ds_current;
  object->name = reinterpret_cast<const char*>(name);

  const u8* pos = static_cast<const u8*>(nul) + 1;
  const u8* vertices = nullptr;
  u32 vertex_count = 0;
  while (pos != end) {
    const u8* next = entered.next_chunk_end(pos);
    if (!next) return kMalformed;
    switch (load_3ds_read_u16(pos, 0)) {
      case kMesh:
        if (!entered.enter(next)) return kMalformed;
        next = pos + kHeaderSize;
        break;
      case kVertexList:
        // The count field is not consulted: the face indices decide which
        // vertices are read, and the chunk's length bounds them.
        if (next - pos < kListHeaderSize) return kMalformed;
        vertices = pos + kListHeaderSize;
        vertex_count = static_cast<u32>((next - vertices) / kVertexSize);
        break;
      case kFaceList: {
        int result = read_face_list(object, pos, next, vertices, vertex_count);
        if (result < 0) return result;
        vertices = nullptr;
        break;
      }
    }
    pos = next;
  }
  load_3ds_pos = end;
  return 0;
}
