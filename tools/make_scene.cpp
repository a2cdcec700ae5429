// make_scene: writes the demo's 3D Studio scene.
//
//   make_scene <out.3ds>
//
// Five objects in the editor chunk, as a modeller lays them out, each
// keeping the name of the primitive it was made from, nested about the
// centre as one figure for the demo's spin: Sphere01, a geodesic globe;
// Box01, a cube around it; Line01, the globe's axle; Cylinder01, two gimbal
// rings about them; and Omni01, an omni light. Two materials, a master
// scale, an ambient light and a keyframer section come with them. Every
// mesh is a closed surface (the cube's grid wraps both ways, 2 faces per
// vertex; the others are closed at both ends, 2 faces per vertex less 4),
// folded so that the demo, which draws every triangle's three edges, draws
// lines: each mesh's triangles share their edges or collapse onto them.
//
// Prints the distinct lines each mesh draws, the scene's bounds in file
// units and in the program's (the loader scales by 1/110), and the pixels
// and lines of the demo's screen its corners reach over a whole revolution
// of the spin. The output is deterministic.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/usage.h"

namespace {
constexpr const char* kUsage =
    "usage: make_scene <out.3ds>\n"
    "Writes the demo's built-in 3D Studio scene (five objects, 13224 triangles) and\n"
    "prints its bounds in file units and in the program's (file units / 110) and where\n"
    "its corners land on the screen over a revolution of the spin.\n"
    "Your own scene for corvane --scene: model it in any modeller that exports 3D Studio\n"
    ".3ds files (Blender with its 3D Studio add-on, Wings 3D, 3ds Max); only the meshes'\n"
    "vertices and faces are used. The program shows it 10 of its units away, so about\n"
    "-110 to 110 file units fill the middle of the screen; --scene-fit centres and\n"
    "sizes a model made at another scale.\n";
}  // namespace

namespace {

constexpr double kPi = 3.14159265358979323846;
// The loader scales by 1/110; the shapes are designed in the demo's units.
constexpr double kUnitsPerDemoUnit = 110.0;
constexpr std::uint32_t kMainChunkSize = 266321;
constexpr std::uint32_t kAnimationFrames = 100;

struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 normalized(Vec3 a) { return a * (1.0 / length(a)); }

// The layout, in the demo's units. The demo turns the scene about its x
// axis and then about the vertical, so a point's height on the screen swings
// through its whole distance from the x axis in every revolution, and its
// place across through its whole distance from the centre. The four meshes
// are nested about the centre, so that they turn as one figure and never
// line up into a row: a globe inside a cube, an axle through both along y,
// and two gimbal rings around them, in the x-y and y-z planes, that cross on
// the axle. Nothing lies further than 0.95 from the x axis, which keeps the
// scene below the banner's credit line on both regions' screens.
// Seen at the start of the spin, x runs right to left and the x-y plane
// faces the viewer.
constexpr double kGlobeRadius = 0.4;
constexpr double kCubeHalfSize = 0.5;
constexpr double kRingRadius = 0.92;
constexpr double kAxleHalfLength = 0.95;

// A face: corners a, b, c and the 3DS flags word, whose low three bits mark
// the visible edges ab, bc and ca (the diagonal of a split quad is hidden).
struct Face {
  std::uint16_t a, b, c, flags;
};

struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Face> faces;
};

void add_quad(Mesh& m, int a, int b, int c, int d) {
  auto v = [](int i) { return static_cast<std::uint16_t>(i); };
  m.faces.push_back({v(a), v(b), v(c), 0x3});
  m.faces.push_back({v(a), v(c), v(d), 0x6});
}

// A grid of `rings` x `points` vertices that wraps in both directions: a
// closed surface of genus 1 with 2 faces per vertex.
Mesh wrapped_grid(int rings, int points, const std::function<Vec3(int, int)>& vertex) {
  Mesh m;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < points; ++j) m.vertices.push_back(vertex(i, j));
  auto at = [&](int i, int j) { return (i % rings) * points + j % points; };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < points; ++j) add_quad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  return m;
}

