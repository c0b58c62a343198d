#include "viewer/Water/WaterSetup.h"

#include <string>
#include <vector>

#include "Scene/Model/FarObject.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/NamePattern.h"
#include "viewer/Water/ShallowWater.h"

namespace {

// Calls `add` for every geometry object of the scene that a line of the list matches as a whole, line by
// line in the scene's name order; a missing list is logged by the reader and selects nothing, and a line
// that is no valid pattern is logged and selects nothing.
template <class Add>
void ForEachListed(const Scene& scene, const char* listName, Add add)
{
    std::vector<std::string> lines;
    ReadStringsFile(listName, &lines);
    for (const std::string& line : lines) {
        if (!CheckListedNamePattern(line, listName))
            continue;
        scene.ForEachObject(line, [&](Object* object) {
            if (object->GetType() == Object::kGeomObject)
                add(static_cast<GeomObject*>(object));
        });
    }
}

}  // namespace

bool SetUpWater(ShallowWater& water, const WaterSetupInputs& inputs, WaterSetupResult& result)
{
    Scene& scene = *inputs.mainScene;
    GeomObject* waterObject = scene.FindGeomObject("Water01");
    if (!waterObject) {
        LogPrintf(g_Log, "FAILED to find water object: Water01\n");
        return false;
    }
    water.SetQualityMode(inputs.waterMode == 1 ? 1 : inputs.waterMode == 0 ? 0 : 2);
    water.SetEffectWaterObject(waterObject);
    water.SetSimpleWaterObject(waterObject);
    water.SetEnvironmentTexture(inputs.environment);
    water.SetBumpTexture(inputs.bump, 0);
    water.SetLightSystem(scene.GetLightManager());
    water.SetEffectFileName("QuillishWater.fx");
    water.SetReflectionDepth(true);
    water.Init(*inputs.tuning, "Water");
    if (inputs.waterMode == 0)
        return true;

    if (water.GetQualityMode() != 0) {
        // From now on the water draws the pond's geometry, not the scene.
        scene.RemoveObject(waterObject);
        result.removedWater.reset(waterObject);
        ForEachListed(scene, "UnderwaterObjects.txt", [&](GeomObject* object) { water.AddUnderwaterObject(object); });
        ForEachListed(scene, "AbovewaterObjects.txt", [&](GeomObject* object) { water.AddAbovewaterObject(object); });
        GeomObject* sky = inputs.skyboxScene ? inputs.skyboxScene->FindGeomObject("Skybox01") : nullptr;
        if (sky) {
            result.skyReflection = std::make_unique<FarObject>(sky, true);
            water.AddReflectionObject(result.skyReflection.get());
        }
    }
    ForEachListed(scene, "SpecularOccluders.txt", [&](GeomObject* object) { water.AddSpecularOccluder(object); });
    return true;
}
