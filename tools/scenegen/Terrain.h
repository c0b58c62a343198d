// The ground of the scene, in centimetres with +Z up: a pond around the origin whose water lies at height 0,
// banks rising to wooded hills, and a rock terrace on the north side from which the waterfall drops.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Terrain {

inline constexpr float kHalfSize = 6000;           // the ground covers -6000 .. 6000 in x and y
inline constexpr float kWaterfallAngle = 1.5708f;  // the waterfall faces the pond from the north
inline constexpr float kTerraceHeight = 650;

// Distance from the pond's centre to its shore in the direction `angle` (radians).
float ShoreRadius(float angle);
// How far `p` lies outside the shore (negative: over the water).
float ShoreDistance(glm::vec2 p);
float Height(glm::vec2 p);
glm::vec3 Normal(glm::vec2 p);
// The point of the shore in the direction `angle`, at water level.
glm::vec3 ShorePoint(float angle);

}  // namespace Terrain
