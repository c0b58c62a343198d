// What materials read of the frame they draw in, in the effects' own terms: the camera the scene is seen
// through, its eye position and the lights enabled this frame. The scene builds one every frame and hands it
// to every draw; code that draws outside a scene hands its own.
#pragma once

#include "Graphics/ViewMatrixSource.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"

// One light enabled this frame: its Direct3D light, the translation row of its world matrix, and the
// range and attenuation smoothing that shaders use.
struct EffectLight {
    D3DLIGHT9 light{};
    D3DXVECTOR4 worldPosition{0, 0, 0, 1};
    float range = 0.0f;
    float attenuationSmooth = 0.0f;
};

// The lights enabled this frame, in the order of the device light slots they were given.
class ILightList {
public:
    virtual int GetActiveLightCount() const = 0;
    // `index` runs from 0 to the count minus one.
    virtual EffectLight GetActiveLight(int index) const = 0;

protected:
    ~ILightList() = default;
};

struct EffectView {
    // The camera that maps following the viewer (environment and projection maps) are seen through; null
    // leaves their transforms as they are. Not owned.
    IViewMatrixSource* viewCamera = nullptr;
    // The camera's world position with w 0; (0, 0, 0, 0) without a camera.
    D3DXVECTOR4 eyePosition{0, 0, 0, 0};
    // The lights enabled this frame; null stands for none. Not owned.
    const ILightList* lights = nullptr;
};
