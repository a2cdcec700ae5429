// The 3DS scene loader: the embedded scene, small hand-made scenes and
// malformed data.
#include "demo/scene3ds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "machine/ee/memory.h"
#include "machine/machine.h"
#include "tests/program/demo/scene_bytes.h"
#include "vu0math/vu0math.h"

// The loader's heap, watched: allocations can fail on demand and the blocks
// still held are counted (its own pair in place of the
// machine's, linux/ee_heap_calls.cpp).
namespace {
int allocations_until_failure = -1;  // -1: never fail
void* held[256];
int held_count;
}  // namespace
extern "C" void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  if (allocations_until_failure == 0) return nullptr;
  if (allocations_until_failure > 0) --allocations_until_failure;
  void* p = machine::ee_allocate(alignment, size);
  if (p && held_count < 256) held[held_count++] = p;
  return p;
}
extern "C" void __wrap_free(void* p) {
  for (int i = 0; i < held_count; ++i)
    if (held[i] == p) held[i] = held[--held_count];
  machine::ee_free(p);
}

namespace {

using namespace scene_bytes;

const Bytes kTriangleMesh =
    chunk(0x4100, {vertex_list({{0, 0, 0}, {110, 0, 0}, {0, 220, -330}}), face_list({{2, 0, 1}})});

// --- Loading and looking at the chain -------------------------------------

// Loads data that outlives the chain (names point into it); a Bytes value
// is copied and kept.
struct Load {
  Bytes kept;
  MeshObject head{};
  int result = 0;

  explicit Load(Bytes bytes)
      : kept(std::move(bytes)), result(load_3ds_scene(&head, kept.data(), static_cast<u32>(kept.size()))) {}
  Load(const u8* data, u32 size) : result(load_3ds_scene(&head, data, size)) {}
  ~Load() { load_3ds_release(&head); }

  std::vector<const MeshObject*> chain() const {
    std::vector<const MeshObject*> out;
    for (const MeshObject* o = &head; o; o = o->next) out.push_back(o);
    return out;
  }
};

bool is_zero(const MeshObject& o) {
  return !o.name && o.triangle_count == 0 && !o.triangles && !o.face_vectors && !o.next;
}

// Every record with triangles has both arrays, 16-byte aligned.
void expect_consistent(const Load& load) {
  for (const MeshObject* o : load.chain()) {
    if (o->triangle_count == 0) continue;
    ASSERT_NE(o->triangles, nullptr);
    ASSERT_NE(o->face_vectors, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(o->triangles) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(o->face_vectors) % 16, 0u);
  }
}

void expect_corner(const Vector& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x * LOAD_3DS_SCALE);
  EXPECT_EQ(v.y, y * LOAD_3DS_SCALE);
  EXPECT_EQ(v.z, z * LOAD_3DS_SCALE);
  EXPECT_EQ(v.w, 1.0f);
}

// --- The embedded scene ---------------------------------------------------

TEST(Scene3ds, ScaleIsTheFloatNearestOneHundredTenth) {
  const double exact = 1.0 / 110.0;
  EXPECT_EQ(std::bit_cast<u32>(LOAD_3DS_SCALE), 0x3c14f209u);
  for (float neighbour : {std::nextafter(LOAD_3DS_SCALE, 0.0f), std::nextafter(LOAD_3DS_SCALE, 1.0f)})
    EXPECT_LT(std::abs(LOAD_3DS_SCALE - exact), std::abs(neighbour - exact)) << neighbour;
}

TEST(Scene3ds, EmbeddedSceneLoadsIntoFiveObjectsAndAnEmptyEndRecordWithoutAMachine) {
  ASSERT_FALSE(machine::Machine::exists()) << "the loader touches no hardware";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(scene_3ds) % 16, 0u);
  EXPECT_EQ(scene_3ds_size, 266321u);
  EXPECT_EQ(load_3ds_read_u32(scene_3ds, 2), 266321u) << "the main chunk fills the data";
  Load load(scene_3ds, scene_3ds_size);
  ASSERT_EQ(load.result, 0);

  struct Expected {
    const char* name;
    u32 triangles;
  };
  const Expected table[] = {{"Box01", 4646}, {"Line01", 1224}, {"Omni01", 0}, {"Cylinder01", 5834}, {"Sphere01", 1520}};
  auto chain = load.chain();
  ASSERT_EQ(chain.size(), 6u);
  u32 total = 0;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_STREQ(chain[i]->name, table[i].name);
    EXPECT_GT(chain[i]->name, reinterpret_cast<const char*>(scene_3ds));
    EXPECT_LT(chain[i]->name, reinterpret_cast<const char*>(scene_3ds) + scene_3ds_size) << "names are not copied";
    EXPECT_EQ(chain[i]->triangle_count, table[i].triangles);
    total += chain[i]->triangle_count;
  }
  EXPECT_EQ(total, 13224u);
  EXPECT_TRUE(is_zero(*chain[5]));
  expect_consistent(load);
}

