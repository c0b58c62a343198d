// Connecting the loaded scene's pond to the shallow water: the water object "Water01", the textures, the
// light list and effect file, and the objects seen in the reflection and through the water, from the name
// lists "AbovewaterObjects.txt" and "UnderwaterObjects.txt" (each line an expression that must match an
// object's whole name).
#pragma once

#include <memory>

#include "Platform/D3D9/D3D9.h"
#include "Scene/Model/FarObject.h"
#include "Scene/Model/GeomObject.h"

class Scene;
class ShallowWater;
class TuningControl;

struct WaterSetupInputs {
    Scene* mainScene = nullptr;
    Scene* skyboxScene = nullptr;
    // 0 simple diffuse water, 1 low, 2 high.
    int waterMode = 2;
    IDirect3DCubeTexture9* environment = nullptr;
    IDirect3DTexture9* bump = nullptr;
    TuningControl* tuning = nullptr;
};

// What the set-up hands over; the owner lets both go before the water's scenes.
struct WaterSetupResult {
    // The sky box's far object, which the reflection draws.
    std::unique_ptr<FarObject> skyReflection;
    // The water object, once it left the scene: the scene no longer deletes it.
    std::unique_ptr<GeomObject> removedWater;
};

// Sets the water up; false, with one log line, when the scene has no "Water01". The water object leaves the
// scene only once the reflective water stands: when its targets cannot be made it stays, as the simple
// diffuse water.
bool SetUpWater(ShallowWater& water, const WaterSetupInputs& inputs, WaterSetupResult& result);
