// The scene content seen through each of its cameras, drawn as the viewer sets the scene up and draws it
// with what the scene model offers: the main pack and the large sky box loaded the viewer's way, the sky
// box behind everything, then the scene. The viewer's own passes (the pond's reflections, the grass layers,
// the swaying leaves, the waterfall's targets and the sun rays) are not part of it: the pond shows as its
// simple diffuse water, the foliage as ordinary meshes, the sun-ray billboards are hidden.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"

class Camera;
class GeomObject;
class Scene;

namespace ScenePictures {

// The values the viewer's tuning text gives the frame.
struct SFrameValues {
    D3DCOLOR background = 0;  // "BackgroundColor.R/G/B"
    D3DCOLOR ambient = 0;     // "Ambient.r/g/b"
    float skyRotation = 0;    // "Skybox.RotationAngle", radians
    float nearPlane = 0;      // "ControlledCamera.NearPlane"
    float farPlane = 0;       // "ControlledCamera.FarPlane"
    unsigned mipLevels = 0;   // "MipMapNumber"
};
// Reads them from the program's own "CONTROLFILE" resource, converted as the viewer converts them; a value
// the text does not hold reads as 0.
SFrameValues ReadFrameValues();

// A picture read back from the device: ARGB texels row by row from the top.
struct SPicture {
    std::string camera;
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint32_t> argb;
};

class CSceneView {
public:
    // The device must be the device state manager's; the content and the effect library must be reachable
    // through the main storage when Load runs.
    explicit CSceneView(IDirect3DDevice9* device);
    ~CSceneView();
    CSceneView(const CSceneView&) = delete;
    CSceneView& operator=(const CSceneView&) = delete;

    // Loads the main pack and the sky box as the viewer does; loader messages go to the global log.
    void Load();
    // The scene's cameras in name order.
    std::vector<Camera*> GetCameras() const;
    // Puts the camera at the middle of its flight and draws the frame into the back buffer; `afterScene`,
    // when given, draws more after the scene pass, with the camera applied.
    SPicture Draw(Camera* camera, const std::function<void()>& afterScene = {});

    Scene& GetMainScene() { return *m_main; }
    Scene& GetSkyScene() { return *m_sky; }

private:
    void LoadSky();
    void PrepareMainScene();

    IDirect3DDevice9* m_device;
    SFrameValues m_values;
    std::unique_ptr<Scene> m_main;
    std::unique_ptr<Scene> m_sky;
};

// A device of `direct3D` drawing into an A8R8G8B8 back buffer of the given size with a D24S8 depth buffer;
// null when it cannot be made.
IDirect3DDevice9* CreatePictureDevice(IDirect3D9* direct3D, UINT width, UINT height);
// The current render target of the device.
SPicture ReadBackBuffer(IDirect3DDevice9* device);
// Writes the picture as an 8-bit RGB PNG.
bool WritePng(const std::string& path, const SPicture& picture);

}  // namespace ScenePictures
