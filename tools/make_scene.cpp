// make_scene: writes the demo's 3D Studio scene.
//
//   make_scene <out.3ds>
//
// Five objects in the editor chunk, as a modeller lays them out, each
// keeping the name of the primitive it was made from, in a row across the
// screen: Sphere01, a globe; Box01, a bevelled square frame; Line01, a helix
// swept into a tube; Cylinder01, a long tube coiled flat; and Omni01, an
// omni light. Two materials, a master scale, an ambient light and a
// keyframer section come with them. Every mesh is a closed surface: the
// frame wraps both ways (2 faces per vertex), the others are closed at both
// ends (2 faces per vertex less 4).
//
// Prints the scene's bounds in file units and in the program's (the loader
// scales by 1/110), and the pixels and lines of the demo's screen its
// corners reach over a whole revolution of the spin. The output is
// deterministic.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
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
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalized(Vec3 a) { return a * (1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); }

// The layout, in the demo's units. The demo turns the scene about its x
// axis and then about the vertical, so a point's height on the screen swings
// through its whole distance from the x axis in every revolution: the four
// meshes lie in a row along x, each within 0.72 of the axis, so that the
// scene spreads across the screen and stays below the banner's credit line.
// Seen at the start of the spin, x runs right to left and the x-y plane
// faces the viewer.
constexpr double kRowSpacing = 1.75;  // between the centres of neighbouring meshes
constexpr Vec3 kSphereCentre{1.5 * kRowSpacing, 0, 0}, kFrameCentre{0.5 * kRowSpacing, 0, 0};
constexpr Vec3 kSpringCentre{-0.5 * kRowSpacing, 0, 0}, kCoilCentre{-1.5 * kRowSpacing, 0, 0};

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

// A point on a rounded rectangle (half sizes a, b, corner radius r) and its
// outward normal, at arc length fraction t of the outline (counter-clockwise
// from the middle of the right side).
struct OutlinePoint {
  double u, v, nu, nv;
};
OutlinePoint rounded_rectangle(double a, double b, double r, double t) {
  const double sx = a - r, sy = b - r, arc = kPi / 2 * r;
  const double sides[4] = {2 * sy, 2 * sx, 2 * sy, 2 * sx};
  double s = (4 * arc + 2 * sides[0] + 2 * sides[1]) * (t - std::floor(t)) + sy;  // from the right side's bottom end
  double cu[4] = {sx, -sx, -sx, sx}, cv[4] = {sy, sy, -sy, -sy};                  // corner centres after each side
  for (int k = 0;; k = (k + 1) % 4) {
    double angle0 = kPi / 2 * k;
    if (s <= sides[k]) {  // a straight side, running toward corner k
      double nu = std::cos(angle0), nv = std::sin(angle0);
      double du = -nv, dv = nu;  // along the side
      double su = cu[(k + 3) % 4] + r * nu, sv = cv[(k + 3) % 4] + r * nv;
      return {su + du * s, sv + dv * s, nu, nv};
    }
    s -= sides[k];
    if (s <= arc) {
      double angle = angle0 + s / r;
      return {cu[k] + r * std::cos(angle), cv[k] + r * std::sin(angle), std::cos(angle), std::sin(angle)};
    }
    s -= arc;
  }
}

// A tube of `sides` sides and the given radius along path(t), t from 0 to
// 1, in `rings` rings, closed flat at both ends; `across` is a direction
// never along the path, from which each ring's orientation is taken.
Mesh tube(int rings, int sides, double radius, Vec3 across, const std::function<Vec3(double)>& path) {
  return ring_stack(
      rings, sides,
      [&](int i, int j) {
        const double t = static_cast<double>(i) / (rings - 1);
        const Vec3 tangent = normalized(path(std::min(1.0, t + 1e-4)) - path(std::max(0.0, t - 1e-4)));
        const Vec3 normal = normalized(cross(tangent, across)), binormal = cross(tangent, normal);
        const double a = 2 * kPi * j / sides;
        return path(t) + normal * (radius * std::cos(a)) + binormal * (radius * std::sin(a));
      },
      nullptr, nullptr);
}

// Box01: a square frame with bevelled edges, its centre line a rounded
// square in the x-y plane swept by a rounded-square section (101 x 23
// vertices).
Mesh box_frame() {
  const double half_size = 0.58, corner = 0.2;  // centre line
  const double section = 0.09, bevel = 0.03;
  return wrapped_grid(101, 23, [&](int i, int j) {
    OutlinePoint p = rounded_rectangle(half_size, half_size, corner, i / 101.0 + 0.125);
    OutlinePoint q = rounded_rectangle(section, section, bevel, j / 23.0);
    return kFrameCentre + Vec3{p.u + p.nu * q.u, p.v + p.nv * q.u, q.v};
  });
}

// Cylinder01: a cylinder drawn out into a long tube of 21 sides (139 rings)
// and coiled flat, a spiral of two and a half turns in the x-y plane, closed
// flat at both ends.
Mesh coil() {
  const double inner = 0.2, outer = 0.64, turns = 2.0, thickness = 0.07;
  return tube(139, 21, thickness, {0, 0, 1}, [&](double t) {
    const double a = 2 * kPi * turns * t, r = inner + (outer - inner) * t;
    return kCoilCentre + Vec3{r * std::cos(a), r * std::sin(a), 0.08 * std::sin(3 * a)};
  });
}

// Sphere01: 19 rings of 40 vertices between the poles, which lie along y.
Mesh sphere() {
  const double radius = 0.66;
  auto at = [&](double polar, double azimuth) {
    return kSphereCentre +
           Vec3{std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)} * radius;
  };
  Vec3 north = at(0, 0), south = at(kPi, 0);
  return ring_stack(
      19, 40, [&](int i, int j) { return at(kPi * (i + 1) / 20, 2 * kPi * j / 40); }, &north, &south);
}

// Line01: a helix of three turns standing along y, swept by a 12-sided
// section into a capped tube (51 rings).
Mesh swept_line() {
  const double coil = 0.36, turns = 3.0, half_height = 0.62, thickness = 0.05;
  auto path = [&](double t) {
    double a = 2 * kPi * turns * t;
    return kSpringCentre + Vec3{coil * std::cos(a), half_height * (2 * t - 1), coil * std::sin(a)};
  };
  auto ring = [&](int i, int j) {
    double t = i / 50.0;
    Vec3 c = path(t) - kSpringCentre;
    Vec3 tangent = normalized(path(t + 1e-4) - path(t - 1e-4));
    Vec3 inward = normalized(Vec3{-c.x, 0, -c.z});
    Vec3 side = cross(tangent, inward);
    double a = 2 * kPi * j / 12;
    return path(t) + inward * (thickness * std::cos(a)) + side * (thickness * std::sin(a));
  };
  Vec3 start = path(0), end = path(1);
  return ring_stack(51, 12, ring, &start, &end);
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
      {"Box01", box_frame(), "Red Wireframe", {}},
      {"Line01", swept_line(), "Brushed Steel", {}},
      {"Omni01", {}, "", {-0.9, -1.2, 1.6}},
      {"Cylinder01", coil(), "Brushed Steel", {}},
      {"Sphere01", sphere(), "Red Wireframe", {}, true},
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
    std::printf("%-11s %5zu vertices %5zu faces\n", o.name.c_str(), o.mesh.vertices.size(), o.mesh.faces.size());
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
