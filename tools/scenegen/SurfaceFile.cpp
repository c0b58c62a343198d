// The walkable surface of a grass surface object, cast once here so that the viewer reads it instead of
// casting the rays itself while the scene loads.
#include <filesystem>
#include <system_error>

#include "Content.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace Content {

namespace {

const ScenePack::GeomObject* FindRecord(const ScenePack::Scene& pack, const std::string& name)
{
    for (const ScenePack::GeomObject& record : pack.geomobject())
        if (record.object().name() == name)
            return &record;
    return nullptr;
}

}  // namespace

bool WriteSurfaceFile(const ScenePack::Scene& pack, const std::string& objectName, int cellsX, int cellsY,
                      const std::filesystem::path& folder)
{
    const ScenePack::GeomObject* record = FindRecord(pack, objectName);
    if (!record)
        return false;
    // The object as the scene builds it from the pack, so that the file carries the hash the viewer
    // computes; no device is needed for the mesh data the rays and the hash read.
    Scene scene(nullptr);
    auto* object = CreatePackGeomObject(*record, &scene).release();
    if (!scene.AddObject(object)) {
        delete object;
        return false;
    }
    scene.GetRoot()->UpdateTransforms();
    WalkableSurface surface;
    if (!surface.Generate(object, cellsX, cellsY))
        return false;

    // The surface file is written into the working folder, under the object's name.
    std::error_code error;
    const std::filesystem::path previous = std::filesystem::current_path(error);
    std::filesystem::current_path(folder, error);
    if (error)
        return false;
    const bool saved = surface.Save((objectName + ".bin").c_str());
    std::filesystem::current_path(previous, error);
    return saved && !error;
}

}  // namespace Content
