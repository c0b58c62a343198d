// The waterfall's own pass: the stone walls behind the falling water drawn into two render targets (their
// colours, and their depth through a material of its own), which the waterfall's material and its foam's
// show through their projection maps. The targets are device objects: a device reset releases their
// textures, and the next frame binds the re-created ones to the materials again.
#pragma once

#include <memory>
#include <vector>

#include "Graphics/RenderToTexture.h"
#include "Platform/D3D9/D3D9.h"

class GeomObject;
class Material;
class Scene;
struct SceneView;
class TuningControl;

class CWaterfall {
public:
    static constexpr UINT kTargetSize = 1024;

    CWaterfall();
    ~CWaterfall();
    CWaterfall(const CWaterfall&) = delete;
    CWaterfall& operator=(const CWaterfall&) = delete;

    // Sets the waterfall up from the scene's "Waterfall01", "WaterfallFoam01", "WaterfallFoam02" and the
    // stone walls, and binds the tuning values under "Waterfall." to the effects. Each missing object is
    // logged; without "Waterfall01" nothing is set up. The cube and bump textures stay the caller's.
    void Init(const Scene& scene, IDirect3DDevice9* device, IDirect3DCubeTexture9* environment, IDirect3DTexture9* bump,
              TuningControl& tuning);
    // Draws the walls into both targets and binds textures the targets made anew since the last frame.
    void RenderTargets(const SceneView& view);

    CRenderToTexture& GetColorTarget() { return m_colorTarget; }
    CRenderToTexture& GetDepthTarget() { return m_depthTarget; }
    Material* GetMaterial() const { return m_material; }
    Material* GetFoamMaterial() const { return m_foamMaterial; }
    const std::vector<GeomObject*>& GetDepthObjects() const { return m_depthObjects; }

private:
    void InitMaterial(IDirect3DCubeTexture9* environment, IDirect3DTexture9* bump);
    void InitFoam(const Scene& scene, TuningControl& tuning);
    void DrawWalls(CRenderToTexture& target, Material* replacement, const SceneView& view);
    void BindNewTextures();

    std::vector<GeomObject*> m_depthObjects;
    Material* m_material = nullptr;  // the scene's
    std::unique_ptr<Material> m_depthMaterial;
    Material* m_foamMaterial = nullptr;  // the scene's
    CRenderToTexture m_colorTarget;
    CRenderToTexture m_depthTarget;
    // The targets' textures as the materials were last given them.
    IDirect3DTexture9* m_boundColor = nullptr;
    IDirect3DTexture9* m_boundDepth = nullptr;
};
