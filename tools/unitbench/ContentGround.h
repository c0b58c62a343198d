// The ground the units walk on in their benchmark and tests: a geometry object of the built-in scene's
// main pack, on its own in a scene, with the walkable surface over it.
#pragma once

#include <string>

class GeomObject;
class Scene;
class WalkableSurface;

namespace ContentGround {

// Adds the named geometry object of the main pack at `packPath` to `scene`, placed in the world; null when
// the pack cannot be read or holds no such object.
GeomObject* AddPackObject(Scene& scene, const std::string& packPath, const std::string& name);

// Builds `surface` over `ground` on a grid of `cells` x `cells`: read from `surfaceFile` in the main storage
// when it is given and matches the object, cast over the object otherwise.
bool BuildSurface(WalkableSurface& surface, GeomObject* ground, int cells, const char* surfaceFile = nullptr);

}  // namespace ContentGround
