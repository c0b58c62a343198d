// The viewer's application object: the screensaver shell made into this one scene. It loads the scene and
// sky packs with the loading bar, sets up the cameras, the sky box, the waterfall and the sun rays, and every
// frame fades the sounds and music in, picks the shot, fades between shots and draws the sky, the scene, the
// foliage and the sun rays. It owns what the shell does not know of: the sky box scene, the camera selector,
// the waterfall's targets, the sun rays and the scene's shared textures.
#pragma once

#include <memory>
#include <string>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Effects/EffectManager.h"
#include "Platform/Win32/ComRef.h"
#include "Scene/Model/RenderQueue.h"
#include "viewer/CameraSelector.h"
#include "viewer/FramePasses.h"
#include "viewer/Grass/GrassController.h"
#include "viewer/Leaves.h"
#include "viewer/QuillmereSounds.h"
#include "viewer/LeavesSetup.h"
#include "viewer/SceneSetup.h"
#include "viewer/SceneTuning.h"
#include "viewer/SunRays.h"
#include "viewer/Water/ShallowWater.h"
#include "viewer/Water/WaterSetup.h"
#include "viewer/Waterfall.h"

class CQuillmere : public CScreensaverApp, public EffectUpdateObserver {
public:
    // Names the product: its titles, its log file.
    static constexpr const char* kProductName = "Quillmere";

    // The command line without the program's path.
    explicit CQuillmere(const std::string& commandLine);
    ~CQuillmere() override;

    // The opening fade of the sounds and music over the first 3 seconds, then the sounds follow the
    // camera's fade; keeps the ambient sounds and the music going.
    HRESULT UpdateFrame() override;
    // The shell's defaults, then the graphics quality and display mode the adapter can carry.
    void InitDefaultSettings() override;
    void LoadScene() override;
    // The shell's sound set-up, then the ambient and river sounds and the music list.
    void InitSounds() override;
    // Starts each looping scene sound once, the first time sound is on.
    void StartAmbientSounds() override;
    // The ambient sound's volume limit and the river's distances from the tuning tree.
    void ApplySoundTuning();
    // Lets go of the sky box scene, the waterfall's targets and the shared textures while the device they
    // were made on is still there.
    void DeleteScene() override;
    void RenderScene() override;
    // Reacts to a changed tuning path by its prefix.
    void OnValueChanged(const std::string& path, float value) override;
    // The frame's shot: the tuned black time, the camera switch and its fade; applies the scene's current
    // camera, which it returns (null when there is none).
    Camera* UpdateCamera();
    // The scene's fog as the frame sets it.
    void ApplyFog();
    // Shows the texture in the rectangle the tuning values under `prefix` give, while their "Enable" is on.
    void DrawTunedTexture(IDirect3DTexture9* texture, const std::string& prefix);
    // Makes the grass layers anew for the "GraphicsQuality" setting.
    void RecreateGrass();
    // Lets go of the grass controller and the frame's grass pass with it.
    void DeleteGrass();
    // A recompiled waterfall effect takes every tuned value again on the next frame.
    void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

    // The scene-loading steps, in the order LoadScene runs them.
    void InitQualityFlags();
    void InitCameras();
    void ApplyInitialCameraGroup();
    void InitSkybox();
    void InitGrass();
    void InitWater();
    void InitSunRays();
    void InitWaterfall();
    void InitLeaves();

    const SceneSetup::TQualitySwitches& GetQualitySwitches() const { return m_quality; }
    CCameraSelector& GetCameraSelector() { return m_CameraSelector; }
    Scene* GetSkyboxScene() const { return m_pSkyboxScene.get(); }
    CWaterfall* GetWaterfall() const { return m_pWaterfall.get(); }
    // The pond's water, whose passes the frame runs; null when the scene has no water.
    ShallowWater* GetWater() const { return m_pShallowWater.get(); }
    IDirect3DCubeTexture9* GetEnvironmentTexture() const { return m_pEnvironmentTexture.Get(); }
    IDirect3DTexture9* GetBumpTexture() const { return m_pBumpTexture.Get(); }
    GrassController* GetGrassController() const { return m_pGrassController.get(); }
    LeavesManager* GetLeavesManager() const { return m_pLeavesManager.get(); }
    SoundObject* GetAmbientSound() const { return m_pAmbientSound; }
    SoundObject* GetRiverSound() const { return m_pRiverSound; }
    const std::vector<TObjectGroup>& GetLeafGroups() const { return m_LeafGroups; }
    // Null when the graphics quality leaves the sun rays out.
    CSunRays* GetSunRays() const { return m_pSunRays.get(); }
    RenderQueue& GetOverlayQueue() { return m_OverlayQueue; }
    // The grass and the water join the frame here; null leaves their passes out.
    void SetGrassPass(IGrassPass* grass) { m_pGrass = grass; }
    void SetWaterPass(IWaterPass* water) { m_pWater = water; }
    IGrassPass* GetGrassPass() const { return m_pGrass; }
    IWaterPass* GetWaterPass() const { return m_pWater; }

protected:
    // The music's part of the opening fade: the player's volume, and its start on the first frame.
    virtual void SetMusicVolume(int percent);
    virtual void StartMusic(bool repeatTrack);

private:
    void RenderWaterfallTargets();
    void RenderSkybox();
    void RenderGrass();
    void RenderLeaves();
    void RenderWater();
    void FadeInMusic();

    CCameraSelector m_CameraSelector;
    std::unique_ptr<Scene> m_pSkyboxScene;
    SceneSetup::TQualitySwitches m_quality;
    RenderQueue m_OverlayQueue;
    int m_nWaterMode = 2;
    TComRef<IDirect3DCubeTexture9> m_pEnvironmentTexture;
    TComRef<IDirect3DTexture9> m_pBumpTexture;
    std::unique_ptr<CWaterfall> m_pWaterfall;
    std::unique_ptr<GrassController> m_pGrassController;
    std::unique_ptr<IGrassPass> m_pGrassPass;
    std::unique_ptr<ShallowWater> m_pShallowWater;
    std::unique_ptr<IWaterPass> m_pWaterPass;
    WaterSetupResult m_WaterSetup;
    std::unique_ptr<LeavesManager> m_pLeavesManager;
    std::vector<TObjectGroup> m_LeafGroups;
    std::unique_ptr<SceneSetup::CSkyTurn> m_pSkyTurn;
    bool m_bTuningRefreshPending = false;

    std::unique_ptr<CSunRays> m_pSunRays;
    IGrassPass* m_pGrass = nullptr;
    IWaterPass* m_pWater = nullptr;
    bool m_bFirstMusic = true;

    // The tuned values the frame reads once, on its first run.
    bool m_bFrameValuesRead = false;
    SceneTuning::TFrameValues m_FrameValues;
    bool m_bGrassFogRead = false;
    DXUtil::FogSettings m_GrassFog;
    GeomObject* m_pSkybox = nullptr;

    // The scene's two sounds; the shell's sound list owns them.
    SoundObject* m_pAmbientSound = nullptr;
    SoundObject* m_pRiverSound = nullptr;
    CObjectSoundAnchor m_RiverAnchor;
    bool m_bAmbientStarted = false;
    bool m_bRiverStarted = false;
};
