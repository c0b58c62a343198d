// The surface of a mesh part: the fixed-function colours, a name, a two-sided flag, an alpha-test
// reference, the texture maps, named integer values that feed its effect, the scene pack's user data, and
// the effect part that finds, compiles and drives the effect suited to the maps in use.
//
// A material is lazy: whatever changes what its effect must be marks it dirty, and the next operation that
// needs the effect (a pass, the pass count, the technique) rebuilds it first. Drawing a mesh part is
// GetPassCount, then for every pass BeginPass and the draw. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Effects/EffectManager.h"
#include "Effects/EffectView.h"
#include "Effects/EffectVariable.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/TextureMapSource.h"
#include "Platform/D3D9/D3D9.h"

class TuningControl;

// The values of one material record of a scene pack, in the effects' own terms; the scene fills it.
struct MaterialRecord {
    std::string name;
    D3DCOLORVALUE diffuse{};
    D3DCOLORVALUE ambient{};
    D3DCOLORVALUE specular{};
    D3DCOLORVALUE emissive{};
    float power = 0.0f;
    std::optional<bool> twoSided;
    std::optional<int32_t> alphaRef;
    // (map type name, map), in record order.
    std::vector<std::pair<std::string, TextureMapSource>> textureMaps;
    std::optional<std::string> metadata;
};

struct MaterialValue {
    // Receives the number before every pass; bound to the technique's variable of the same name on first use.
    EffectVariablePtr variable;
    // The embedded Lua of the current meta effect read the name: a new number needs a new compilation.
    bool readByMetaEffect = false;
    int32_t value = 0;
};

// The slot of a scene-pack map name, compared exactly; kMapIdCount for any other name.
MapId MapIdFromName(const std::string& name);
// Map kinds switched off process-wide are not loaded; every kind is on unless switched off.
bool IsMapKindEnabled(MapId id);
void DisableBumpMaps();

class Material : public EffectUpdateObserver {
public:
    Material();
    // The scene loader's material: the record's colours, flags and maps (textures looked up in the cache
    // and loaded from the images), and the mix mode its user data asks for.
    Material(const MaterialRecord& record, const TextureImageMap& images, ITextureCache* cache);
    // A copy under a new name, with maps of its own, that looks for its effect again.
    Material(const Material& other, const std::string& newName);
    Material& operator=(const Material& other);
    ~Material() override;

    void UpdateEffect();
    // Sets the material's states and the effect's values for the frame's view and applies the pass.
    HRESULT BeginPass(IDirect3DDevice9* device, int pass, const EffectView& view);
    int GetPassCount();
    Technique* GetTechnique();
    Technique* GetAmbientTechnique();
    // Rebuilds a dirty material first, so that a mesh asking before its first draw learns what the effect
    // it will draw with needs.
    bool NeedsTangents()
    {
        RebuildIfDirty();
        return m_effect.IsValid() && m_effect.NeedsTangents();
    }
    bool HasAlpha() const { return m_effect.HasAlpha(); }

    void SetEffectPattern(const char* pattern);
    void SetAmbientEffectPattern(const char* pattern);
    void SetMapUsed(int position, bool used);
    bool IsMapUsed(int position) const { return m_effect.IsMapUsed(position); }
    void SetMatDiffMixType(int32_t type);
    bool SelectTechniqueByName(const char* name) { return m_effect.SelectTechniqueByName(name); }

    void SetAlphaRef(int32_t alphaRef) { m_alphaRef = alphaRef; }
    int32_t GetAlphaRef() const { return m_alphaRef; }
    void SetMapFrameRate(unsigned framesPerSecond, int position)
    {
        m_effect.SetMapFrameRate(framesPerSecond, position);
    }
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // Logs the material's name and the scene-pack names of its used maps.
    void DumpMaps() const;
    std::pair<uint32_t, uint32_t> GetUsedMapMask() const { return m_effect.GetUsedMapMask(); }
    void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

    // Compiles a meta effect for this material's values, or takes the compiled form from the effect
    // manager's cache; a plain effect empties the values.
    void BuildMetaEffect();
    // Hands every value to its variable, binding unbound ones to the current technique.
    void PushVariableValues();

    const D3DMATERIAL9& GetD3DMaterial() const { return m_material; }
    void SetD3DMaterial(const D3DMATERIAL9& material) { m_material = material; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    bool IsTwoSided() const { return m_twoSided != 0; }
    void SetTwoSided(bool twoSided) { m_twoSided = twoSided ? 1 : 0; }
    bool IsDirty() const { return m_dirty; }
    void MarkDirty() { m_dirty = true; }
    const nlohmann::json& GetMetadata() const { return m_metadata; }
    std::map<std::string, MaterialValue>& GetValues() { return m_values; }
    const EffectLuaHost::ValueMap& GetMetaValues() const { return m_metaValues; }
    MaterialEffect& GetEffectPart() { return m_effect; }

    DiffuseMap* GetDiffuseMap() { return &m_effect.GetDiffuseMap(); }
    DiffuseMap* GetDiffuse2Map() { return &m_effect.GetDiffuse2Map(); }
    DiffuseMap* GetDiffuse3Map() { return &m_effect.GetDiffuse3Map(); }
    AlphaMap* GetAlphaMap() { return &m_effect.GetAlphaMap(); }
    LightMap* GetLightMap() { return &m_effect.GetLightMap(); }
    EnvironmentMap* GetEnvironmentMap() { return &m_effect.GetEnvironmentMap(); }
    DiffuseAlphaMap* GetDiffuseAlphaMap() { return &m_effect.GetDiffuseAlphaMap(); }
    AlphaMap* GetEnvironmentAlphaMap() { return &m_effect.GetEnvironmentAlphaMap(); }
    ProjectionMap* GetProjectionMap() { return &m_effect.GetProjectionMap(); }
    DiffuseMap* GetBumpMap() { return &m_effect.GetBumpMap(); }
    EnvironmentMap* GetSpecularMap() { return &m_effect.GetSpecularMap(); }

private:
    void RebuildIfDirty()
    {
        if (m_dirty)
            UpdateEffect();
    }
    // Runs the meta effect's blocks with the values until they read no name the values lack.
    void RunMetaText();
    void DumpCompiledMetaEffect();
    // The address in this material of the cell that `pointer` addresses in `other`.
    int32_t* TranslateMetaValue(const Material& other, const std::string& name, int32_t* pointer);

    D3DMATERIAL9 m_material{};
    std::string m_name;
    int32_t m_twoSided = 1;
    MaterialEffect m_effect;
    int32_t m_alphaRef = 0;
    std::map<std::string, MaterialValue> m_values;
    bool m_passCountOverridden = false;
    int32_t m_overridePassCount = 0;
    EffectLuaHost::ValueMap m_metaValues;
    bool m_dirty = true;
    nlohmann::json m_metadata;
};

// A default material whose colours are all zero.
Material* CreateBlankMaterial();