TEST(Scene3ds, EmbeddedSceneCornersArePointsWithinTheSceneBounds) {
  Load load(scene_3ds, scene_3ds_size);
  ASSERT_EQ(load.result, 0);
  Vector lo{1e9f, 1e9f, 1e9f, 0}, hi{-1e9f, -1e9f, -1e9f, 0};
  int not_points = 0;
  for (const MeshObject* o : load.chain())
    for (u32 i = 0; i < o->triangle_count; ++i)
      for (const Vector& v : o->triangles[i].corner) {
        not_points += v.w != 1.0f;
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z), 0};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z), 0};
      }
  EXPECT_EQ(not_points, 0);
  EXPECT_NEAR(lo.x, -0.920f, 0.002f);
  EXPECT_NEAR(hi.x, 0.920f, 0.002f);
  EXPECT_NEAR(lo.y, -0.950f, 0.002f);
  EXPECT_NEAR(hi.y, 0.950f, 0.002f);
  EXPECT_NEAR(lo.z, -0.920f, 0.002f);
  EXPECT_NEAR(hi.z, 0.920f, 0.002f);
  // The extent the demo's spin and projection were made for.
  EXPECT_GE(lo.x, -0.973f);
  EXPECT_LE(hi.x, 0.970f);
  EXPECT_GE(lo.y, -0.970f);
  EXPECT_LE(hi.y, 0.972f);
  EXPECT_GE(lo.z, -1.311f);
  EXPECT_LE(hi.z, 0.969f);
}

// The demo draws every triangle's three edges, 39672 lines a frame: the
// scene is made so that they fall onto a few hundred distinct lines (each
// mesh's triangles share their edges or collapse onto them), which read as
// a line drawing rather than a red fill.
TEST(Scene3ds, EmbeddedSceneDrawsAFewHundredDistinctLines) {
  Load load(scene_3ds, scene_3ds_size);
  ASSERT_EQ(load.result, 0);
  struct Expected {
    const char* name;
    std::size_t lines;
  };
  // The cube's 12 edges in 82 pieces, the axle in 52, the two gimbal rings
  // in 138 and the geodesic globe's 120 edges.
  const Expected table[] = {{"Box01", 82}, {"Line01", 52}, {"Omni01", 0}, {"Cylinder01", 138}, {"Sphere01", 120}};
  auto chain = load.chain();
  ASSERT_EQ(chain.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(table[i].name);
    std::set<std::array<float, 6>> lines;
    for (u32 t = 0; t < chain[i]->triangle_count; ++t)
      for (int k = 0; k < 3; ++k) {
        const Vector& a = chain[i]->triangles[t].corner[k];
        const Vector& b = chain[i]->triangles[t].corner[(k + 1) % 3];
        std::array<float, 3> p{a.x, a.y, a.z}, q{b.x, b.y, b.z};
        if (p == q) continue;
        if (q < p) std::swap(p, q);
        lines.insert({p[0], p[1], p[2], q[0], q[1], q[2]});
      }
    EXPECT_EQ(lines.size(), table[i].lines);
  }
}

