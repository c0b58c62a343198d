// The viewer's application object: the screensaver shell made into this one scene. It loads the scene and
// sky packs with the loading bar, sets up the cameras, the sky box and the waterfall, and every frame picks
// the shot, fades between shots and draws the sky and the scene. It owns what the shell does not know of: the
// sky box scene, the camera selector, the waterfall's targets and the scene's shared textures.
#pragma once

#include <memory>
#include <string>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Effects/EffectManager.h"
#include "Platform/Win32/ComRef.h"
#include "Scene/RenderQueue.h"
#include "viewer/CameraSelector.h"
#include "viewer/Leaves.h"
#include "viewer/LeavesSetup.h"
#include "viewer/SceneSetup.h"
#include "viewer/Water/ShallowWater.h"
#include "viewer/Water/WaterSetup.h"
#include "viewer/Waterfall.h"

class CQuillmere : public CScreensaverApp, public EffectUpdateObserver {
public:
    // The command line without the program's path.
    explicit CQuillmere(const std::string& commandLine);
    ~CQuillmere() override;

    HRESULT UpdateFrame() override;
    // The shell's defaults, then the graphics quality and display mode the adapter can carry.
    void InitDefaultSettings() override;
    void LoadScene() override;
    // Lets go of the sky box scene, the waterfall's targets and the shared textures while the device they
    // were made on is still there.
    void DeleteScene() override;
    void RenderScene() override;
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
    ShallowWater* GetWater() const { return m_pWater.get(); }
    IDirect3DCubeTexture9* GetEnvironmentTexture() const { return m_pEnvironmentTexture.Get(); }
    IDirect3DTexture9* GetBumpTexture() const { return m_pBumpTexture.Get(); }
    LeavesManager* GetLeavesManager() const { return m_pLeavesManager.get(); }
    const std::vector<TObjectGroup>& GetLeafGroups() const { return m_LeafGroups; }

private:
    void RenderWaterfallTargets();
    void RenderSkybox();
    void RenderLeaves();
    // The tuned values the frame reads once, on its first run.
    void ReadFrameValues();

    CCameraSelector m_CameraSelector;
    std::unique_ptr<Scene> m_pSkyboxScene;
    SceneSetup::TQualitySwitches m_quality;
    RenderQueue m_OverlayQueue;
    int m_nWaterMode = 2;
    TComRef<IDirect3DCubeTexture9> m_pEnvironmentTexture;
    TComRef<IDirect3DTexture9> m_pBumpTexture;
    std::unique_ptr<CWaterfall> m_pWaterfall;
    std::unique_ptr<ShallowWater> m_pWater;
    WaterSetupResult m_WaterSetup;
    std::unique_ptr<LeavesManager> m_pLeavesManager;
    std::vector<TObjectGroup> m_LeafGroups;
    std::unique_ptr<SceneSetup::CSkyTurn> m_pSkyTurn;
    bool m_bTuningRefreshPending = false;

    bool m_bFrameValuesRead = false;
    float m_fMipMapBias = 0.0f;
    D3DCOLOR m_AmbientColor = 0;
    GeomObject* m_pSkybox = nullptr;
};
