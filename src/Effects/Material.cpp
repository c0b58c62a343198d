/*
 * Implements the material: building it from a scene-pack record, copying it with meta-value
 * pointers re-aimed at the copy's own cells, rebuilding it lazily through `m_dirty`, and driving
 * passes. For a meta effect, BuildMetaEffect runs the embedded Lua repeatedly (RunMetaText) until
 * it asks for no new names. It then requests from the effect manager a concrete effect keyed by
 * the values the Lua read. OnEffectUpdate and SetMatDiffMixType mark the material dirty so that
 * the next pass, pass count or technique query rebuilds it. A process-wide table switches map
 * kinds off, and the slot names map scene-pack names to slots.
 */
#include "Effects/Material.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Effects/MaterialDiffuseMix.h"
#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"
#include "Utils/TuningControl/TuningControl.h"

namespace {

// Runs of a meta text before it must have read every name it needs; real effects settle in two or three.
constexpr int kMaxMetaTextRuns = 64;

// A kind that is absent from the table counts as enabled; in this file only DisableBumpMaps writes
// to it.
std::map<MapId, bool> g_mapKindSwitches;

// The scene-pack names of the slots, by slot.
constexpr const char* kPackMapNames[kMapIdCount] = {"Diffuse",     "Diffuse2",   "Diffuse3", "Bump",
                                                    "Environment", "Alpha",      "Light",    "DiffuseAlpha",
                                                    "EnvAlpha",    "Projection", "Specular"};

// Diffuse and ambient are white; specular, emissive and power stay zero.
D3DMATERIAL9 DefaultD3DMaterial()
{
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    return material;
}

}  // namespace

// The match is exact and case-sensitive: "diffuse" matches no slot and returns kMapIdCount.
MapId MapIdFromName(const std::string& name)
{
    for (int id = 0; id < kMapIdCount; ++id) {
        if (name == kPackMapNames[id])
            return static_cast<MapId>(id);
    }
    return kMapIdCount;
}

bool IsMapKindEnabled(MapId id)
{
    const auto found = g_mapKindSwitches.find(id);
    return found == g_mapKindSwitches.end() || found->second;
}

void DisableBumpMaps()
{
    g_mapKindSwitches[kMapBump] = false;
}

Material::Material() : m_material(DefaultD3DMaterial()), m_effect(this) {}

Material::Material(const MaterialRecord& record, const TextureImageMap& images, ITextureCache* cache)
    : m_material(DefaultD3DMaterial()), m_name(record.name), m_effect(this)
{
    m_material.Ambient = record.ambient;
    m_material.Diffuse = record.diffuse;
    m_material.Specular = record.specular;
    m_material.Emissive = record.emissive;
    m_material.Power = record.power;
    if (record.metadata)
        m_metadata = ReadMaterialUserData(*record.metadata);
    // A record without an alpha reference gets 0.
    m_alphaRef = record.alphaRef.value_or(0);
    // A pack material without the flag is one-sided, unlike a default material.
    m_twoSided = record.twoSided.value_or(false) ? 1 : 0;
    m_effect.LoadMaps(m_name, record.textureMaps, images, cache);

    // Reads the metadata parsed just above; a record without metadata leaves it empty.
    const MaterialDiffuseMix mix = ReadMaterialDiffuseMix(m_metadata);
    if (mix.hasMixType) {
        m_effect.SetEffectPattern(mix.effectPattern.c_str());
        // This is marked before SetMatDiffMixType so that the call can mark the material dirty and
        // create the variable. With mix type 0, which equals the entry's default value, nothing
        // changes and no variable is created.
        m_values["MatDiffMixType"].readByMetaEffect = true;
        SetMatDiffMixType(mix.mixType);
    }
}

// Delegates to the default constructor so that every field is initialised before the assignment
// copies over it.
Material::Material(const Material& other, const std::string& newName) : Material()
{
    *this = other;
    // The search runs under the source's name: a failure is reported for the material that was copied.
    m_effect.SetOwner(const_cast<Material*>(&other));
    m_effect.FindEffect(*CDeviceStateManager::GetInstance());
    // The owner is restored before anything else uses the effect part.
    m_effect.SetOwner(this);
    m_effect.ResetMapList();
    m_name = newName;
    // operator= copied the pass-count override; the named copy drops it.
    m_passCountOverridden = false;
    m_overridePassCount = 0;
    m_dirty = true;
}

Material& Material::operator=(const Material& other)
{
    // Without this guard, the `m_metaValues.clear()` below would empty the very map the loop then
    // iterates.
    if (this == &other)
        return *this;
    m_material = other.m_material;
    m_name = other.m_name;
    m_twoSided = other.m_twoSided;
    m_effect = other.m_effect;
    m_alphaRef = other.m_alphaRef;
    m_values = other.m_values;
    m_passCountOverridden = other.m_passCountOverridden;
    m_overridePassCount = other.m_overridePassCount;
    // The Lua's values point into the material: the copy's point into its own cells.
    m_metaValues.clear();
    for (const auto& [name, pointer] : other.m_metaValues)
        m_metaValues[name] = TranslateMetaValue(other, name, pointer);
    // The copied effect part must bind its technique again.
    m_dirty = true;
    m_metadata = other.m_metadata;
    return *this;
}