// Rings of `points` vertices joined in a row, each end closed either by a
// pole vertex joined to its ring or, without a pole, by triangulating the
// end ring flat: a closed surface of genus 0 with 2 faces per vertex less 4.
Mesh ring_stack(int rings, int points, const std::function<Vec3(int, int)>& vertex, const Vec3* start_pole,
                const Vec3* end_pole) {
  Mesh m;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < points; ++j) m.vertices.push_back(vertex(i, j));
  auto at = [&](int i, int j) { return i * points + j % points; };
  // Closes ring i, facing away from the other rings (`outward` says which
  // way round that is).
  auto close = [&](int i, const Vec3* pole, bool outward) {
    auto face = [&](int a, int b, int c) {
      if (!outward) std::swap(b, c);
      m.faces.push_back(
          {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c), 0x7});
    };
    if (pole) {
      int p = static_cast<int>(m.vertices.size());
      m.vertices.push_back(*pole);
      for (int j = 0; j < points; ++j) face(p, at(i, j), at(i, j + 1));
      return;
    }
    for (int lo = 0, hi = points - 1; hi - lo >= 2;) {  // a zigzag strip across the ring
      face(at(i, lo), at(i, lo + 1), at(i, hi));
      if (hi - ++lo < 2) break;
      face(at(i, lo), at(i, hi - 1), at(i, hi));
      --hi;
    }
  };
  for (int i = 0; i + 1 < rings; ++i)
    for (int j = 0; j < points; ++j) add_quad(m, at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
  close(0, start_pole, false);
  close(rings - 1, end_pole, true);
  return m;
}

// `count` points along the closed polygon through `corners`, every corner
// among them and the rest spread evenly along its sides. A mesh whose rings
// each sit at one of these points folds flat onto the polygon: every band
// between two rings lies on one side, so the demo draws the polygon's sides
// and nothing across them.
std::vector<Vec3> points_along(const std::vector<Vec3>& corners, int count) {
  const int sides = static_cast<int>(corners.size());
  std::vector<Vec3> out;
  for (int k = 0; k < sides; ++k) {
    const int steps = count / sides + (k < count % sides);
    const Vec3 a = corners[k], b = corners[(k + 1) % sides];
    for (int s = 0; s < steps; ++s) out.push_back(a + (b - a) * (static_cast<double>(s) / steps));
  }
  return out;
}

// Box01: a cube's twelve edges, traced as one closed walk by its 101 rings
// (the four edges along z twice, out and back, since a walk cannot
// otherwise pass every edge of a cube once); the 23 vertices of a ring share
// their place, so the grid's section is a point (101 x 23 vertices).
Mesh cube() {
  const double h = kCubeHalfSize;
  auto corner = [&](int x, int y, int z) { return Vec3{x ? h : -h, y ? h : -h, z ? h : -h}; };
  const Vec3 a = corner(0, 0, 0), b = corner(1, 0, 0), c = corner(1, 1, 0), d = corner(0, 1, 0);
  const Vec3 e = corner(0, 0, 1), f = corner(1, 0, 1), g = corner(1, 1, 1), k = corner(0, 1, 1);
  const std::vector<Vec3> walk = points_along({a, b, f, b, c, g, c, d, k, d, a, e, f, g, k, e}, 101);
  return wrapped_grid(101, 23, [&](int i, int) { return walk[i]; });
}

// The vertices of a geodesic sphere of radius 1: an icosahedron whose edges
// are halved and pushed out onto the sphere (42 vertices, 80 faces).
std::vector<Vec3> geodesic_vertices() {
  const double t = (1 + std::sqrt(5.0)) / 2;
  std::vector<Vec3> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (Vec3& p : v) p = normalized(p);
  const double edge = length(v[0] - v[1]);  // the icosahedron's corners 0 and 1 are neighbours
  const std::size_t corners = v.size();
  for (std::size_t i = 0; i < corners; ++i)
    for (std::size_t j = i + 1; j < corners; ++j)
      if (std::abs(length(v[i] - v[j]) - edge) < 1e-9) v.push_back(normalized(v[i] + v[j]));
  return v;
}

