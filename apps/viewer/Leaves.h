// Foliage swayed by the wind. Each leaves object takes one geometry object out of the scene's own drawing
// and draws its meshes through a vertex shader that displaces every vertex by four travelling sine waves;
// the CPU gives the wave values, the time and a slowly varying gust factor. The manager owns the leaves
// objects, loads the shaders once per fog mode and draws the leaves farthest first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Model/RenderQueue.h"
#include "Utils/Timer.h"
#include "viewer/LeavesSetup.h"

class CDeviceStateManager;
class GeomObject;
class LeavesManager;
class Scene;
class TuningControl;

// The fog the leaves shaders reproduce; mode 1 is exponential, 2 squared exponential, any other linear.
struct TLeavesFogSettings {
    D3DCOLOR color = 0;
    int32_t mode = 0;
    float density = 0;
    float linearStart = 0;
    float linearEnd = 0;
};

// The vertex-shader registers the leaves shaders read.
namespace LeavesRegisters {
constexpr UINT kConstants = 0, kTime = 1, kWorldViewProjection = 4, kSine = 8, kRange = 10, kDistort = 11,
               kDirection = 14, kSpeed = 16, kAngles = 17, kLightingWaveScale = 18, kLightingScaleBias = 19, kFog = 20,
               kWorldView = 21, kFrequency = 25, kAmbient = 26;
}

// The shader file for a fog mode, lit or unlit, and the projected-shadow shader file of a fog mode.
std::string LeavesShaderFile(int fogMode, bool lighting);
std::string ProjectedShadowShaderFile(int fogMode);
// The gust factor at wave time `time`: noise over the change frequency scaled into min..max, not clamped.
float GustScale(double time, float changeFrequency, float minScale, float maxScale);

// The matrix that takes clip coordinates to texture coordinates: x and y halved, y turned over, both moved
// by a half; for the projected-shadow mode's projection matrix.
D3DXMATRIX ClipToTextureBias();

// Loads a vs_1_1 text through the main storage and makes its shader and the leaf vertex declaration; false
// (with a log line) when the file is missing or does not assemble, false silently without vertex shaders 1.1.
bool LoadLeavesShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration, const char* fileName);
bool LoadProjectedShadowShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration,
                               const char* fileName);

class Leaves : public RenderQueueObject, public RenderQueueObjectPart {
public:
    explicit Leaves(LeavesManager* manager);

    int GetPartCount() const override { return 1; }
    RenderQueueObjectPart* GetPart(int) override { return this; }
    void Render(const SceneView& view) override;
    // The negated distance from the current camera, so that sorting ascending draws the farthest first.
    void UpdateSortKey(const SceneView& view) override;

    // Binds the leaves to a geometry object with meshes; false (logged) for one without.
    bool Init(Scene* scene, GeomObject* geometry, IDirect3DVertexShader9* shader,
              IDirect3DVertexDeclaration9* declaration);
    void Enable() { m_enabled = true; }

    void SetWaveDistortX(const D3DXVECTOR4& value) { m_waveDistortX = value; }
    void SetWaveDistortY(const D3DXVECTOR4& value) { m_waveDistortY = value; }
    void SetWaveDistortZ(const D3DXVECTOR4& value) { m_waveDistortZ = value; }
    // Each of x, y and z into all four components of its distortion vector.
    void SetWaveDistort(float x, float y, float z);
    const D3DXVECTOR4& GetWaveDistortX() const { return m_waveDistortX; }
    const D3DXVECTOR4& GetWaveDistortY() const { return m_waveDistortY; }
    const D3DXVECTOR4& GetWaveDistortZ() const { return m_waveDistortZ; }
    void SetWaveDirX(const D3DXVECTOR4& value) { m_waveDirX = value; }
    void SetWaveDirY(const D3DXVECTOR4& value) { m_waveDirY = value; }
    void SetWaveSpeed(const D3DXVECTOR4& value) { m_waveSpeed = value; }
    void SetLightingWaveScale(const D3DXVECTOR4& value) { m_lightingWaveScale = value; }
    void SetLightingScaleBias(const D3DXVECTOR4& value) { m_lightingScaleBias = value; }
    void SetWaveFrequency(float value) { m_waveFrequency = value; }
    void SetWindMaxScale(float value) { m_windMaxScale = value; }
    void SetWindMinScale(float value) { m_windMinScale = value; }
    void SetWindChangeFrequency(float value) { m_windChangeFrequency = value; }
    void SetAmbient(const D3DXVECTOR4& value) { m_ambient = value; }
    const D3DXVECTOR4& GetAmbient() const { return m_ambient; }
    void SetLighting(bool lighting);
    bool GetLighting() const { return m_lighting; }
    // The leaves go with their manager.
    std::weak_ptr<const void> GetLifetime() const;
    void SetUseEffect(bool useEffect) { m_useEffect = useEffect; }
    bool GetUseEffect() const { return m_useEffect; }
    void SetVertexShader(IDirect3DVertexShader9* shader) { m_vertexShader = shader; }
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) { m_vertexDeclaration = declaration; }
    void SetProjectedShadowShader(IDirect3DVertexShader9* shader) { m_projectedShadowShader = shader; }
    void SetProjectedShadowDeclaration(IDirect3DVertexDeclaration9* value) { m_projectedShadowDeclaration = value; }
    void SetProjectedShadows(bool value) { m_projectedShadows = value; }
    void SetProjectionMatrix(const D3DXMATRIX& value) { m_projectionMatrix = value; }

    IDirect3DVertexShader9* GetVertexShader() const { return m_vertexShader; }
    const D3DXVECTOR4& GetEffectiveDistortX() const { return m_effectiveDistortX; }
    GeomObject* GetGeomObject() const { return m_geometry; }
    const std::string& GetName() const { return m_name; }
    CLocalTimer& GetTimer() { return m_timer; }

    // Scales the amplitudes by the gust factor of the current wave time.
    void UpdateWind();
    // Uploads the registers of the lit and unlit shaders (when there is a shader) and the blend states.
    void SetShaderConstants();
    // For leaves drawn with their materials' own effects: the wave values into the variables of every
    // technique that uses "waveDistortx".
    void SetEffectVariables();