// First checks whether the pointer addresses the source's value cell of the same name, then
// compares it by address against each of the source's texture-coordinate cells. The match is
// mapped to the cell at the same name or position here.
int32_t* Material::TranslateMetaValue(const Material& other, const std::string& name, int32_t* pointer)
{
    if (!pointer)
        return nullptr;
    const auto value = other.m_values.find(name);
    if (value != other.m_values.end() && &value->second.value == pointer)
        return &m_values[name].value;
    auto& source = const_cast<Material&>(other).m_effect.GetTexCoordValues();
    for (auto& [position, cell] : source) {
        if (&cell == pointer)
            return &m_effect.GetTexCoordValues()[position];
    }
    // An unrecognised pointer becomes null, and BuildMetaEffect leaves null pointers out of its
    // key.
    return nullptr;
}

Material::~Material() = default;

void Material::UpdateEffect()
{
    m_effect.FindEffect(*CDeviceStateManager::GetInstance());
    BuildMetaEffect();
    // BuildMetaEffect may replace the effect and clear its validity, so the technique is selected
    // after it, for the replacement.
    if (!m_effect.IsValid())
        m_effect.SelectTechnique();
    m_dirty = false;
}

HRESULT Material::BeginPass(IDirect3DDevice9* device, int pass, const EffectView& view)
{
    // Rebuilds before the validity check, so a dirty material can become drawable here.
    RebuildIfDirty();
    if (!m_effect.IsValid())
        return E_FAIL;
    device->SetMaterial(&m_material);
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(m_alphaRef));
    // A two-sided material disables culling; otherwise counter-clockwise faces are culled.
    states->SetRenderState(D3DRS_CULLMODE, m_twoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Values are pushed before the effect applies the pass, so the pass sees this material's
    // numbers.
    PushVariableValues();
    m_effect.BeginPass(pass, view);
    if (m_effect.IsMapChanged()) {
        // A coordinate index the meta effect's Lua read has changed: compile it again on next use.
        m_effect.GetEffect().GetMetaText().ClearResult();
        m_effect.ClearMapChanged();
        m_dirty = true;
    }
    return 0;
}

int Material::GetPassCount()
{
    RebuildIfDirty();
    // The override is returned even when the effect is not valid.
    if (m_passCountOverridden)
        return m_overridePassCount;
    return m_effect.IsValid() ? m_effect.GetPassCount() : 0;
}

Technique* Material::GetTechnique()
{
    RebuildIfDirty();
    return m_effect.IsValid() ? m_effect.GetCurrentTechnique() : nullptr;
}

Technique* Material::GetAmbientTechnique()
{
    RebuildIfDirty();
    return m_effect.IsValid() ? &m_effect.GetAmbientTechnique() : nullptr;
}

void Material::SetEffectPattern(const char* pattern)
{
    m_effect.SetEffectPattern(pattern);
    m_dirty = true;
}

void Material::SetAmbientEffectPattern(const char* pattern)
{
    m_effect.SetAmbientEffectPattern(pattern);
    m_dirty = true;
}

void Material::SetMapUsed(int position, bool used)
{
    // Returning on no change keeps an unchanged flag from forcing a rebuild.
    if (m_effect.IsMapUsed(position) == used)
        return;
    m_effect.SetMapUsed(position, used);
    m_dirty = true;
}

void Material::SetMatDiffMixType(int32_t type)
{
    MaterialValue& entry = m_values["MatDiffMixType"];
    const bool changed = entry.value != type;
    entry.value = type;
    // Only a changed number that the Lua read forces a rebuild. Any other value just reaches its
    // variable at the next pass.
    if (entry.readByMetaEffect && changed) {
        m_dirty = true;
        // The Lua reads the number only through an entry that has a variable.
        if (!entry.variable)
            entry.variable = std::make_shared<EffectVariable>("", "");
    }
}

void Material::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    RebuildIfDirty();
    // Tuning parameters are registered only when a current technique exists.
    if (m_effect.IsValid() && m_effect.GetCurrentTechnique())
        m_effect.GetCurrentTechnique()->RegisterTuningParams(this, tuning, prefix);
}