// Sphere01: 19 rings of 40 vertices between the poles, which lie along y,
// each vertex moved to the nearest vertex of a geodesic sphere. The rings
// are much finer than the geodesic faces, so each triangle lands on one of
// its faces, edges or vertices: the demo draws the 120 edges of the
// geodesic sphere, shared by the triangles, and no line across a face.
Mesh globe() {
  const std::vector<Vec3> geodesic = geodesic_vertices();
  auto snapped = [&](Vec3 direction) {
    const Vec3* nearest = &geodesic[0];
    for (const Vec3& g : geodesic)
      if (dot(g, direction) > dot(*nearest, direction)) nearest = &g;
    return *nearest * kGlobeRadius;
  };
  auto at = [&](double polar, double azimuth) {
    return snapped({std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)});
  };
  Vec3 north = at(0, 0), south = at(kPi, 0);
  return ring_stack(
      19, 40, [&](int i, int j) { return at(kPi * (i + 1) / 20, 2 * kPi * j / 40); }, &north, &south);
}

// Cylinder01: a long tube of 21 sides (139 rings) drawn down to a line:
// every ring is one point of a path that runs once round each of two
// gimbal rings about the cube, one in the x-y plane and one in the y-z
// plane, which cross where the axle meets them. Each band between two
// rings of the tube lies on one of the path's 138 segments.
Mesh gimbal_rings() {
  const int rings = 139, half = (rings - 1) / 2;
  return ring_stack(
      rings, 21,
      [&](int i, int) {
        const double a = 2 * kPi * (i % half) / half, c = kRingRadius * std::cos(a), s = kRingRadius * std::sin(a);
        return i < half ? Vec3{s, c, 0} : Vec3{0, c, s};
      },
      nullptr, nullptr);
}

// Line01: the globe's axle, a straight line along y through the globe and
// the points where the gimbal rings cross, a little beyond them as pivots
// (51 rings of 12 vertices and a pole at each end, each ring one point of
// the line).
Mesh axle() {
  auto at = [](double t) { return Vec3{0, kAxleHalfLength * (2 * t - 1), 0}; };
  const Vec3 start = at(0), end = at(1);
  return ring_stack(51, 12, [&](int i, int) { return at((i + 1) / 52.0); }, &start, &end);
}

// --- Writing chunks -------------------------------------------------------

class ChunkWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void text(const std::string& s) {
    for (char c : s) u8(static_cast<std::uint8_t>(c));
    u8(0);
  }
  void begin(std::uint16_t id) {
    u16(id);
    open_.push_back(bytes_.size());
    u32(0);
  }
  void end() {
    std::size_t at = open_.back();
    open_.pop_back();
    std::uint32_t length = static_cast<std::uint32_t>(bytes_.size() - at + 2);
    for (int k = 0; k < 4; ++k) bytes_[at + k] = static_cast<std::uint8_t>(length >> (8 * k));
  }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> open_;
};

// --- The scene ------------------------------------------------------------

struct SceneObject {
  std::string name;
  Mesh mesh;  // empty for the light
  std::string material;
  Vec3 position;       // the light's position, or the mesh's centre
  bool spins = false;  // turns once about z in the keyframer's animation
};

Vec3 bounds_centre(const Mesh& m) {
  Vec3 lo = m.vertices[0], hi = m.vertices[0];
  for (Vec3 v : m.vertices) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  return (lo + hi) * 0.5;
}

float file_units(double v) { return static_cast<float>(v * kUnitsPerDemoUnit); }

void write_vec3(ChunkWriter& w, Vec3 v) {
  w.f32(file_units(v.x));
  w.f32(file_units(v.y));
  w.f32(file_units(v.z));
}

void write_colour(ChunkWriter& w, std::uint16_t id, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  w.begin(id);
  w.begin(0x0011);  // 24-bit colour
  w.u8(r);
  w.u8(g);
  w.u8(b);
  w.end();
  w.end();
}

void write_percentage(ChunkWriter& w, std::uint16_t id, std::uint16_t percent) {
  w.begin(id);
  w.begin(0x0030);
  w.u16(percent);
  w.end();
  w.end();
}

