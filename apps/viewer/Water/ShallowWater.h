// The pond of the scene: a flat surface that mirrors what stands above it, shows the bottom through the water
// with depth-dependent fog and moves with bump-mapped ripples. The water renders the reflection, refraction
// and (optional) specular images into render targets, smooths the reflection with a blur and hands the
// textures to its surface, the waterfall pond, which draws the water geometry.
//
// Quality mode 1 (low) or 2 (high) uses that reflective water, mode 0 the simple diffuse water: the water
// object stays an ordinary scene object whose diffuse texture is two scrolling copies of itself mixed by a
// texture mixer. Render targets that cannot be made turn the mode to 0. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BlurRender.h"
#include "Graphics/ManagedTexture.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/TextureMixer.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/ComRef.h"
#include "Scene/Model/RenderQueue.h"
#include "viewer/Water/WaterImageBounds.h"
#include "viewer/Water/WaterfallPond.h"

class DiffuseMap;
class GeomObject;
class Camera;
class Material;
struct SceneView;
class Scene;
class TuningControl;

// Where the reflection and refraction images are zoomed to: the scale and shift that map the water's screen
// rectangle, with a margin, onto the whole image.
struct TextureSpaceMapping {
    D3DXVECTOR2 scale;
    D3DXVECTOR2 shift;
};
// For the rectangle (min x, min y) to (max x, max y) in viewport pixels of a viewport width x height.
TextureSpaceMapping ComputeTextureSpaceMapping(float minX, float minY, float maxX, float maxY, float width,
                                               float height);

// Calls `add` with every geometry object of the scene whose whole name the expression matches.
void ForEachGeomObjectMatching(const Scene& scene, const std::string& expression,
                               const std::function<void(GeomObject*)>& add);

// The materials of one object's meshes and the plain clones they are drawn with where the water draws the
// object itself. Both lists are empty when no mesh needs a clone, else they have one entry per mesh (null
// where the mesh keeps its material).
struct WaterMaterialSet {
    GeomObject* object = nullptr;
    std::vector<Material*> ownMaterials;
    std::vector<Material*> clones;
};

class ShallowWater {
public:
    ShallowWater();
    ~ShallowWater();
    ShallowWater(const ShallowWater&) = delete;
    ShallowWater& operator=(const ShallowWater&) = delete;

    // ---- Set-up, before Init ----
    void SetEffectWaterObject(GeomObject* object);
    void SetSimpleWaterObject(GeomObject* object);
    void SetQualityMode(int mode) { m_qualityMode = mode; }
    void SetEnvironmentTexture(IDirect3DCubeTexture9* texture);
    void SetBumpTexture(IDirect3DTexture9* texture, int index = 0);
    void SetLightSystem(CLightManager* lights);
    void SetEffectFileName(const std::string& name) { m_surface.SetEffectFileName(name); }
    void SetReflectionDepth(bool on);
    void SetRefractionEnabled(bool enabled) { m_refractionEnabled = enabled; }
    // Only with a specular occluder is a specular target made.
    void SetSpecularOccluder(RenderQueueObject* occluder) { m_specularOccluder = occluder; }

    // Reads the sizes, makes the render targets and blurs, hands the surface its textures and options and
    // runs its own set-up under `prefix`; falls back to the simple diffuse water when the targets fail.
    void Init(TuningControl& tuning, const std::string& prefix);

    // ---- Objects ----
    void AddUnderwaterObject(GeomObject* object);
    void RemoveUnderwaterObject(GeomObject* object);
    void AddAbovewaterObject(GeomObject* object);
    // The same for every geometry object of the scene whose whole name the expression matches.
    void AddUnderwaterObjects(const Scene& scene, const std::string& expression);
    void AddAbovewaterObjects(const Scene& scene, const std::string& expression);
    void AddReflectionObject(RenderQueueObject* object) { m_reflectionQueue.Add(object); }
    void RemoveReflectionObject(RenderQueueObject* object) { m_reflectionQueue.Remove(object); }
    void AddSpecularOccluder(GeomObject* object) { m_specularOccluders.push_back(object); }
    // Runs the callback before (after = false) or after the reflection queue is drawn.
    void AddReflectionCallback(std::function<void()> callback, bool after);

