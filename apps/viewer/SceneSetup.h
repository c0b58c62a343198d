// The steps that build the viewer's scene from its packs, each over the scenes it works on: the quality
// switches, the packs and their loading steps, the sky box, the foliage drawn without blending and the
// sun-ray billboards left out at the lowest quality.
#pragma once

#include <functional>

#include "Graphics/TexMap.h"
#include "Platform/D3D9/D3D9.h"
#include "Scene/Model/Scene.h"

class Camera;
class GeomObject;

namespace SceneSetup {

// The packs, by the names they are loaded under.
inline constexpr const char* kMainPack = "quillmere.SSS";
inline constexpr const char* kLargeSkyPack = "Skybox2048.sss";
inline constexpr const char* kSmallSkyPack = "Skybox1024.sss";
inline constexpr const char* kSkyBox = "Skybox01";
inline constexpr const char* kSunRays = "bb_Ray.*";
// The loading steps the scene's sounds report.
constexpr int kSoundLoadingSteps = 166;

// The foliage, drawn without blending, in the order of the "[Tree]" group of the leaves list. Each name is
// matched against whole object names.
inline constexpr const char* kFoliage[] = {"Arbutus_unedo_leaves01",
                                           "Bush01",
                                           "Pine_needles04",
                                           "Acer_palmatum_leaves01",
                                           "Bamboo_leaves01",
                                           "Bixa_orellana01",
                                           "Pine_needles01",
                                           "Cupressus02",
                                           "Cupressus01",
                                           "Cupressus03",
                                           "Calluna_vulgaris01",
                                           "Buxus_sempervirens01",
                                           "Fern02",
                                           "Fern01",
                                           "Pinea01_needle03",
                                           "Pinea01_needle02"};

// What the "GraphicsQuality" setting switches on.
struct TQualitySwitches {
    bool leaves = true;
    bool highResolutionSky = true;
    bool sunRays = true;
    bool fullSizeTextures = true;
};
TQualitySwitches QualitySwitchesFor(int graphicsQuality);

// The mip levels the scene's textures load with (0: the whole chain).
void SetMipLevels(UINT levels);

// The graphics quality and display mode an adapter gets by default, from its vendor, its pixel shader
// version (D3DPS_VERSION) and its video memory in MiB (0 when it is not known).
struct TDisplayDefaults {
    int graphicsQuality = 0;
    bool useDesktopResolution = false;
    int width = 800;
    int height = 600;
    int format = D3DFMT_X8R8G8B8;
};
TDisplayDefaults DisplayDefaultsFor(DWORD vendorId, DWORD pixelShaderVersion, DWORD videoMemoryMiB);

// Calls `action` for every geometry object of the scene, in name order, whose whole name matches the
// pattern.
void ForEachGeomObject(const Scene& scene, const char* pattern, const std::function<void(GeomObject*)>& action);

// Parses the main pack and the large sky pack ahead of loading and gives the steps their loading will
// report, with the sounds' steps when the sounds load too. The large sky pack is counted whichever sky pack
// then loads.
int ParseScenePacks(Scene& main, Scene& sky, bool withSounds);

// Loads the sky pack of the chosen size whole (no mip levels, no size modifier; `sizeModifier` is put back
// afterwards) and makes its box draw without depth writes and without culling.
void LoadSkybox(Scene& sky, bool highResolution, Scene::CLoadingProgressHandler* progress,
                Map::CTextureSizeModifier* sizeModifier);
// Draws the sky box through the camera at the far plane, behind whatever the scene draws.
void DrawSkybox(Scene& sky, GeomObject* box, Camera& camera);

// Turns the sky box about the vertical from the pose it had when it was first turned, so that turns do not
// add up; a static box is made dynamic so that the turn is drawn. Without a box it does nothing.
class CSkyTurn {
public:
    explicit CSkyTurn(Object* box) : m_box(box) {}
    void Turn(float radians);

private:
    Object* m_box;
    D3DXMATRIX m_loaded;
    bool m_turned = false;
};

// The foliage's objects draw without blending whatever their materials say.
void DisableFoliageBlending(const Scene& main);
// The sun-ray billboards are hidden with their children and leave the scene's render queue.
void HideSunRays(Scene& main);

}  // namespace SceneSetup
