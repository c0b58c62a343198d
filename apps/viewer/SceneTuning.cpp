/*
 * Turns values of the tuning tree into the frame's fog, ambient, mip bias and colours, and gives
 * the change handler its prefix test and its debug-label switch. The scene's fog and the grass's
 * fog come from one reader that differs only in the density path, so both share colour, mode and
 * linear range.
 */
#include "viewer/SceneTuning.h"

#include <algorithm>
#include <cmath>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"

namespace SceneTuning {

namespace {

// The debug-draw flags of the local axes and of the name label.
constexpr int32_t kLabelFlags = 1 | 8;

D3DXCOLOR ReadFogColor(TuningControl& tuning)
{
    return D3DXCOLOR(tuning.GetValueRef("Fog.Color.r"), tuning.GetValueRef("Fog.Color.g"),
                     tuning.GetValueRef("Fog.Color.b"), 1);
}

DXUtil::FogSettings ReadFog(TuningControl& tuning, const char* densityPath)
{
    DXUtil::FogSettings fog;
    fog.color = ReadFogColor(tuning);
    // The fog-mode enumeration holds no negative values: a negative tuning value means no fog.
    fog.mode = static_cast<D3DFOGMODE>(std::max(0, TuningText::TruncateToInt(tuning.GetValueRef("Fog.Mode"))));
    // Range fog is always off, whatever the tuning holds.
    fog.rangeFog = FALSE;
    fog.density = tuning.GetValueRef(densityPath);
    fog.start = tuning.GetValueRef("Fog.LinearStart");
    fog.end = tuning.GetValueRef("Fog.LinearEnd");
    return fog;
}

}  // namespace

TFrameValues ReadFrameValues(TuningControl& tuning)
{
    TFrameValues values;
    values.mipMapBias = tuning.GetValueRef("MipMapLODBias");
    // The ambient is packed into a D3DCOLOR through D3DXCOLOR's conversion, with alpha 1.
    values.ambient =
        D3DXCOLOR(tuning.GetValueRef("Ambient.r"), tuning.GetValueRef("Ambient.g"), tuning.GetValueRef("Ambient.b"), 1);
    // The fog colour is kept apart as well as inside the fog settings; both are read from the same
    // three values.
    values.fogColor = ReadFogColor(tuning);
    values.fog = ReadFog(tuning, "Fog.Density");
    return values;
}

DXUtil::FogSettings ReadGrassFog(TuningControl& tuning)
{
    return ReadFog(tuning, "Fog.GrassDensity");
}

unsigned ColorChannel(float value)
{
    // Worked values: 0.5 gives 127.5, cut to 127; 1.2 gives 306, held to 255; -0.1 gives 0; NaN
    // fails the comparison and gives 0.
    const double channel = std::trunc(double(value) * 255);
    return channel > 0 ? static_cast<unsigned>(std::min(channel, 255.0)) : 0u;
}

D3DCOLOR OpaqueColor(float r, float g, float b)
{
    return D3DCOLOR_ARGB(255, ColorChannel(r), ColorChannel(g), ColorChannel(b));
}

bool HasPrefix(const std::string& path, const std::string& prefix)
{
    // A prefix longer than the path compares unequal; an empty prefix matches every path.
    return path.compare(0, prefix.size(), prefix) == 0;
}

void SetDebugLabels(Scene& scene, bool shown)
{
    // Only geometry objects change; both flags are set or cleared together.
    for (const auto& [name, object] : scene.GetObjects()) {
        if (object->GetType() != Object::kGeomObject)
            continue;
        auto* geometry = static_cast<GeomObject*>(object);
        if (shown)
            geometry->SetDebugFlags(kLabelFlags);
        else
            geometry->ClearDebugFlags(kLabelFlags);
    }
}

}  // namespace SceneTuning
