/*
 * Takes one geometry object out of a scene pack file into a live Scene and builds the walkable
 * surface over it. ReadRecord parses the whole pack and copies the first object whose name
 * matches. AddPackObject turns that record into a GeomObject, gives it to the scene and updates
 * the transforms. BuildSurface prefers a saved surface and casts one otherwise.
 */
#include "ContentGround.h"

#include <fstream>
#include <sstream>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scene/Pack/Scene.pb.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace ContentGround {

namespace {

bool ReadRecord(const std::string& packPath, const std::string& name, ScenePack::GeomObject& record)
{
    std::ifstream file(packPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    ScenePack::Scene pack;
    // A file that fails to open and a pack that fails to parse both give false.
    if (!file || !pack.ParseFromString(bytes.str()))
        return false;
    for (const ScenePack::GeomObject& object : pack.geomobject()) {
        // The first object with the name is taken; later ones with the same name are ignored.
        if (object.object().name() == name) {
            record = object;
            return true;
        }
    }
    return false;
}

}  // namespace

GeomObject* AddPackObject(Scene& scene, const std::string& packPath, const std::string& name)
{
    ScenePack::GeomObject record;
    if (!ReadRecord(packPath, name, record))
        return nullptr;
    GeomObject* object = CreatePackGeomObject(record, &scene).release();
    if (!scene.AddObject(object)) {
        // Ownership was released from the unique_ptr, so a refused object must be deleted here.
        delete object;
        return nullptr;
    }
    // Updating from the root gives the new object its world matrix before the surface is built
    // over it.
    scene.GetRoot()->UpdateTransforms();
    return object;
}

bool BuildSurface(WalkableSurface& surface, GeomObject* ground, int cells, const char* surfaceFile)
{
    if (surfaceFile && surface.Load(surfaceFile, ground, cells, cells))
        return true;
    // The rays find the ground through the meshes' triangle trees instead of trying every triangle.
    ground->BuildCollisionData();
    return surface.Generate(ground, cells, cells);
}

}  // namespace ContentGround
