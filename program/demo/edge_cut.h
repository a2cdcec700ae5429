// The part of a wireframe edge that the GS can take: a vertex's x and y,
// in 12.4 units before the drawing offset is added, must lie in [0, x_max]
// and [0, y_max] (0xffff minus the offset); anything else carries into the
// neighbouring field of XYZ2 and the line lands elsewhere.
#pragma once
#include "kernel/types.h"

struct GsRange {
  u32 x_max, y_max;
};

// An edge's end in 12.4 units: 16 times a pixel position, which may lie far
// outside the range (a corner close to the viewer's plane projects to
// +-2^31 pixels).
struct EdgeEnd {
  s64 x, y;
};

// Cuts the edge a-b to the range (Liang-Barsky) in exact integer
// arithmetic, each end rounded to the nearest 12.4 unit (halves up) inside
// the range; false when nothing of the edge lies in the range.
bool cut_edge_to_gs_range(EdgeEnd& a, EdgeEnd& b, const GsRange& range);