    void SetFogColor(float r, float g, float b) { m_surface.SetFogColor(r, g, b); }
    // The fog the reflection pass draws with while the override is on.
    void SetReflectionFog(D3DCOLOR color, float density, bool on)
    {
        m_reflectionFogColor = color;
        m_reflectionFogDensity = density;
        m_reflectionFogOverride = on;
    }

    // ---- Each frame ----
    // Renders the reflection, specular and refraction images through the camera (or, for the simple
    // diffuse water, the mixer) and hides the water object from the scene's own pass.
    void RenderTextures(Camera& camera);
    // Blurs the images, hands them to the surface and draws it. Returns 0.
    int Render();
    void SetClipPlaneShift(float shift);
    void SetUseTextureSpaceOptimization(bool use);
    // The bump layer's (0, 1 or 2) texture-coordinate displacement, from which its scrolling goes on.
    void SetBumpTexCoordDispl(int index, float x, float y) { m_surface.SetBumpDisplacement(index, x, y); }
    // Lets go of both blurs, the mixer and its target.
    void ReleaseBlurs();
    // Shows the images on the screen while their "Water.Textures." (low quality: "Water.Textures.LowQuality.")
    // preview switches are on, for looking at them while tuning.
    void DrawDebugTextures(TuningControl& tuning);

    // The set for the object: plain clones ("<material>_clone", effect "Basic.*") of the materials that use
    // a bump, environment, environment-alpha, projection or specular map.
    WaterMaterialSet BuildMaterialSet(GeomObject* object);

    // ---- Read-outs ----
    int GetQualityMode() const { return m_qualityMode; }
    CWaterfallPond& GetSurface() { return m_surface; }
    CRenderToTexture& GetReflectionTarget() { return m_reflectionTarget; }
    CRenderToTexture& GetRefractionTarget() { return m_refractionTarget; }
    CRenderToTexture& GetSpecularTarget() { return m_specularTarget; }
    CRandomBlur* GetReflectionBlur() const { return m_reflectionBlur.get(); }
    CRandomBlur* GetSpecularBlur() const { return m_specularBlur.get(); }
    TextureMixer* GetTextureMixer() const { return m_mixer.get(); }
    IDirect3DTexture9* GetReflectionTexture() const { return m_reflectionTexture; }
    const std::vector<WaterMaterialSet>& GetReflectionMaterialSets() const { return m_reflectionSets; }
    const std::vector<WaterMaterialSet>& GetUnderwaterMaterialSets() const { return m_underwaterSets; }
    const D3DXPLANE& GetWaterPlane() const { return m_waterPlane; }
    const D3DXPLANE& GetReflectionClipPlane() const { return m_reflectionClipPlane; }
    const D3DXPLANE& GetRefractionClipPlane() const { return m_refractionClipPlane; }
    bool GetUseTextureSpaceOptimization() const { return m_textureSpaceOptimization; }
    // The part of the reflection image drawn this frame: all the surface can read of it.
    const UvBox& GetReflectionRead() const { return m_reflectionRead; }
    UINT GetReflectionWidth() const { return m_reflectionSize[0]; }
    UINT GetRefractionWidth() const { return m_refractionSize[0]; }
    UINT GetDepthWidth() const { return m_depthSize[0]; }
    UINT GetSpecularWidth() const { return m_specularSize[0]; }
    const std::string& GetEffectErrors() const { return m_surface.GetCompileErrors(); }

private:
    // The tuning paths of one quality: the size word ("Hi", "Low") and the smoothing word (".", ".Low.").
    struct QualityWords {
        std::string size;
        std::string smooth;
    };
    QualityWords Words() const;

    void UpdatePlanes();
    void ReadTextureSizes(TuningControl& tuning, const std::string& prefix);
    HRESULT CreateRenderTargets();
    void InitReflectionSmoothing(TuningControl& tuning, const std::string& prefix);
    void InitSpecularSmoothing(TuningControl& tuning, const std::string& prefix);
    // The blur of a target under base + "Smooth": made when the blur amount is above 0, with its level or
    // parameters bound. Null otherwise.
    std::unique_ptr<CRandomBlur> MakeBlur(TuningControl& tuning, const std::string& base, CRenderToTexture& target,
                                          bool modulate);
    void HandTexturesToSurface();
    void InitSurface(TuningControl& tuning, const std::string& prefix);
    void InitSimpleDiffuse(TuningControl& tuning, const std::string& prefix);

