// Resizing a 3D Studio scene for a preview: models are made at any scale,
// while the program shows its scene at one fixed size and distance. Fitting
// moves the scene's vertices so that the box around the vertices its faces
// use is centred on the origin and fills the middle of the screen; the
// program reads the result as it would any scene.
#pragma once
#include <cstdint>
#include <vector>

// Half the largest side of a fitted scene's box, in file units: 1.14 of the
// program's units, which spin within the screen's middle 10 units away.
constexpr float kSceneFitHalfSize = 125.0f;

// Rewrites the vertex lists of `scene` in place so that the box around the
// vertices that faces use has kSceneFitHalfSize as its largest half side
// and is centred on the origin. The scene must be a file the scene loader
// accepts. A scene without faces, or of no extent, is left as it is.
void fit_scene(std::vector<std::uint8_t>& scene);
