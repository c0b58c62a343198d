// The surface of the pond below the waterfall, drawn through an HLSL effect file of its own whose features
// are chosen by preprocessor defines. Around the draw the pond renders two single-channel depth textures
// with the "WaterDepth" effect description: for every screen pixel, how far the view ray runs below the
// water plane before it meets an object under the water (scaled by the depth factor), and the same for the
// objects above the water seen by the mirrored camera. A second effect pass adds the highlight of the
// scene's first active light.
//
// The pond belongs to the shallow water, which hands it its textures and camera and calls Render once a
// frame; the scene set-up hands it the environment and bump textures, the light list and the object lists.
// It is a device object (a reset releases the compiled effect and makes the next frame rebuild) and an
// effect-update observer (a recompiled "WaterDepth" is taken at once). Every shading value is stored, and
// sent to the compiled effect whenever one exists. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Effects/EffectManager.h"
#include "Effects/Technique.h"
#include "Graphics/DeviceObject.h"
#include "Graphics/RenderToTexture.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/Timer.h"
#include "viewer/Water/WaterSurfaceObject.h"

class Camera;
class CDeviceStateManager;
class Material;
class CLightManager;
class GeomObject;
struct SceneView;

// The effect parameters the pond fills, each found by the semantic of the same name.
enum class WaterParam {
    TextureDiffuse,
    TextureBump,
    TextureBump1,
    TextureBump2,
    TextureSpecular,
    TextureEnvironment,
    TextureReflection,
    TextureRefraction,
    TextureDepth,
    TextureReflectionDepth,
    MatrixWorld,
    MatrixWorldView,
    MatrixWorldViewProjection,
    BumpTexCoordDispl1,
    BumpTexCoordDispl2,
    BumpTexCoordDispl3,
    BumpTexCoordTile,
    BumpCorrection,
    RefractExpansionVertex,
    RefractDisplVertex,
    RefractDepth,
    ReflectIntensityVertex,
    RefractIntensityPixel,
    RefractFogColor,
    RefractShadeColor,
    RefractAttenuation,
    ReflectIntensityPixel,
    ReflectShadeColor,
    ProjectionScale,
    ProjectionShift,
    FresnelPow,
    BumpAttenuationMin,
    BumpAttenuationMax,
    EyePosition,
    FogDensity,
    FogDensity2,
    FogColor,
    LightPosition,
    LightColor,
    SpecularPower,
    SpecularLevel,
    SpecularIntensityPixel,
    ReflectionContrast,
    ReflectionBrightness,
    PlanarVsCubemapFactor,
    Count
};
inline constexpr size_t kWaterParamCount = static_cast<size_t>(WaterParam::Count);

// The semantic of a parameter, as the effect file declares it.
const char* WaterParamSemantic(WaterParam param);

// One named variable of the depth technique and the code that writes it before every depth pass. The name
// is looked up once, at the first pass after the binding was made.
struct EffectVariableBinding {
    std::string name;
    EffectVariablePtr variable;
    bool resolved = false;
    std::function<void(EffectVariable&)> setter;
};

class CWaterfallPond : public CDeviceObject, public EffectUpdateObserver {
public:
    static constexpr const char* kDefaultEffectFileName = "water.fx";

    CWaterfallPond();
    ~CWaterfallPond() override;

