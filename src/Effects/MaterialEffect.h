// The effect part of a material: the eleven texture maps, the private copy of the effect found for the
// maps in use, the technique chosen from it, and the bindings that hand the maps, the lights and the
// engine's values (matrices, fog, time and the like: the automatic variables) to the technique before each
// pass.
//
// A technique named "OmniPass" draws once per light enabled on the device: first the passes of an ambient
// technique that the effect part finds by itself, then the technique's passes for each light in slot
// order, the first pass of all writing depth and the later ones biased in depth. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectVariable.h"
#include "Effects/Technique.h"
#include "Graphics/TexMap.h"
#include "Graphics/TextureMapSource.h"
#include "Platform/D3D9/D3D9.h"
#include "Utils/Timer.h"

class CDeviceStateManager;
class Material;
struct EffectView;
class ILightList;

// The positions of the map slots; a scene-pack map name that names no slot gives kMapIdCount.
enum MapId : int {
    kMapDiffuse = 0,
    kMapDiffuse2 = 1,
    kMapDiffuse3 = 2,
    kMapBump = 3,
    kMapEnvironment = 4,
    kMapAlpha = 5,
    kMapLight = 6,
    kMapDiffuseAlpha = 7,
    kMapEnvironmentAlpha = 8,
    kMapProjection = 9,
    kMapSpecular = 10,
    kMapIdCount = 11,
};

// The kinds of engine values an effect can ask for by variable name.
enum AutoVariableKind : uint32_t {
    kAutoWorldViewProjectionMatrix = 0,
    kAutoViewProjectionMatrix = 1,
    kAutoWorldViewMatrix = 2,
    kAutoWorldMatrix = 3,
    kAutoInverseWorldMatrix = 4,
    kAutoEyePosition = 5,
    kAutoTextureFactor = 6,
    kAutoInverseTransposeWorldMatrix = 7,
    kAutoNormalizationCubeMap = 8,
    kAutoLightPosition = 9,
    kAutoLightRangeValues = 10,
    kAutoLightMaterialAmbient = 11,
    kAutoLightMaterialDiffuse = 12,
    kAutoLightMaterialSpecular = 13,
    kAutoMaterialDiffuse = 14,
    kAutoEnvironmentType = 15,
    kAutoInverseTransposeWorldViewMatrix = 16,
    kAutoSpecularType = 17,
    kAutoInverseTransposeViewMatrix = 18,
    kAutoFogColor = 20,
    kAutoFogDensity = 21,
    kAutoFogLinearParameters = 22,
    kAutoAmbient = 23,
    kAutoAmbientColor = 24,
    kAutoLightRange = 25,
    kAutoLightDirection = 26,
    kAutoShaderLightParameters = 27,
    kAutoTime = 28,
    kAutoProjectionMatrix = 29,
    kAutoViewMatrix = 30,
    kAutoDepthBias = 31,
    kAutoClipPlane = 32,
};

struct MapSlot {
    std::string name;  // the texture name effects ask for
    Map* map = nullptr;
    bool used = false;
};

// The variables of one map that a technique reads: its texture, "TexCoordIndex", "TransformMatrix",
// "TransformFlags", "AddressU" and "AddressV" (each the map's name followed by the suffix).
class MapVariableBinder {
public:
    // Keeps the technique's variables whose names a pass uses; forgets the others.
    void Bind(Technique& technique, const std::string& mapName);
    // Writes the map's values into the kept variables. A map without animation is written only when it
    // reports a change, or when forced.
    void Update(Map& map, bool force);
    // Forgets every variable.
    void Clear() { m_variables = {}; }

private:
    enum Field { kTexture, kTexCoordIndex, kTransformMatrix, kTransformFlags, kAddressU, kAddressV, kFieldCount };
    std::array<EffectVariablePtr, kFieldCount> m_variables;
};

struct AutoVariable {
    EffectVariablePtr variable;
    AutoVariableKind kind;
};

class MaterialEffect {
public:
    explicit MaterialEffect(Material* owner);
    // Copies the effect (with variables of its own), the maps and the bindings. The copy keeps its own
    // owner, its slots point at its own maps, and it must select its technique again before it draws: the
    // copied bindings still reach the source's variables.
    MaterialEffect& operator=(const MaterialEffect& other);
    MaterialEffect(const MaterialEffect&) = delete;