    void UpdateTextureSpaceMapping(Camera& camera);
    // The part of the reflection image that the surface can read this frame, blur included.
    void UpdateReflectionRead(const Camera& camera);
    // Draws only that part of the bound render target of width x height.
    void ScissorToReflectionRead(UINT width, UINT height);
    void RenderMixer();
    // Puts P x T x S in place of the camera's projection P and applies the camera; returns P.
    D3DXMATRIX ZoomProjection(Camera& camera, float shiftYSign) const;
    void RenderReflection(Camera& camera);
    void RenderRefraction(Camera& camera);
    void RenderSpecular(Camera& camera);
    void RenderOccluders(const std::vector<GeomObject*>& objects, Material* material, const SceneView& view);
    void DrawUnderwater(WaterMaterialSet& set, const SceneView& view);
    // Gives the meshes their clones, or their own materials back.
    static void SwapMaterials(std::vector<WaterMaterialSet>& sets, bool toClones);
    static IDirect3DTexture9* BlurredTexture(CRandomBlur& blur, CRenderToTexture& target);

    int m_qualityMode = 2;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DCubeTexture9* m_environment = nullptr;
    std::array<IDirect3DTexture9*, 3> m_bumps{};
    CWaterfallPond m_surface;
    GeomObject* m_effectWater = nullptr;
    GeomObject* m_simpleWater = nullptr;

    CRenderToTexture m_reflectionTarget;
    std::vector<WaterMaterialSet> m_reflectionSets;
    RenderQueue m_reflectionQueue;
    std::vector<std::function<void()>> m_postReflection;
    std::vector<std::function<void()>> m_preReflection;
    std::unique_ptr<CRandomBlur> m_reflectionBlur;
    IDirect3DTexture9* m_reflectionTexture = nullptr;
    // The steepest ripple normal of the bump texture, which bounds how far the ripples move a lookup.
    float m_bumpSlope = 0;
    UvBox m_reflectionRead{0, 0, 1, 1};
    std::array<UINT, 2> m_reflectionSize{};
    D3DCOLOR m_reflectionFogColor = 0;
    float m_reflectionFogDensity = 0;
    bool m_reflectionFogOverride = false;

    CRenderToTexture m_refractionTarget;
    std::array<UINT, 2> m_refractionSize{};
    std::array<UINT, 2> m_depthSize{};

    DiffuseMap* m_mixedMap = nullptr;
    TComRef<CManagedTexture> m_mixerTarget;
    std::unique_ptr<TextureMixer> m_mixer;
    // The mixer target's texture as the mixer and the mixed map were last given it.
    IDirect3DTexture9* m_mixerBound = nullptr;
    std::vector<WaterMaterialSet> m_underwaterSets;
    bool m_refractionEnabled = true;

    CRenderToTexture m_specularTarget;
    std::unique_ptr<CRandomBlur> m_specularBlur;
    IDirect3DTexture9* m_specularTexture = nullptr;
    std::array<UINT, 2> m_specularSize{};
    RenderQueueObject* m_specularOccluder = nullptr;
    std::vector<GeomObject*> m_specularOccluders;
    std::unique_ptr<Material> m_occluderMaterial;
    // The clones of both material-set lists; they live as long as the water.
    std::vector<std::unique_ptr<Material>> m_clones;

    D3DXPLANE m_reflectionClipPlane{0, 0, 1, 0};
    D3DXPLANE m_refractionClipPlane{0, 0, -1, 0};
    D3DXPLANE m_waterPlane{0, 0, 1, 0};
    float m_clipPlaneShift = 0;
    bool m_textureSpaceOptimization = true;
    bool m_reflectionDepth = false;
    // Shared with the tuning callbacks, which hold it weakly: they reach the water only while it lives.
    std::shared_ptr<ShallowWater*> m_self;
};