void write_material(ChunkWriter& w, const std::string& name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  w.begin(0xAFFF);
  w.begin(0xA000);
  w.text(name);
  w.end();
  write_colour(w, 0xA010, r / 3, g / 3, b / 3);  // ambient
  write_colour(w, 0xA020, r, g, b);              // diffuse
  write_colour(w, 0xA030, 229, 229, 229);        // specular
  write_percentage(w, 0xA040, 10);               // shininess
  write_percentage(w, 0xA041, 5);                // shininess strength
  write_percentage(w, 0xA050, 0);                // transparency
  write_percentage(w, 0xA052, 0);                // transparency falloff
  write_percentage(w, 0xA053, 50);               // reflection blur
  w.begin(0xA100);                               // shading: Phong
  w.u16(3);
  w.end();
  w.begin(0xA087);  // wire thickness
  w.f32(1.0f);
  w.end();
  w.end();
}

void write_mesh_object(ChunkWriter& w, const SceneObject& o) {
  const Mesh& m = o.mesh;
  w.begin(0x4000);
  w.text(o.name);
  w.begin(0x4100);
  w.begin(0x4110);
  w.u16(static_cast<std::uint16_t>(m.vertices.size()));
  for (Vec3 v : m.vertices) write_vec3(w, v);
  w.end();
  w.begin(0x4160);  // local axes (the world's) and origin
  for (float axis : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) w.f32(axis);
  write_vec3(w, o.position);
  w.end();
  w.begin(0x4120);
  w.u16(static_cast<std::uint16_t>(m.faces.size()));
  for (const Face& f : m.faces) {
    w.u16(f.a);
    w.u16(f.b);
    w.u16(f.c);
    w.u16(f.flags);
  }
  w.begin(0x4130);  // every face has the object's material
  w.text(o.material);
  w.u16(static_cast<std::uint16_t>(m.faces.size()));
  for (std::size_t i = 0; i < m.faces.size(); ++i) w.u16(static_cast<std::uint16_t>(i));
  w.end();
  w.begin(0x4150);  // one smoothing group
  for (std::size_t i = 0; i < m.faces.size(); ++i) w.u32(1);
  w.end();
  w.end();
  w.end();
  w.end();
}

void write_light_object(ChunkWriter& w, const SceneObject& o) {
  w.begin(0x4000);
  w.text(o.name);
  w.begin(0x4600);
  write_vec3(w, o.position);
  w.begin(0x0010);  // colour, floats
  w.f32(1.0f);
  w.f32(1.0f);
  w.f32(1.0f);
  w.end();
  w.end();
  w.end();
}

// A keyframer track: per key its frame and values (position and scale: 3
// floats; rotation: angle and axis; colour: 3 floats).
struct Key {
  std::uint32_t frame;
  std::vector<float> values;
};
void write_track(ChunkWriter& w, std::uint16_t id, const std::vector<Key>& keys) {
  w.begin(id);
  w.u16(0);  // flags
  w.u32(0);
  w.u32(0);
  w.u32(static_cast<std::uint32_t>(keys.size()));
  for (const Key& k : keys) {
    w.u32(k.frame);
    w.u16(0);  // no spline parameters
    for (float v : k.values) w.f32(v);
  }
  w.end();
}

void write_keyframer(ChunkWriter& w, const std::vector<SceneObject>& objects) {
  w.begin(0xB000);
  w.begin(0xB00A);  // header: revision, scene name, length in frames
  w.u16(5);
  w.text("MAXSCENE");
  w.u32(kAnimationFrames);
  w.end();
  w.begin(0xB008);  // segment
  w.u32(0);
  w.u32(kAnimationFrames);
  w.end();
  w.begin(0xB009);  // current frame
  w.u32(0);
  w.end();
  for (std::size_t k = 0; k < objects.size(); ++k) {
    const SceneObject& o = objects[k];
    bool light = o.mesh.vertices.empty();
    w.begin(light ? 0xB005 : 0xB002);
    w.begin(0xB030);  // node id
    w.u16(static_cast<std::uint16_t>(k));
    w.end();
    w.begin(0xB010);  // node header: name, flags, no parent
    w.text(o.name);
    w.u16(0x4000);
    w.u16(0);
    w.u16(0xffff);
    w.end();
    std::vector<float> position{file_units(o.position.x), file_units(o.position.y), file_units(o.position.z)};
    if (light) {
      write_track(w, 0xB020, {{0, position}});
      write_track(w, 0xB025, {{0, {1.0f, 1.0f, 1.0f}}});  // colour
    } else {
      w.begin(0xB013);  // pivot
      write_vec3(w, {0, 0, 0});
      w.end();
      write_track(w, 0xB020, {{0, position}});
      std::vector<Key> rotation{{0, {0.0f, 0.0f, 0.0f, 1.0f}}};
      if (o.spins) rotation.push_back({kAnimationFrames, {static_cast<float>(2 * kPi), 0.0f, 0.0f, 1.0f}});
      write_track(w, 0xB021, rotation);
      write_track(w, 0xB022, {{0, {1.0f, 1.0f, 1.0f}}});
    }
    w.end();
  }
  w.end();
}

