// The scene content seen through each of its cameras, drawn as the viewer sets the scene up and draws it
// with what the scene model offers: the main pack and the large sky box loaded the viewer's way, the sky
// box behind everything, then the scene. The viewer's own passes (the pond's reflections, the grass layers,
// the swaying leaves, the waterfall's targets and the sun rays) are not part of it: the pond shows as its
// simple diffuse water, the foliage as ordinary meshes, the sun-ray billboards are hidden.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"

class Camera;
class GeomObject;
class Scene;

namespace ScenePictures {

// The values the viewer's tuning text gives the frame.
inline constexpr D3DCOLOR kBackground = 0xFF657C98;  // BackgroundColor 0.4, 0.49, 0.6
inline constexpr D3DCOLOR kAmbient = 0xFF363D42;     // Ambient 0.2114, 0.2398, 0.2598
inline constexpr float kSkyRotation = -1.4500003f;   // Skybox.RotationAngle
inline constexpr float kNearPlane = 11.0f;           // ControlledCamera.NearPlane
inline constexpr float kFarPlane = 817000.0f;        // ControlledCamera.FarPlane
inline constexpr unsigned kMipLevels = 5;            // MipMapNumber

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
    // Puts the camera at the middle of its flight and draws the frame into the back buffer.
    SPicture Draw(Camera* camera);

    Scene& GetMainScene() { return *m_main; }
    Scene& GetSkyScene() { return *m_sky; }

private:
    void LoadSky();
    void PrepareMainScene();
    void DrawSky(Camera* camera);

    IDirect3DDevice9* m_device;
    std::unique_ptr<Scene> m_main;
    std::unique_ptr<Scene> m_sky;
};

// The current render target of the device.
SPicture ReadBackBuffer(IDirect3DDevice9* device);
// Writes the picture as an 8-bit RGB PNG.
bool WritePng(const std::string& path, const SPicture& picture);

}  // namespace ScenePictures