    // ---- Set-up ----
    void SetEnvironmentTexture(IDirect3DCubeTexture9* texture);
    // Index 0, 1 or 2; other indices are ignored.
    void SetBumpTexture(IDirect3DTexture9* texture, int index);
    void EnableSpecularLight();
    void SetLightSystem(CLightManager* lights) { m_lights = lights; }
    void SetEffectFileName(const std::string& name) { m_effectFileName = name; }
    void EnableReflectionDepth() { m_reflectionDepthOn = true; }
    // Copies the object's first mesh into world space and puts the clip plane through its position.
    void SetWaterObject(GeomObject& object);
    void UpdateClipPlane();
    void SetDepthTextureSize(UINT width, UINT height);
    // E_FAIL while the depth texture is off; a failure to make the target switches it off.
    HRESULT InitDepthTexture();
    HRESULT InitReflectionDepthTexture();
    void SetSpecularTexture(IDirect3DTexture9* texture);
    void SetDiffuseTexture(IDirect3DTexture9* texture);
    void SetRefractionTexture(IDirect3DTexture9* texture);
    void SetReflectionTexture(IDirect3DTexture9* texture);
    void SetOptions(bool depthTexture, bool simpleDiffuse);
    // Switching refraction off switches the depth texture off too.
    void SetRefraction(bool refraction);
    void SetLowQuality(int lowQuality) { m_lowQuality = lowQuality; }
    // Binds every tunable value under `prefix` (the fog values under "Fog."); again at every rebuild.
    void RegisterTuning(const std::string& prefix, TuningControl* tuning);
    void AddDepthObject(GeomObject* object) { m_depthObjects.push_back(object); }
    void AddReflectionDepthObject(GeomObject* object) { m_reflectionDepthObjects.push_back(object); }
    // Removes the first entry of the object; nothing when it is not listed.
    void RemoveDepthObject(GeomObject* object);
    // Binds the projection shift to prefix + ".ProjectionShift.X" and ".Y"; the pond itself does not.
    void RegisterProjectionShiftTuning(TuningControl& tuning, const std::string& prefix);

    // ---- Froth ----
    // A froth texture projected onto the surface from a projector; both must be given for the froth to
    // exist (its material is made at the next rebuild, its tuning values bound then).
    void SetFrothTexture(IDirect3DTexture9* texture) { m_frothTexture = texture; }
    // Keeps the projector and its world position.
    void SetFrothProjector(Camera* projector);
    // The froth material ("FrothProjectionMaterial"): white, the froth texture in its projection map.
    // Nothing without a froth texture.
    void CreateFrothMaterial();
    // Draws the froth over the surface, added to what is there, projected from the projector as the pond's
    // camera sees it; nothing without a froth texture and material.
    void RenderFroth();
    Material* GetFrothMaterial() const { return m_frothMaterial.get(); }
    float GetFrothWidth() const { return m_frothWidth; }
    float GetFrothHeight() const { return m_frothHeight; }
    const D3DXVECTOR3& GetFrothProjectorPosition() const { return m_frothProjectorPosition; }

    // ---- Simple diffuse ----
    // Binding setters for a simple-diffuse technique: the diffuse texture's transform (tiled, scrolled with
    // the pond's time; not transposed) and its alpha in the top byte of a DWORD.
    void SetDiffuseTextureTransform(EffectVariable& variable);
    void SetDiffuseAlpha(EffectVariable& variable);
    void SetDiffuseTiling(float x, float y) { m_diffuseTiling = D3DXVECTOR2(x, y); }
    void SetDiffuseSpeed(float x, float y) { m_diffuseSpeed = D3DXVECTOR2(x, y); }
    void SetDiffuseAlphaValue(float alpha) { m_diffuseAlpha = alpha; }

    // ---- Each frame ----
    void SetCamera(Camera* camera) { m_camera = camera; }
    // Stored as given; the effect receives (x / 2, y / 2, 1, 1).
    void SetProjectionScale(float x, float y, float z, float w);
    // Stored as (x, y, 0, 0); the effect receives (x, -y, 0, 0).
    void SetProjectionShift(float x, float y);
    void SetFogColor(float r, float g, float b);
    void SetFogDensity(float density);
    // Rebuilds when asked to, renders both depth textures and draws the surface.
    void Render();
    // The rebuild step of Render by itself; the compile's result.
    HRESULT Rebuild();

    // ---- Shading values ----
    // Store the value of a float or vector parameter and send it when the compiled effect has it.
    void SetFloatValue(WaterParam param, float value);
    void SetVectorValue(WaterParam param, const D3DXVECTOR4& value);
    float GetFloatValue(WaterParam param) const { return m_values[Index(param)].x; }
    const D3DXVECTOR4& GetVectorValue(WaterParam param) const { return m_values[Index(param)]; }
    void SetBumpSpeed(int layer, float x, float y);
    // Layers 0 to 2; other layers are ignored.
    void SetBumpDisplacement(int layer, float x, float y);
    void SetDepthFactor(float factor) { m_depthFactor = factor; }
    void SetClipPlaneShift(float shift);

