// The pictures of the scene, made from noise and simple shading.
#pragma once

#include <array>

#include <glm/vec3.hpp>

#include "Images.h"
#include "Random.h"

namespace Textures {

// Tiling ground and material pictures.
CImage Grass(int size);
CImage Sand(int size);
CImage Rock(int size);
CImage Bark(int size);
CImage Wood(int size);
CImage Water(int size);
// Water falling down a rock face: streaks along v, foaming white.
CImage FallingWater(int size);

// Foliage with alpha: broad leaves, needles, fern fronds and bamboo leaves; grass blades.
enum class LeafKind { Broad, Needles, Fern, Bamboo };
CImage Leaves(LeafKind kind, int size, CRandom& random);
CImage GrassBlades(int size, CRandom& random);

// The waterfall's foam (white with a noisy alpha) and its mask (alpha fading towards the foam's edges).
CImage Foam(int size);
CImage FoamMask(int size);
// A shaft of sunlight: a faint soft band of strands, thinning out towards the sky and fading out at the
// ground.
CImage SunRay(int width, int height);

// Light map of objects: neutral grey (0.5 leaves a texture as it is), darker towards v = 1 (their base).
CImage ObjectLight(int size);
// Light map of the ground over -half .. half in x and y: the sun's shading of the terrain.
CImage TerrainLight(int size, float half);
// The red channel says where grass grows on the rectangle x0 .. x1, y0 .. y1 (row 0 at y1).
CImage GrassHeightMap(int size, float x0, float y0, float x1, float y1);
// The water's ripples as a normal map (x, y, z in red, green, blue, 0.5 meaning 0).
CImage WaterNormals(int size);

// The sky seen along `direction` (scene space, +Z up).
SColor Sky(const glm::vec3& direction);
// The direction towards the sun.
glm::vec3 SunDirection();
// One face of a sky cube as the water reads it: faces +X, -X, +Y, -Y, +Z, -Z of the cube's own (Y-up) axes.
CImage EnvironmentFace(int face, int size);

}  // namespace Textures