std::vector<std::uint8_t> write_scene(const std::vector<SceneObject>& objects) {
  ChunkWriter w;
  w.begin(0x4D4D);
  w.begin(0x0002);  // file version
  w.u32(3);
  w.end();
  w.begin(0x3D3D);
  w.begin(0x3D3E);  // mesh version
  w.u32(3);
  w.end();
  write_material(w, "Red Wireframe", 230, 20, 20);
  write_material(w, "Brushed Steel", 150, 156, 168);
  w.begin(0x0100);  // master scale
  w.f32(1.0f);
  w.end();
  w.begin(0x2100);  // ambient light
  w.begin(0x0010);
  w.f32(0.1f);
  w.f32(0.1f);
  w.f32(0.1f);
  w.end();
  w.end();
  for (const SceneObject& o : objects) {
    if (o.mesh.vertices.empty())
      write_light_object(w, o);
    else
      write_mesh_object(w, o);
  }
  w.end();
  write_keyframer(w, objects);
  w.end();
  return w.bytes();
}

// --- Checks ---------------------------------------------------------------

// True when every edge is shared by exactly two faces that run along it in
// opposite directions: a closed, consistently oriented surface.
bool closed_surface(const Mesh& m) {
  std::map<std::pair<int, int>, int> edges;  // directed edge -> uses
  for (const Face& f : m.faces) {
    ++edges[{f.a, f.b}];
    ++edges[{f.b, f.c}];
    ++edges[{f.c, f.a}];
  }
  for (const auto& [edge, uses] : edges) {
    auto back = edges.find({edge.second, edge.first});
    if (uses != 1 || back == edges.end() || back->second != 1) return false;
  }
  return true;
}

// The distinct lines the demo draws for a mesh: the edges of its triangles
// between two different points, each counted once however many triangles
// share it (file floats, as the loader reads them).
std::size_t lines_drawn(const Mesh& m) {
  std::set<std::array<float, 6>> lines;
  auto point = [&](std::uint16_t i) {
    const Vec3 v = m.vertices[i];
    return std::array<float, 3>{file_units(v.x), file_units(v.y), file_units(v.z)};
  };
  for (const Face& f : m.faces) {
    const std::uint16_t corner[3] = {f.a, f.b, f.c};
    for (int k = 0; k < 3; ++k) {
      std::array<float, 3> p = point(corner[k]), q = point(corner[(k + 1) % 3]);
      if (p == q) continue;
      if (q < p) std::swap(p, q);
      lines.insert({p[0], p[1], p[2], q[0], q[1], q[2]});
    }
  }
  return lines.size();
}

// The corners as the loader yields them: file floats times the float nearest
// 1/110.
std::vector<std::array<float, 3>> loaded_corners(const std::vector<SceneObject>& objects) {
  const float scale = 1.0f / 110.0f;
  std::vector<std::array<float, 3>> corners;
  for (const SceneObject& o : objects)
    for (const Face& f : o.mesh.faces)
      for (std::uint16_t i : {f.a, f.b, f.c}) {
        Vec3 v = o.mesh.vertices[i];
        corners.push_back({file_units(v.x) * scale, file_units(v.y) * scale, file_units(v.z) * scale});
      }
  return corners;
}

