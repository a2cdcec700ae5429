// Resizing a 3D Studio scene for a preview: models are made at any scale,
// while the program shows its scene at one fixed size and distance. Fitting
// moves the scene's vertices so that their bounding box is centred on the
// origin and as large as the built-in scene's; the program reads the result
// as it would any scene.
#pragma once
#include <cstdint>
#include <vector>

// Rewrites the vertex lists of `scene` in place so that its bounding box
// matches `model`'s in size (largest half-extent) and is centred on the
// origin. Both must be files the scene loader accepts. A scene without
// vertices, or of no extent, is left as it is.
void fit_scene(std::vector<std::uint8_t>& scene, std::vector<std::uint8_t> model);
