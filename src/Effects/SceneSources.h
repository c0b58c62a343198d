// What materials read of the scene while they draw, in the effects' own terms: the lights the scene's
// light manager enabled this frame, and the position of the camera applied last. The scene implements
// both; the light list reaches materials through the device state manager, where the light manager
// registers itself every frame.
#pragma once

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

// The camera applied last, as far as effects see it.
class IEyePositionSource {
public:
    virtual D3DXVECTOR3 GetEyePosition() const = 0;

protected:
    ~IEyePositionSource() = default;
};

// The process-wide current camera; null before the scene applies one. Not owned.
void SetEffectCamera(IEyePositionSource* camera);
IEyePositionSource* GetEffectCamera();