    // ---- Device and effect updates ----
    void OnLostDevice() override;
    void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

    // ---- Read-outs ----
    ID3DXEffect* GetEffect() const { return m_effect; }
    D3DXHANDLE GetHandle(WaterParam param) const { return m_handles[Index(param)]; }
    const std::string& GetCompileErrors() const { return m_compileErrors; }
    const std::string& GetEffectFileName() const { return m_effectFileName; }
    // The defines of the next compile, in the order they are passed.
    std::vector<std::string> GetDefines() const;
    IDirect3DTexture9* GetDepthTexture();
    IDirect3DTexture9* GetReflectionDepthTexture();
    void ReleaseDepthTexture() { m_depthTarget.ReleaseSurfaces(); }
    const D3DXVECTOR4& GetProjectionScale() const { return m_projectionScale; }
    const D3DXVECTOR4& GetProjectionShift() const { return m_projectionShift; }
    const D3DXPLANE& GetClipPlane() const { return m_clipPlane; }
    const D3DXMATRIX& GetViewProjection() const { return m_viewProjection; }
    const D3DXVECTOR2& GetBumpDisplacement(int layer) const { return m_bumpDisplacement[layer]; }
    CTimer& GetTimer() { return m_timer; }
    const std::vector<EffectVariableBinding>& GetDepthBindings() const { return m_bindings; }
    const Technique& GetDepthTechnique() const { return m_depthTechnique; }
    const std::vector<GeomObject*>& GetDepthObjects() const { return m_depthObjects; }
    const std::vector<GeomObject*>& GetReflectionDepthObjects() const { return m_reflectionDepthObjects; }
    const WaterSurfaceObject& GetSurface() const { return m_surface; }
    float GetDepthFactor() const { return m_depthFactor; }
    bool IsRebuildPending() const { return m_rebuild; }
    bool IsDepthTextureOn() const { return m_depthTextureOn; }
    bool IsReflectionDepthOn() const { return m_reflectionDepthOn; }
    bool IsRefractionOn() const { return m_refractionOn; }
    bool IsSimpleDiffuse() const { return m_simpleDiffuse; }
    bool IsSpecularLightOn() const { return m_specularLightOn; }
    bool IsWireframe() const { return m_wireframe; }
    // How many path sets the pond has bound to the tuning tree.
    size_t GetTuningBindingCount() const { return m_boundPaths.size(); }

private:
    static size_t Index(WaterParam param) { return static_cast<size_t>(param); }

    // Effect (the compile, the parameter handles and the per-frame values).
    HRESULT CompileEffect();
    void FetchEffectParameters();
    void UpdateEffectValues();
    void UpdateLightValues();
    // Stops the specular light after a light error: the next frame compiles without it.
    void SwitchOffSpecularLight();
    void SetTextureValue(WaterParam param, IDirect3DBaseTexture9* texture);
    void SendFloat(WaterParam param) const;
    void SendVector(WaterParam param) const;
    void DrawSurface();

    // Depth passes.
    void LoadDepthEffect();
    void BindDepthVariables();
    void ApplyDepthVariables();
    void RenderDepthTexture();
    void RenderReflectionDepthTexture();
    void RenderDepthObjects(const std::vector<GeomObject*>& objects, bool worldPerMesh);
    void DrawDepthMesh(GeomObject& object, int meshIndex, IDirect3DDevice9* device, const SceneView& view);
    HRESULT InitTarget(CRenderToTexture& target);

