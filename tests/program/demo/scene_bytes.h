// A tiny 3D Studio chunk writer for hand-made scenes.
#pragma once
#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "kernel/types.h"

namespace scene_bytes {

using Bytes = std::vector<u8>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline Bytes le16(u16 v) { return {static_cast<u8>(v), static_cast<u8>(v >> 8)}; }
inline Bytes le32(u32 v) {
  return {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)};
}
inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }

// A chunk whose length covers its header and the given contents.
inline Bytes chunk(u16 id, std::initializer_list<Bytes> contents) {
  Bytes body;
  for (const Bytes& b : contents) append(body, b);
  Bytes out = le16(id);
  append(out, le32(static_cast<u32>(body.size() + 6)));
  append(out, body);
  return out;
}

struct Point {
  float x, y, z;
};

// A vertex list with its count field; `count` overrides the number written.
inline Bytes vertex_list(const std::vector<Point>& points, int count = -1) {
  Bytes body = le16(static_cast<u16>(count < 0 ? points.size() : static_cast<std::size_t>(count)));
  for (Point p : points)
    for (float v : {p.x, p.y, p.z}) append(body, le32(std::bit_cast<u32>(v)));
  return chunk(0x4110, {body});
}

struct Corners {
  u16 a, b, c;
};

// A face list with its faces and then `after` (sub-chunks).
inline Bytes face_list(const std::vector<Corners>& faces, std::initializer_list<Bytes> after = {}) {
  Bytes body = le16(static_cast<u16>(faces.size()));
  for (Corners f : faces)
    for (u16 v : {f.a, f.b, f.c, u16{7}}) append(body, le16(v));
  for (const Bytes& b : after) append(body, b);
  return chunk(0x4120, {body});
}

inline Bytes object(const char* name, std::initializer_list<Bytes> contents) {
  Bytes body = text(name);
  for (const Bytes& b : contents) append(body, b);
  return chunk(0x4000, {body});
}

inline Bytes scene(std::initializer_list<Bytes> editor_contents) {
  return chunk(0x4D4D, {chunk(0x3D3D, editor_contents)});
}

// One object holding one triangle with the given corners (file units).
inline Bytes one_triangle(Point a, Point b, Point c) {
  return scene({object("Tri", {chunk(0x4100, {vertex_list({a, b, c}), face_list({{0, 1, 2}})})})});
}

inline Bytes skipped(u16 id) { return chunk(id, {le32(0xdeadbeef)}); }

}  // namespace scene_bytes