// Every corner, through the demo's transform for every spin angle of a
// revolution, lands inside the region the frame loop expects: in the middle
// of the screen, and below the banner's credit line (its rows 48 to 55).
TEST(Scene3ds, EmbeddedSceneStaysOnScreenThroughAWholeRevolution) {
  struct Screen {
    unsigned height;
    int y0, y1;
  };
  for (Screen screen : {Screen{256, 66, 189}, Screen{224, 58, 165}}) {
    SCOPED_TRACE(screen.height);
    machine::Machine m;
    int x0 = 1 << 30, x1 = -x0, y0 = x0, y1 = -x0;
    float min_w = 1e9f;
    auto r = m.run([&] {
      MeshObject head{};
      ASSERT_EQ(load_3ds_scene(&head, scene_3ds, scene_3ds_size), 0);
      mat_vu0_reset();
      Matrix projection, model;
      mat_identity(&projection);
      mat_perspective(&projection, &projection, 45.0f, 2.0f, 1.0f, 400.0f);
      mat_viewport(&projection, &projection, 0, 0, 640, screen.height, 0, 0xffff);
      const Vector offset{0, 0, -10, 1};
      float spin = -3.14f;
      for (int frame = 0; frame < 360; ++frame) {
        mat_identity(&model);
        mat_rotate_x(&model, &model, 3.14f);
        mat_rotate_x(&model, &model, spin);
        mat_rotate_y(&model, &model, spin);
        mat_translate(&model, &model, &offset);
        mat_multiply(&model, &projection, &model);
        spin += 0.01745f;
        if (spin > 3.14f) spin = -3.14f;
        for (const MeshObject* o = &head; o; o = o->next)
          for (u32 i = 0; i < o->triangle_count; ++i)
            for (const Vector& corner : o->triangles[i].corner) {
              Vector out;
              vec_project(&out, &corner, &model, 1);
              int x = std::bit_cast<s32>(out.x), y = std::bit_cast<s32>(out.y);
              x0 = std::min(x0, x);
              x1 = std::max(x1, x);
              y0 = std::min(y0, y);
              y1 = std::max(y1, y);
              min_w = std::min(min_w, out.w);
            }
      }
      load_3ds_release(&head);
    });
    ASSERT_EQ(r.kind, machine::StopKind::returned) << r.message;
    EXPECT_GE(x0, 240);
    EXPECT_LE(x1, 400);
    EXPECT_GE(y0, screen.y0);
    EXPECT_LE(y1, screen.y1);
    EXPECT_GE(y0, 58) << "below the credit line";
    EXPECT_GE(min_w, 9.0f) << "the scene lies within a unit of its centre, 10 units away";
  }
}

// --- Hand-made scenes -----------------------------------------------------

TEST(Scene3ds, FillsEachCornerFromItsVertexScaledWithWOne) {
  Bytes data = scene({object("Tri", {kTriangleMesh})});
  // Values may sit at any address: load from an odd one.
  Bytes shifted(1, 0);
  append(shifted, data);
  Load load(shifted.data() + 1, static_cast<u32>(data.size()));
  ASSERT_EQ(load.result, 0);
  auto chain = load.chain();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_STREQ(chain[0]->name, "Tri");
  ASSERT_EQ(chain[0]->triangle_count, 1u);
  const Triangle& t = chain[0]->triangles[0];
  expect_corner(t.corner[0], 0, 220, -330);  // a, b, c in the file's order
  expect_corner(t.corner[1], 0, 0, 0);
  expect_corner(t.corner[2], 110, 0, 0);
  EXPECT_TRUE(is_zero(*chain[1]));
}

TEST(Scene3ds, DataNotStartingWithTheMainChunkCreatesNothing) {
  Bytes data = scene({object("Tri", {kTriangleMesh})});
  data[0] = 0x4C;
  Load load(data);
  EXPECT_EQ(load.result, -1);
  EXPECT_TRUE(is_zero(load.head));
  Load too_short(data.data(), 1);
  EXPECT_EQ(too_short.result, -1);
}

TEST(Scene3ds, EmptyMainChunkLeavesTheHeadUntouched) {
  Load load(chunk(0x4D4D, {}));
  EXPECT_EQ(load.result, 0);
  EXPECT_TRUE(is_zero(load.head));
}

TEST(Scene3ds, SkipsUnknownChunksWhereverTheyOccur) {
  const Bytes mesh = chunk(0x4100, {skipped(0x4111), vertex_list({{0, 0, 0}, {110, 0, 0}, {0, 220, -330}}),
                                    skipped(0x4160), face_list({{2, 0, 1}}, {skipped(0x4130), skipped(0x4150)})});
  const Bytes editor = chunk(0x3D3D, {skipped(0x3D3E), object("Tri", {skipped(0x4010), mesh}), skipped(0x0100)});
  Load load(chunk(0x4D4D, {skipped(0x0002), editor, object("Late", {}), skipped(0xB000)}));
  ASSERT_EQ(load.result, 0);
  auto chain = load.chain();
  ASSERT_EQ(chain.size(), 3u);
  ASSERT_EQ(chain[0]->triangle_count, 1u);
  expect_corner(chain[0]->triangles[0].corner[0], 0, 220, -330);
  EXPECT_STREQ(chain[1]->name, "Late") << "objects after the editor chunk are read too";
}

