// What the scene takes from the tuning tree beyond its bindings: the values the frame reads once, on its
// first run, and the steps of the change handler.
#pragma once

#include <string>

#include "Graphics/DXUtilGraphics.h"
#include "Platform/D3DX/D3DX.h"

class Scene;
class TuningControl;

namespace SceneTuning {

// The frame's values, read once and kept: later tuning changes do not reach them.
struct TFrameValues {
    float mipMapBias = 0.0f;
    D3DCOLOR ambient = 0;
    D3DXCOLOR fogColor;
    DXUtil::FogSettings fog;
};
TFrameValues ReadFrameValues(TuningControl& tuning);
// The grass's fog: the scene's fog with the grass's own density.
DXUtil::FogSettings ReadGrassFog(TuningControl& tuning);

// A tuned colour channel as a byte: the value times 255 cut toward zero, held to 0..255.
unsigned ColorChannel(float value);
// The opaque colour of three tuned channels.
D3DCOLOR OpaqueColor(float r, float g, float b);

// True when `path` begins with `prefix` (a path of the prefix alone counts).
bool HasPrefix(const std::string& path, const std::string& prefix);

// Shows or hides the local axes and name label of every geometry object of the scene.
void SetDebugLabels(Scene& scene, bool shown);

}  // namespace SceneTuning
