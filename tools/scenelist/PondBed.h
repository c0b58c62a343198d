// What the pond shows of its bed. The water draws the bed it shows through its surface from the objects its
// under-water list names, and nothing else: where open water lies over the surface of any other object, the
// water shows its deep colour there instead of the ground a hand's breadth below.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Scene/Pack/Scene.pb.h"

namespace SceneContent {

// Looks straight down through the surface of `water` on a grid of points `step` units apart. Where the
// water is open (the top of no solid thing, one-sided and facing up, lies above it: the bank, a rock, a
// plank), the first surface below it must belong to an object named in `shown`. One problem for each object
// that the water hides this way, and one for the points with nothing at all below them.
std::vector<std::string> CheckPondBed(const ScenePack::Scene& pack, const ScenePack::GeomObject& water,
                                      const std::set<std::string>& shown, float step = 25);

}  // namespace SceneContent