TEST(Scene3ds, LightOnlyObjectGetsARecordWithJustItsName) {
  Load load(scene({object("Omni01", {chunk(0x4600, {le32(0), le32(0), le32(0)})}), object("Tri", {kTriangleMesh})}));
  ASSERT_EQ(load.result, 0);
  auto chain = load.chain();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_STREQ(chain[0]->name, "Omni01");
  EXPECT_EQ(chain[0]->triangle_count, 0u);
  EXPECT_EQ(chain[0]->triangles, nullptr);
  EXPECT_EQ(chain[1]->triangle_count, 1u);
}

// A face list without a vertex list before it (or since the previous face
// list) is counted and allocated but left zero.
TEST(Scene3ds, FaceListWithoutItsOwnVertexListStaysUnfilled) {
  const Bytes vertices = vertex_list({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  struct Case {
    const char* what;
    Bytes mesh;
    u32 count;
    bool filled;
  };
  const Case cases[] = {
      {"face list first", chunk(0x4100, {face_list({{0, 1, 2}, {1, 2, 0}}), vertices}), 2, false},
      {"second list, no new vertices",
       chunk(0x4100, {vertices, face_list({{0, 1, 2}}), face_list({{2, 1, 0}, {0, 0, 0}, {1, 1, 1}})}), 3, false},
      {"second list, new vertices",
       chunk(0x4100,
             {vertices, face_list({{0, 1, 2}}), vertex_list({{10, 20, 30}}), face_list({{0, 0, 0}, {0, 0, 0}})}),
       2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load load(scene({object("Obj", {c.mesh})}));
    ASSERT_EQ(load.result, 0);
    const MeshObject& o = load.head;
    ASSERT_EQ(o.triangle_count, c.count) << "the last face list wins";
    for (u32 i = 0; i < o.triangle_count; ++i)
      for (const Vector& v : o.triangles[i].corner) {
        if (c.filled)
          expect_corner(v, 10, 20, 30);
        else
          EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0);
      }
  }
}

// The vertex list's count field is not consulted: the face indices decide
// which vertices are read, bounded by the bytes the list actually holds.
TEST(Scene3ds, VertexCountFieldIsNotConsulted) {
  const std::vector<Point> three = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  for (int count : {0, 1, 3, 4, 0xffff}) {
    SCOPED_TRACE("count field " + std::to_string(count));
    Load load(scene({object("Obj", {chunk(0x4100, {vertex_list(three, count), face_list({{2, 1, 0}})})})}));
    ASSERT_EQ(load.result, 0);
    ASSERT_EQ(load.head.triangle_count, 1u);
    expect_corner(load.head.triangles[0].corner[0], 7, 8, 9);
    expect_corner(load.head.triangles[0].corner[1], 4, 5, 6);
    expect_corner(load.head.triangles[0].corner[2], 1, 2, 3);
  }
  // Three whole vertices and 8 bytes of a fourth: index 3 is past the data.
  Bytes partial = le16(4);
  for (Point p : three)
    for (float v : {p.x, p.y, p.z}) append(partial, le32(std::bit_cast<u32>(v)));
  append(partial, Bytes(8, 0));
  Load past(scene({object("Obj", {chunk(0x4100, {chunk(0x4110, {partial}), face_list({{0, 1, 3}})})})}));
  EXPECT_EQ(past.result, -2);
  EXPECT_EQ(past.head.triangle_count, 0u);
}

// An editor chunk inside an editor chunk, or a mesh inside a mesh: what
// follows the inner chunk is bounded by the chunk around it, at every depth,
// and what follows chunks that end at the same byte is still read.
TEST(Scene3ds, ChunksAfterANestedChunkStayWithinTheChunkAroundThem) {
  auto bytes = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) append(out, part);
    return out;
  };
  auto header = [](u16 id, u32 length) {
    Bytes out = le16(id);
    append(out, le32(length));
    return out;
  };
  // main(34) [ editor(22) [ editor(6) ], chunk 0x0100 of length 16 ]: the
  // 0x0100 chunk starts inside the outer editor chunk and runs past its end.
  const Bytes nested_editor =
      bytes({header(0x4D4D, 34), header(0x3D3D, 22), header(0x3D3D, 6), header(0x0100, 16), Bytes(10, 0)});
  // The same without the inner editor chunk.
  const Bytes flat_editor = bytes({header(0x4D4D, 28), header(0x3D3D, 16), header(0x0100, 16), Bytes(10, 0)});
  // A chunk after the inner mesh that runs past the outer mesh, but not
  // past the object.
  auto mesh_in_mesh = [](u32 skipped_length) {
    Bytes inner = chunk(0x4100, {vertex_list({{110, 0, 0}, {0, 110, 0}, {0, 0, 110}})});
    Bytes outer = chunk(0x4100, {inner, face_list({{0, 1, 2}}), skipped(0x4160)});
    Bytes data = scene({object("Obj", {outer, skipped(0x4170)})});
    const Bytes id = le16(0x4160);
    const auto at = std::search(data.begin(), data.end(), id.begin(), id.end());
    const Bytes length = le32(skipped_length);
    std::copy(length.begin(), length.end(), at + 2);
    return data;
  };
  struct Case {
    const char* what;
    Bytes data;
    int result;
    u32 objects;  // records with a name
  } cases[] = {
      {"nested editor, chunk past the outer one", nested_editor, -2, 0},
      {"flat editor, chunk past it", flat_editor, -2, 0},
      {"objects after nested editor chunks",
       chunk(0x4D4D,
             {chunk(0x3D3D, {chunk(0x3D3D, {object("A", {kTriangleMesh})}), object("B", {})}), object("C", {})}),
       0, 3},
      {"face list after a mesh in a mesh", mesh_in_mesh(10), 0, 1},
      // Chunks ending at the same byte are all left there, however many.
      {"an object after three editor chunks ending together",
       chunk(0x4D4D,
             {chunk(0x3D3D, {chunk(0x3D3D, {chunk(0x3D3D, {object("A", {kTriangleMesh})})})}), object("B", {})}),
       0, 2},
      {"a face list after two meshes ending together",
       scene({object("Obj", {chunk(0x4100, {chunk(0x4100, {vertex_list({{110, 0, 0}, {0, 110, 0}, {0, 0, 110}})})}),
                             face_list({{0, 1, 2}})})}),
       0, 1},
      {"chunk after a mesh in a mesh running past the outer mesh", mesh_in_mesh(20), -2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load load(c.data);
    EXPECT_EQ(load.result, c.result);
    u32 named = 0;
    for (const MeshObject* o : load.chain()) named += o->name != nullptr;
    EXPECT_EQ(named, c.objects);
    if (c.result == 0) {
      ASSERT_EQ(load.head.triangle_count, 1u);
      const Vector& corner = load.head.triangles[0].corner[0];
      EXPECT_TRUE(corner.x != 0 || corner.y != 0) << "the corners come from the vertex list";
    }
  }
}

// Editor chunks nested deeper than any scene needs are refused rather than
// tracked without limit.
TEST(Scene3ds, EditorChunksNestedTooDeepAreRefused) {
  for (auto [depth, result] : {std::pair{15, 0}, std::pair{16, -2}}) {
    SCOPED_TRACE(depth);
    Bytes data = object("Tri", {kTriangleMesh});
    for (int i = 0; i < depth; ++i) data = chunk(0x3D3D, {data});
    Load load(chunk(0x4D4D, {data}));
    EXPECT_EQ(load.result, result);
  }
}

// Running out of memory at any allocation stops the load with -3, leaves a
// consistent chain and leaks nothing once the chain is released.
TEST(Scene3ds, AllocationFailureAnywhereGivesMinusThree) {
  const Bytes data = scene({object("A", {kTriangleMesh}), object("B", {kTriangleMesh})});
  const int allocations = 6;  // per object: triangles, face vectors, the next record
  for (int fail_at = 0; fail_at <= allocations; ++fail_at) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at) + " fails");
    held_count = 0;
    allocations_until_failure = fail_at;
    {
      Load load(data);
      allocations_until_failure = -1;
      EXPECT_EQ(load.result, fail_at < allocations ? -3 : 0);
      expect_consistent(load);
    }
    EXPECT_EQ(held_count, 0) << "blocks left after the chain is released";
  }
}