void Material::DumpMaps() const
{
    std::vector<std::string> names;
    // Names are sorted before they are joined: Diffuse and Bump log as "Bump, Diffuse".
    for (int position = 0; position < kMapIdCount; ++position) {
        if (m_effect.IsMapUsed(position))
            names.emplace_back(kPackMapNames[position]);
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    LogPrintf(&g_Log, "Material: %s\n", m_name.c_str());
    LogPrintf(&g_Log, "Maps: %s\n", list.c_str());
}

void Material::OnEffectUpdate(std::weak_ptr<Effect> effect)
{
    const std::string effectName = m_effect.GetEffect().GetName();
    const std::string ambientName = m_effect.GetAmbientEffect() ? m_effect.GetAmbientEffect()->GetName() : "";
    // The names are read before the lock; an expired pointer changes nothing.
    const std::shared_ptr<Effect> updated = effect.lock();
    if (!updated)
        return;
    const std::string& name = updated->GetName();
    if (name != effectName && name != ambientName)
        return;
    m_dirty = true;
    // Dropping the bindings makes PushVariableValues bind each value again to the rebuilt
    // technique.
    for (auto& [valueName, value] : m_values)
        value.variable.reset();
}

void Material::PushVariableValues()
{
    for (auto& [name, entry] : m_values) {
        // Binding is lazy. If the technique has no usable variable, the value is skipped for this
        // pass and binding is tried again next time.
        if (!entry.variable) {
            RebuildIfDirty();
            if (m_effect.IsValid() && m_effect.GetCurrentTechnique())
                entry.variable = m_effect.GetCurrentTechnique()->GetVariable(name);
        }
        if (entry.variable)
            entry.variable->SetDWORD(static_cast<DWORD>(entry.value));
    }
}

void Material::BuildMetaEffect()
{
    Effect& effect = m_effect.GetEffect();
    if (!effect.IsMeta()) {
        // A plain effect reads no values, so the material's values, MatDiffMixType included, are
        // discarded.
        m_values.clear();
        return;
    }
    // After a reset, every name must be reported by the Lua again before it counts as read.
    if (m_effect.IsResetMetaValues()) {
        m_metaValues.clear();
        for (auto& [name, entry] : m_values)
            entry.readByMetaEffect = false;
        m_effect.ClearResetMetaValues();
    }
    if (!effect.GetMetaText().IsUpdated()) {
        // Marking the effect not loaded makes the code below fetch a concrete effect for the new
        // run's values.
        effect.SetNotLoaded();
        RunMetaText();
        if (IsCompiledMetaEffectsDumpEnabled())
            DumpCompiledMetaEffect();
    }
    if (effect.IsLoaded())
        return;
    // The key maps each read name to its current number, for example {"MatDiffMixType": 2}. Names
    // with null pointers are left out.
    std::map<std::string, int32_t> key;
    for (const auto& [name, pointer] : m_metaValues) {
        if (pointer)
            key[name] = *pointer;
    }
    // The blocks have run already: their values are the key.
    m_effect.ReplaceEffect(EffectManager::GetMainInstance()->GetConcreteEffect(effect, key, [](Effect&) {}));
    // Clearing validity makes UpdateEffect select a technique of the replacement.
    m_effect.ClearValid();
}

void Material::RunMetaText()
{
    Effect& effect = m_effect.GetEffect();
    CLuaMetaText& text = effect.GetMetaText();
    // Every run adds at least one name, so a text that keeps inventing names would never settle: stop it.
    for (int run = 0;; ++run) {
        // The host is given the effect's file name before every run.
        if (EffectLuaHost* host = text.GetHost())
            host->SetEffectFileName(effect.GetFileName());
        const CLuaMetaText::NameSet reported = text.Update(m_metaValues);
        if (reported.empty())
            return;
        if (run == kMaxMetaTextRuns) {
            LogPrintf(&g_Log, "Error: meta effect %s still reads new names after %d runs\n",
                      effect.GetFileName().c_str(), kMaxMetaTextRuns);
            return;
        }
        for (const std::string& name : reported) {
            MaterialValue& entry = m_values[name];
            entry.readByMetaEffect = true;
            // Writing through this reference stores the name in `m_metaValues` even when the
            // pointer stays null, so the next run no longer reports it.
            int32_t*& pointer = m_metaValues[name];
            // A texture-coordinate index of the effect part, when there is one, takes precedence
            // over the material's own value.
            pointer = m_effect.BindTexCoordIndex(name);
            if (pointer || !entry.variable)
                continue;
            // This writes the variable, not `entry.value`, which the Lua reads through the
            // pointer.
            if (entry.variable->GetType() == TVUndefined)
                entry.variable->SetDWORD(3);
            pointer = &entry.value;
        }
    }
}

void Material::DumpCompiledMetaEffect()
{
    std::error_code error;
    // The error code absorbs failures such as an already existing directory; if the file cannot be
    // opened, nothing is written.
    std::filesystem::create_directory("CompiledMetaEffects", error);
    Effect& effect = m_effect.GetEffect();
    // Binary mode keeps the CR LF line ends exactly as the blocks printed them.
    std::ofstream file("CompiledMetaEffects/" + effect.GetName() + ".xml", std::ios::binary);
    if (file)
        file << effect.GetMetaText().GetResultText();
}

Material* CreateBlankMaterial()
{
    auto* material = new Material();
    // Overwrites the white diffuse and ambient of the default material with all zeros.
    material->SetD3DMaterial(D3DMATERIAL9{});
    return material;
}