    // Makes the list the eleven slots over this part's own maps; the used flags stay.
    void ResetMapList();
    // Loads the maps of a material's records into their slots and marks the slots that hold a texture as
    // used. `materialName` names the material in messages.
    void LoadMaps(const std::string& materialName, const std::vector<std::pair<std::string, TextureMapSource>>& records,
                  const TextureImageMap& images, ITextureCache* cache);

    // Looks for the first effect whose name matches the pattern and whose condition is exactly the used
    // maps, and takes a copy of it. Without a match the current effect stays. Either way the part must
    // select a technique again.
    void FindEffect();
    // The same, first taking the device of `states` when the part has none yet.
    void FindEffect(CDeviceStateManager& states);
    // Chooses the effect's first technique, binds its variables and applies its passes once inside a
    // push level, so that shaders and textures it needs are made before the first draw.
    void SelectTechnique();
    bool SelectTechniqueByName(const char* name);

    int GetPassCount();
    // Writes the maps' and the engine's values and applies the pass; for "OmniPass", the ambient pass or
    // the light pass with the light's values.
    void BeginPass(int pass, const EffectView& view);
    int GetTechniquePassIndex(int pass) const;
    // The device light slot whose light a pass draws with; -1 when there is none.
    int GetLightSlotForPass(int pass) const;

    // For the owner's meta compilation: the texture-coordinate cell of the used slot whose name followed
    // by "TexCoordIndex" is `name`, filled with the map's index now; null for any other name.
    int32_t* BindTexCoordIndex(const std::string& name);
    std::map<int, int32_t>& GetTexCoordValues() { return m_texCoordValues; }
    bool IsMapChanged() const { return m_mapChanged; }
    void ClearMapChanged() { m_mapChanged = false; }

    bool NeedsTangents() const;
    bool HasAlpha() const;
    void SetMapUsed(int position, bool used);
    bool IsMapUsed(int position) const;
    void SetMapFrameRate(unsigned framesPerSecond, int position);
    // The used flags as bits (bit n for slot n) and the number of slots.
    std::pair<uint32_t, uint32_t> GetUsedMapMask() const;
    void SetEffectPattern(const char* pattern) { m_pattern = pattern; }
    const std::string& GetEffectPattern() const { return m_pattern; }
    void SetAmbientEffectPattern(const char* pattern) { m_ambientPattern = pattern; }
    const std::string& GetAmbientEffectPattern() const { return m_ambientPattern; }
    void SetOwner(Material* owner) { m_owner = owner; }
    void SetDevice(IDirect3DDevice9* device) { m_device = device; }
    IDirect3DDevice9* GetDevice() const { return m_device; }

    Effect& GetEffect() { return m_effect; }
    // Takes another compiled form of the effect; a technique must be selected again.
    void ReplaceEffect(const Effect& effect)
    {
        ForgetTechnique();
        m_effect = effect;
    }
    // Drops the current technique before the effect's techniques are replaced.
    void ForgetTechnique()
    {
        m_currentTechnique = nullptr;
        m_valid = false;
    }
    bool IsEffectFound() const { return m_effectFound; }
    bool IsOmniPass() const { return m_omniPass; }
    bool SetOmniPass()
    {
        m_omniPass = true;
        return true;
    }
    Effect* GetAmbientEffect() const { return m_ambientEffect; }
    Technique* GetCurrentTechnique() const { return m_currentTechnique; }
    Technique& GetAmbientTechnique() { return m_ambientTechnique; }
    bool IsValid() const { return m_valid; }
    void ClearValid() { m_valid = false; }
    bool IsResetMetaValues() const { return m_resetMetaValues; }
    void ClearResetMetaValues() { m_resetMetaValues = false; }
    CLocalTimer& GetTimer() { return m_timer; }
    const std::vector<MapSlot>& GetMapList() const { return m_mapList; }
    const std::vector<AutoVariable>& GetAutoVariables() const { return m_autoVariables; }

