// The foliage of trees and bushes as leaf cards, and the grass tufts. Positions are in the plant's own
// space: its foot at the origin, +Z up. Every card's base (texture v = 1) sits on its branch, so that
// the wind sways the tips and leaves the bases in place.
#pragma once

#include <glm/vec3.hpp>

#include "Meshes.h"
#include "Random.h"

namespace Foliage {

// Cards over an ellipsoid crown around `center` with the half axes `radii`, facing out of it.
CMesh Crown(glm::vec3 center, glm::vec3 radii, int cards, float cardSize, float top, CRandom& random);
// Cards over a cone from `base` height up to `top`, `radius` wide at the base: a conifer.
CMesh Cone(float base, float top, float radius, int cards, float cardSize, CRandom& random);
// Fronds arching out from the foot, `length` long, lowered by `droop` (0 .. 1).
CMesh Fronds(int count, float length, float width, float droop, CRandom& random);
// A grass tuft: `blades` cards crossing at the foot, `height` high.
CMesh Tuft(int blades, float height, float width, CRandom& random);

}  // namespace Foliage