private:
    friend class LeavesManager;
    void SetWaveConstants(IDirect3DDevice9* device);
    void SetProjectedShadowConstants();

    LeavesManager* m_manager;
    CDeviceStateManager* m_stateManager;
    IDirect3DDevice9* m_device;
    bool m_initialised = false;
    IDirect3DVertexDeclaration9* m_vertexDeclaration = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    CLocalTimer m_timer;
    Scene* m_scene = nullptr;
    GeomObject* m_geometry = nullptr;
    D3DXVECTOR4 m_waveDistortX{0, 0, 0, 0}, m_waveDistortY{0, 0, 0, 0}, m_waveDistortZ{0, 0, 0, 0};
    D3DXVECTOR4 m_waveDirX{0, 0, 0, 0}, m_waveDirY{0, 0, 0, 0}, m_waveSpeed{0, 0, 0, 0};
    D3DXVECTOR4 m_lightingWaveScale{0, 0, 0, 0}, m_lightingScaleBias{0, 0, 0, 0};
    std::string m_name;
    bool m_pendingEnable = true;
    bool m_enabled = false;
    float m_waveFrequency = 1.0f;
    float m_windMaxScale = 1.0f;
    float m_windMinScale = 1.0f;
    float m_windChangeFrequency = 0.0f;
    D3DXVECTOR4 m_effectiveDistortX{0, 0, 0, 0}, m_effectiveDistortY{0, 0, 0, 0}, m_effectiveDistortZ{0, 0, 0, 0};
    D3DXMATRIX m_projectionMatrix;
    IDirect3DVertexDeclaration9* m_projectedShadowDeclaration = nullptr;
    IDirect3DVertexShader9* m_projectedShadowShader = nullptr;
    bool m_projectedShadows = false;
    D3DXVECTOR4 m_ambient{1, 1, 1, 1};
    bool m_lighting = true;
    bool m_useEffect = false;
};

class LeavesManager {
public:
    explicit LeavesManager(Scene* scene);
    // A manager that reads its own name list `listFile` and binds every group's leaves to the tuning
    // values under `prefix` + "." + group name itself.
    LeavesManager(Scene* scene, TuningControl* tuning, const std::string& prefix, const std::string& listFile);
    ~LeavesManager();
    LeavesManager(const LeavesManager&) = delete;
    LeavesManager& operator=(const LeavesManager&) = delete;

    // Turns the scene's geometry object of that name into leaves; null (logged) when there is none or it
    // has no meshes.
    Leaves* AddLeaves(const std::string& name);
    // Stores the fog and gives every leaves object the shaders of its fog mode, loading a mode's shaders on
    // first use (a failed load is tried again on the next call).
    void SelectShaders(const TLeavesFogSettings& fog);
    // Reads the name list, keeps its groups and turns every object they match into leaves.
    void LoadGroups(const std::string& listFile);
    // Binds one leaves object to the tuning values of its group, making the missing ones first.
    void RegisterTuning(Leaves* leaves, const std::string& group);
    // The same for the leaves of every group the name list gave.
    void RegisterAllTuning();
    const std::vector<TObjectGroup>& GetGroups() const { return m_groups; }
    // Refreshes the sort keys and draws the leaves farthest first.
    void Render();
    void UpdateSortKeys();
    void SortByKey();

    Leaves* FindLeaves(const std::string& name) const;
    int GetLeavesCount() const { return static_cast<int>(m_leaves.size()); }
    Leaves* GetLeaves(int index) const;
    const TLeavesFogSettings& GetFogSettings() const { return m_fog; }
    void SetWaveFrequency(float frequency);
    void SetLighting(bool lighting);
    void SetUseEffect(bool useEffect);
    // Lets go of the shaders while their device is still there; the leaves draw as plain meshes until the
    // next shader choice loads them again.
    void ReleaseShaders();
    // Expires when the manager and its leaves go: the tuning tree, which outlives the scene, calls into them
    // only while it has not.
    std::weak_ptr<const void> GetLifetime() const { return m_lifetime; }

private:
    struct TShaderSlot {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        IDirect3DVertexShader9* shader = nullptr;
    };
    static int SlotOf(int fogMode);

    TuningControl* m_tuning = nullptr;
    std::string m_prefix;
    Scene* m_scene;
    TLeavesFogSettings m_fog;
    std::vector<Leaves*> m_leaves;
    TShaderSlot m_slots[3];
    TShaderSlot m_projectedShadowSlots[3];
    std::vector<TObjectGroup> m_groups;
    bool m_lighting = true;
    bool m_useEffect = false;
    std::shared_ptr<const void> m_lifetime = std::make_shared<char>();
};