// The demo's view of the scene: tilted by 3.14 about X, turned by the spin
// angle about X and then Y, moved 10 units away, projected with a 45 degree
// field of view and aspect 2 onto a 640 x height viewport. Returns the pixel
// extent of every corner over one revolution of the spin.
struct Extent {
  int x0 = 1 << 30, x1 = -(1 << 30), y0 = 1 << 30, y1 = -(1 << 30);
};
Extent screen_extent(const std::vector<std::array<float, 3>>& corners, int height) {
  const double f = 1.0 / std::tan(45.0 * 0.004363), aspect = 2.0;
  Extent e;
  float spin = -3.14f;
  for (int frame = 0; frame < 361; ++frame) {
    double sa = std::sin(3.14 + spin), ca = std::cos(3.14 + spin), sb = std::sin(spin), cb = std::cos(spin);
    for (const auto& c : corners) {
      double y1 = ca * c[1] - sa * c[2], z1 = sa * c[1] + ca * c[2];
      double x2 = cb * c[0] + sb * z1, z2 = -sb * c[0] + cb * z1;
      double w = 10.0 - z2;
      int x = static_cast<int>(320.0 + 320.0 * (f / aspect) * x2 / w);
      int y = static_cast<int>(height / 2 + height / 2 * f * y1 / w);
      e.x0 = std::min(e.x0, x);
      e.x1 = std::max(e.x1, x);
      e.y0 = std::min(e.y0, y);
      e.y1 = std::max(e.y1, y);
    }
    spin += 0.01745f;
    if (spin > 3.14f) spin = -3.14f;
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = check_arguments(argc, argv, 1, 1, kUsage); status >= 0) return status;
  std::vector<SceneObject> objects{
      {"Box01", cube(), "Red Wireframe", {}},
      {"Line01", axle(), "Brushed Steel", {}},
      {"Omni01", {}, "", {-0.9, -0.9, 0.9}},
      {"Cylinder01", gimbal_rings(), "Brushed Steel", {}},
      {"Sphere01", globe(), "Red Wireframe", {}, true},
  };
  for (SceneObject& o : objects)
    if (!o.mesh.vertices.empty()) o.position = bounds_centre(o.mesh);

  std::vector<std::uint8_t> bytes = write_scene(objects);
  std::printf("main chunk: %zu bytes\n", bytes.size());
  if (bytes.size() != kMainChunkSize) {
    std::fprintf(stderr, "make_scene: the scene should take %u bytes\n", kMainChunkSize);
    return 1;
  }

  std::size_t triangles = 0;
  for (const SceneObject& o : objects) {
    std::printf("%-11s %5zu vertices %5zu faces", o.name.c_str(), o.mesh.vertices.size(), o.mesh.faces.size());
    if (!o.mesh.faces.empty()) std::printf(", drawn as %zu distinct lines", lines_drawn(o.mesh));
    std::printf("\n");
    triangles += o.mesh.faces.size();
    if (!closed_surface(o.mesh)) {
      std::fprintf(stderr, "make_scene: %s is not a closed surface\n", o.name.c_str());
      return 1;
    }
  }
  auto corners = loaded_corners(objects);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const auto& c : corners)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  std::printf("%zu triangles\n", triangles);
  // The extent the demo's spin and projection were made for: inside it the
  // scene turns in the middle of the screen, below the banner's title.
  const float extent_lo[3] = {-0.973f, -0.970f, -1.311f}, extent_hi[3] = {0.970f, 0.972f, 0.969f};
  for (int k = 0; k < 3; ++k)
    if (lo[k] < extent_lo[k] || hi[k] > extent_hi[k]) {
      std::fprintf(stderr, "make_scene: the scene leaves the demo's extent in %c\n", "xyz"[k]);
      return 1;
    }
  std::printf("bounds in file units: x %.1f..%.1f y %.1f..%.1f z %.1f..%.1f\n", lo[0] * 110, hi[0] * 110,
              lo[1] * 110, hi[1] * 110, lo[2] * 110, hi[2] * 110);
  std::printf("bounds in the program's units (file units / 110): x %.3f..%.3f y %.3f..%.3f z %.3f..%.3f\n", lo[0],
              hi[0], lo[1], hi[1], lo[2], hi[2]);
  for (int height : {256, 224}) {
    Extent e = screen_extent(corners, height);
    std::printf("on the 640x%d screen over a revolution: pixels %d..%d across, lines %d..%d down\n", height, e.x0,
                e.x1, e.y0, e.y1);
  }

  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "make_scene: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