    Map& GetMap(int position) { return *MapAt(position); }
    DiffuseMap& GetDiffuseMap() { return m_diffuse; }
    DiffuseMap& GetDiffuse2Map() { return m_diffuse2; }
    DiffuseMap& GetDiffuse3Map() { return m_diffuse3; }
    AlphaMap& GetAlphaMap() { return m_alpha; }
    LightMap& GetLightMap() { return m_light; }
    EnvironmentMap& GetEnvironmentMap() { return m_environment; }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_diffuseAlpha; }
    AlphaMap& GetEnvironmentAlphaMap() { return m_environmentAlpha; }
    ProjectionMap& GetProjectionMap() { return m_projection; }
    DiffuseMap& GetBumpMap() { return m_bump; }
    EnvironmentMap& GetSpecularMap() { return m_specular; }

    // Appends {variable, kind} for every automatic-variable name a pass of the technique uses, in name order.
    static void BuildAutoVariables(Technique& technique, std::vector<AutoVariable>& list);
    // Computes every automatic variable for the frame's view; `lightSlot` is the pass's light slot (0 while
    // selecting).
    void UpdateAutoVariables(int lightSlot, const EffectView& view);

private:
    Map* MapAt(int position);
    std::string OwnerName() const;
    std::vector<std::string> UsedMapNames() const;

    void SetupMapVariables();
    void UpdateMapVariables(int lightSlot, const EffectView& view);
    void BindLightVariables();
    void SetLightVariables(int lightSlot);
    void BuildAmbientTechnique();
    void BindAmbientVariables();
    void ApplyAmbientPass(int pass);
    void BeginMultiLightPass(int pass);
    int AmbientPassCount() const;

    void UpdateAutoVariable(const AutoVariable& entry, int lightSlot, const EffectView& view);
    bool UpdateMatrixVariable(EffectVariable& variable, AutoVariableKind kind);
    void UpdateArrayLightVariable(EffectVariable& variable, AutoVariableKind kind, const ILightList& lights);
    void UpdateHardwareLightVariable(EffectVariable& variable, AutoVariableKind kind);
    void UpdateListLightVariable(EffectVariable& variable, AutoVariableKind kind, int lightSlot,
                                 const ILightList* lights);
    void UpdateNormalizationCubeMap(EffectVariable& variable);

    Effect m_effect;
    bool m_effectFound = false;
    bool m_resetMetaValues = false;
    std::string m_pattern = "Basic.*";
    Technique* m_currentTechnique = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    CDeviceStateManager* m_stateManager;
    Material* m_owner;
    CLocalTimer m_timer;
    std::vector<MapSlot> m_mapList;
    DiffuseMap m_diffuse;
    DiffuseMap m_diffuse2;
    DiffuseMap m_diffuse3;
    AlphaMap m_alpha{kMapAlpha};
    LightMap m_light;
    EnvironmentMap m_environment;
    DiffuseAlphaMap m_diffuseAlpha;
    AlphaMap m_environmentAlpha{kMapEnvironmentAlpha};
    ProjectionMap m_projection;
    DiffuseMap m_bump;
    EnvironmentMap m_specular;
    std::vector<MapVariableBinder> m_binders;
    std::vector<AutoVariable> m_autoVariables;
    bool m_omniPass = false;
    Effect* m_ambientEffect = nullptr;
    Technique m_ambientTechnique;
    std::array<EffectVariablePtr, 8> m_lightVariables;
    MapVariableBinder m_ambientDiffuseBinder;
    MapVariableBinder m_ambientLightBinder;
    EffectVariablePtr m_ambientTextureFactor;
    MapVariableBinder m_ambientEnvironmentBinder;
    MapVariableBinder m_ambientBumpBinder;
    MapVariableBinder m_ambientEnvironmentAlphaBinder;
    std::string m_ambientPattern = "Basic.*";
    // Storage of the light kinds' array forms, one per kind, resized in place.
    std::array<std::vector<D3DXVECTOR4>, 8> m_lightArrays;
    int m_totalPassCount = 0;
    bool m_valid = false;
    bool m_mapChanged = false;
    std::map<int, int32_t> m_texCoordValues;
    std::string m_currentTechniqueName;
};

// The process-wide depth bias of the light passes of "OmniPass" techniques; 0.001 at start.
void SetMultipassDepthBias(float bias);
float GetMultipassDepthBias();
// Writes each meta effect's generated text to "CompiledMetaEffects/<effect name>.xml" when it is compiled.
void EnableCompiledMetaEffectsDump(bool enable);
bool IsCompiledMetaEffectsDumpEnabled();
// Stage 0 passes the vertex colour through, stage 1 ends the cascade.
void SetFixedFunctionDiffuse();
// Copies the light of the first enabled device light slot; false when none is enabled.
bool GetFirstEnabledLight(CDeviceStateManager* states, D3DLIGHT9* light);
