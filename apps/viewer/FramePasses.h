// The passes that the grass and the water add to the frame. The frame draws them in their places when
// they are there and goes on without them when they are not.
#pragma once

#include "Graphics/DXUtilGraphics.h"

class Camera;

// The grass: it takes the scene's fog with its own density each frame, then draws its layers.
class IGrassPass {
public:
    virtual void SetFogSettings(const DXUtil::FogSettings& fog) = 0;
    virtual void Render() = 0;
    // Makes the layers anew for that graphics quality, with the tuned values of the moment.
    virtual void RecreateLayers(int graphicsQuality) = 0;

    virtual ~IGrassPass() = default;
};

// The pond: its reflection and refraction images are drawn before the scene, its surface just before it.
class IWaterPass {
public:
    virtual void RenderTextures(Camera* camera) = 0;
    virtual void SetFogColor(float r, float g, float b) = 0;
    virtual void Render() = 0;

    virtual ~IWaterPass() = default;
};