    // Tuning groups.
    void RegisterBumpTuning(TuningControl& tuning, const std::string& prefix);
    void RegisterFogTuning(TuningControl& tuning);
    void RegisterRefractionTuning(TuningControl& tuning, const std::string& prefix);
    void RegisterReflectionTuning(TuningControl& tuning, const std::string& prefix);
    void RegisterProjectionScaleTuning(TuningControl& tuning, const std::string& prefix);
    void RegisterDiffuseTuning(TuningControl& tuning, const std::string& prefix);
    void RegisterSpecularTuning(TuningControl& tuning, const std::string& prefix);
    void RegisterFrothTuning(TuningControl& tuning, const std::string& prefix);

    // Registers the setter over the paths once per pond; a later call for the same paths only calls the
    // setter with their current values, so a rebuild adds no second callback. The callbacks do nothing
    // once the pond is gone.
    template <size_t N, class Setter>
    void Bind(TuningControl& tuning, const std::array<std::string, N>& paths, Setter setter);
    static void Define(TuningControl& tuning, const std::string& path, float value);

    CLocalTimer m_timer;
    CDeviceStateManager* m_states = nullptr;
    WaterSurfaceObject m_surface;
    Camera* m_camera = nullptr;
    bool m_rebuild = true;

    std::array<D3DXVECTOR4, kWaterParamCount> m_values{};
    std::array<IDirect3DBaseTexture9*, kWaterParamCount> m_textures{};
    std::array<D3DXHANDLE, kWaterParamCount> m_handles{};
    std::array<D3DXVECTOR2, 3> m_bumpDisplacement{};
    std::array<D3DXVECTOR2, 3> m_bumpSpeed{};
    D3DXVECTOR4 m_projectionScale{1, 1, 1, 1};
    D3DXVECTOR4 m_projectionShift{0, 0, 0, 0};
    D3DXVECTOR2 m_diffuseTiling{1, 1};
    D3DXVECTOR2 m_diffuseSpeed{0, 0};
    float m_diffuseAlpha = 0.7f;

    D3DXMATRIX m_viewProjection;
    D3DXMATRIX m_world;
    D3DXMATRIX m_worldView;

    bool m_clipUnderWater = true;
    D3DXPLANE m_clipPlane{0, 0, 0, 0};
    D3DXVECTOR3 m_waterPosition{0, 0, 0};
    float m_clipPlaneShift = 0;

    CRenderToTexture m_depthTarget;
    CRenderToTexture m_reflectionDepthTarget;
    UINT m_depthWidth = 0;
    UINT m_depthHeight = 0;
    std::vector<GeomObject*> m_depthObjects;
    std::vector<GeomObject*> m_reflectionDepthObjects;
    std::unique_ptr<Effect> m_depthEffect;
    Technique m_depthTechnique;
    EffectVariablePtr m_worldMatrixVariable;
    EffectVariablePtr m_diffuseVariable;
    std::vector<EffectVariableBinding> m_bindings;
    float m_depthFactor = 0.01f;

    bool m_depthTextureOn = true;
    bool m_refractionOn = true;
    bool m_simpleDiffuse = false;
    int m_lowQuality = 0;
    bool m_reflectionDepthOn = false;
    bool m_specularTextureUsed = false;
    bool m_specularLightOn = false;
    bool m_wireframe = false;
    CLightManager* m_lights = nullptr;

    std::string m_tuningPrefix;
    TuningControl* m_tuning = nullptr;
    // The path sets bound so far, each joined with '|'.
    std::vector<std::string> m_boundPaths;
    // Shared with the tuning callbacks, which hold it weakly: they reach the pond only while it lives.
    std::shared_ptr<CWaterfallPond*> m_self;

    IDirect3DTexture9* m_frothTexture = nullptr;
    Camera* m_frothProjector = nullptr;
    D3DXVECTOR3 m_frothProjectorPosition{0, 0, 0};
    std::unique_ptr<Material> m_frothMaterial;
    float m_frothWidth = 512;
    float m_frothHeight = 512;
    D3DXVECTOR2 m_frothCameraShift{0, 0};

    std::string m_effectFileName = kDefaultEffectFileName;
    ID3DXEffect* m_effect = nullptr;
    std::string m_compileErrors;
};
