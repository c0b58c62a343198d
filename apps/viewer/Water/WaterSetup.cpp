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

// Calls `add` for every line of the list that is a valid pattern over whole object names; a missing list is
// logged by the reader and gives no line, and a line that is no valid pattern is logged and left out.
template <class Add>
void ForEachListedPattern(const char* listName, Add add)
{
    std::vector<std::string> lines;
    ReadStringsFile(listName, &lines);
    for (const std::string& line : lines)
        if (CheckListedNamePattern(line, listName))
            add(line);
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
        ForEachListedPattern("UnderwaterObjects.txt",
                             [&](const std::string& line) { water.AddUnderwaterObjects(scene, line); });
        ForEachListedPattern("AbovewaterObjects.txt",
                             [&](const std::string& line) { water.AddAbovewaterObjects(scene, line); });
        GeomObject* sky = inputs.skyboxScene ? inputs.skyboxScene->FindGeomObject("Skybox01") : nullptr;
        if (sky) {
            result.skyReflection = std::make_unique<FarObject>(sky, true);
            water.AddReflectionObject(result.skyReflection.get());
        }
    }
    ForEachListedPattern("SpecularOccluders.txt", [&](const std::string& line) {
        ForEachGeomObjectMatching(scene, line, [&](GeomObject* object) { water.AddSpecularOccluder(object); });
    });
    return true;
}
