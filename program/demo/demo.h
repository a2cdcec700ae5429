// The demo's main function, its frame and its drawing helpers.
#pragma once
#include "kernel/types.h"
#include "texture/texture.h"
#include "vu0math/vu0math.h"

// Display size in pixels, set once by the main function before the display
// is set up: 640 wide, 256 lines on a PAL console and 224 otherwise.
extern u32 screen_width;
extern u32 screen_height;

// Queues the outline of a triangle given by its corners in whole pixels.
void scene_draw_wire_triangle(int x0, int y0, int x1, int y1, int x2, int y2);

// Binds the texture and queues it stretched over the pixel rectangle from
// (x0, y0) to (x1, y1): texel (0, 0) at the first corner, (width, height)
// at the second.
void scene_draw_image(const Texture* texture, int x0, int y0, int x1, int y1);

// Diagnostic printers (host console); nothing in the demo calls them.
void scene_print_vector(const Vector* v);
void scene_print_matrix(const Matrix* m, const char* title);