// A second face list replaces the first, whose arrays are released at once.
TEST(Scene3ds, ReplacedFaceListIsReleased) {
  const Bytes second = vertex_list({{1, 2, 3}});
  auto blocks_held_after_loading = [](const Bytes& mesh) {
    held_count = 0;
    Load load(scene({object("Obj", {mesh})}));
    EXPECT_EQ(load.result, 0);
    EXPECT_EQ(load.head.triangle_count, 2u);
    return held_count;
  };
  EXPECT_EQ(blocks_held_after_loading(chunk(0x4100, {kTriangleMesh, second, face_list({{0, 0, 0}, {0, 0, 0}})})),
            blocks_held_after_loading(chunk(0x4100, {second, face_list({{0, 0, 0}, {0, 0, 0}})})));
}

// --- Malformed data -------------------------------------------------------

Bytes with_length(Bytes data, std::size_t at, u32 length) {
  Bytes l = le32(length);
  std::copy(l.begin(), l.end(), data.begin() + static_cast<long>(at) + 2);
  return data;
}

TEST(Scene3ds, MalformedDataStopsTheWalkWithAConsistentChain) {
  // A triangle object followed by a skipped chunk in the editor chunk and
  // another after it, so that chunks can run past their parent but not
  // past the data.
  const Bytes good = chunk(0x4D4D, {chunk(0x3D3D, {object("Tri", {kTriangleMesh}), skipped(0x0100)}), skipped(0xB000)});
  const std::size_t editor_at = 6, object_at = 12, mesh_at = 22, vertex_list_at = 28, face_list_at = 72;
  auto end_of = [&](std::size_t at) { return at + load_3ds_read_u32(good.data(), static_cast<int>(at) + 2); };
  auto reaching = [&](std::size_t at, std::size_t end) { return with_length(good, at, static_cast<u32>(end - at)); };

  Bytes short_faces = scene({object("Tri", {kTriangleMesh})});  // the face list ends the data
  short_faces[face_list_at + 6] = 2;                            // two faces claimed, one present

  struct Case {
    const char* what;
    Bytes data;
    u32 size;  // 0: all of it
  };
  const Case cases[] = {
      {"main chunk length 0", with_length(good, 0, 0), 0},
      {"editor chunk length 0", with_length(good, editor_at, 0), 0},
      {"object length 5", with_length(good, object_at, 5), 0},
      {"object past the editor chunk", reaching(object_at, end_of(editor_at) + 4), 0},
      {"editor chunk ending inside its object", reaching(editor_at, end_of(object_at) - 4), 0},
      {"object past the main chunk", reaching(object_at, good.size() + 4), 0},
      {"mesh past its object", reaching(mesh_at, end_of(object_at) + 4), 0},
      {"mesh ending inside its face list", reaching(mesh_at, end_of(face_list_at) - 4), 0},
      {"vertex list length 0", with_length(good, vertex_list_at, 0), 0},
      {"face list shorter than its count", short_faces, 0},
      {"face index past the vertex data",
       scene({object("Tri", {chunk(0x4100, {vertex_list({{0, 0, 0}, {1, 1, 1}}, 3), face_list({{0, 1, 2}})})})}), 0},
      {"name without NUL", scene({chunk(0x4000, {Bytes{'T', 'r', 'i'}})}), 0},
      {"truncated data", good, static_cast<u32>(good.size() - 3)},
      {"truncated header", good, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load load(c.data.data(), c.size ? c.size : static_cast<u32>(c.data.size()));
    EXPECT_EQ(load.result, -2);
    expect_consistent(load);
    for (const MeshObject* o : load.chain()) EXPECT_EQ(o->triangle_count, 0u) << "no partial face list";
  }
}

// Cut inside Cylinder01, with the main and editor chunks shortened to the
// cut: the objects before it stay loaded.
TEST(Scene3ds, CutEmbeddedSceneKeepsTheObjectsReadBeforeTheCut) {
  const u32 cut = scene_3ds_size / 2;
  Bytes copy(scene_3ds, scene_3ds + cut);
  const std::size_t editor_at = 16;  // after the 10-byte version chunk
  ASSERT_EQ(load_3ds_read_u16(copy.data(), editor_at), 0x3D3D);
  copy = with_length(with_length(copy, 0, cut), editor_at, static_cast<u32>(cut - editor_at));
  Load load(copy.data(), cut);
  EXPECT_EQ(load.result, -2);
  expect_consistent(load);
  auto chain = load.chain();
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[0]->triangle_count, 4646u);
  EXPECT_EQ(chain[1]->triangle_count, 1224u);
  EXPECT_STREQ(chain[2]->name, "Omni01");
  EXPECT_TRUE(is_zero(*chain[3]));
}

}  // namespace
