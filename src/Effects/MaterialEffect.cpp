/*
 * Binds a material's texture maps to the variables of a chosen effect technique and drives its
 * draw passes. LoadMaps fills the map slots from texture records and marks a slot used when it got
 * textures. FindEffect asks the effect manager for an effect matching the used slot names and the
 * pattern, and SelectTechnique then takes its first technique, binds map and automatic variables
 * and applies every pass once. Each draw goes through BeginPass, which rewrites changed map values
 * and, for an "OmniPass" technique, runs the ambient technique's passes first and then the
 * technique's passes once per enabled light. m_mapList, m_binders, kSlotNames and MapAt share one
 * position order, the map id.
 */
#include "Effects/MaterialEffect.h"

#include <cstring>

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/EffectView.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

namespace {

using Platform::FloatBits;

// Depth bias for every multi-light pass after pass 0, written to D3DRS_DEPTHBIAS as the float's
// bits.
float g_multipassDepthBias = 0.001f;
bool g_dumpCompiledMetaEffects = false;

// Indexed by map position; binders derive variable names such as "BumpTexCoordIndex" from these.
// Two positions share the name Diffuse, so the merged diffuse-alpha map at position 7 binds the
// same technique variables as the plain diffuse map.
constexpr const char* kSlotNames[kMapIdCount] = {"Diffuse",          "Diffuse2",   "Diffuse3", "Bump",
                                                 "Environment",      "Alpha",      "Light",    "Diffuse",
                                                 "EnvironmentAlpha", "Projection", "Specular"};

// Looked up by position in BindLightVariables; LightVariable gives the positions of the first six.
constexpr const char* kLightVariableNames[8] = {
    "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters"};
enum LightVariable {
    kLightPosition,
    kLightDiffuse,
    kLightAmbient,
    kLightSpecular,
    kLightRangeValues,
    kLightAttenuations
};

// Component-wise product that scales a light's colour by the material's, e.g. (1, 0.5, 0, 1) times
// (0.5, 0.5, 1, 1) gives (0.5, 0.25, 0, 1).
D3DXVECTOR4 Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// An effect without a technique, or an "OmniPass" one without passes (its light passes are numbered by
// dividing by the pass count), cannot be drawn.
bool IsDrawable(Effect& effect)
{
    if (effect.GetTechniqueCount() == 0)
        return false;
    Technique& first = effect.GetTechnique(0);
    // A technique with any other name counts as drawable even with no passes.
    return first.GetName() != "OmniPass" || first.GetPassCount() > 0;
}

}  // namespace

void SetMultipassDepthBias(float bias)
{
    g_multipassDepthBias = bias;
}

float GetMultipassDepthBias()
{
    return g_multipassDepthBias;
}

void EnableCompiledMetaEffectsDump(bool enable)
{
    g_dumpCompiledMetaEffects = enable;
}

bool IsCompiledMetaEffectsDumpEnabled()
{
    return g_dumpCompiledMetaEffects;
}

// Stage 0 passes the vertex diffuse colour and alpha straight through, and stage 1 is disabled so
// no later stage blends a texture in.
void SetFixedFunctionDiffuse()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Fills light from the lowest-numbered enabled slot; returns false and leaves light untouched when
// none of the kLights slots is enabled.
bool GetFirstEnabledLight(CDeviceStateManager* states, D3DLIGHT9* light)
{
    for (DWORD slot = 0; slot < CDeviceStateManager::kLights; ++slot) {
        if (states->IsLightEnabled(slot)) {
            states->GetLight(slot, light);
            return true;
        }
    }
    return false;
}

// Each field takes the variable named map name plus its suffix, e.g. "Bump" gives Bump,
// BumpTexCoordIndex and so on up to BumpAddressV. A variable the technique does not use stays
// null, and Update skips it.
void MapVariableBinder::Bind(Technique& technique, const std::string& mapName)
{
    static const char* const suffixes[kFieldCount] = {"",         "TexCoordIndex", "TransformMatrix", "TransformFlags",
                                                      "AddressU", "AddressV"};
    for (int field = 0; field < kFieldCount; ++field) {
        const std::string name = mapName + suffixes[field];
        m_variables[field] = technique.IsVariableUsed(name) ? technique.GetVariable(name) : nullptr;
    }
}

void MapVariableBinder::Update(Map& map, bool force)
{
    // A map with textures and either a positive frame rate or a fixed frame of 0 or more is
    // written on every call, since its texture can change between frames; other maps only when
    // changed or forced.
    const bool animated = map.GetTextureCount() > 0 && (map.GetFrameRate() > 0 || map.GetFixedFrame() >= 0);
    if (!animated && !map.IsChanged() && !force)
        return;
    if (m_variables[kTexture])
        m_variables[kTexture]->SetTexture(map.GetTexture());
    if (m_variables[kTexCoordIndex])
        m_variables[kTexCoordIndex]->SetDWORD(map.GetTexCoordIndex());
    if (m_variables[kTransformMatrix])
        m_variables[kTransformMatrix]->SetMatrix(*map.GetTextureTransform());
    if (m_variables[kTransformFlags])
        m_variables[kTransformFlags]->SetDWORD(map.GetTextureTransformFlags());
    if (m_variables[kAddressU])
        m_variables[kAddressU]->SetDWORD(map.GetAddressU());
    if (m_variables[kAddressV])
        m_variables[kAddressV]->SetDWORD(map.GetAddressV());
}

// The projection map's size is set before ResetMapList points the slots at this object's maps.
MaterialEffect::MaterialEffect(Material* owner)
    : m_stateManager(CDeviceStateManager::GetInstance()), m_owner(owner), m_timer(1.0f, 0.0f, GetGlobalTimer())
{
    m_projection.SetProjectionSize(1024.0f, 768.0f);
    ResetMapList();
}

MaterialEffect& MaterialEffect::operator=(const MaterialEffect& other)
{
    if (this == &other)
        return *this;
    m_effect = other.m_effect;
    m_effectFound = other.m_effectFound;
    m_resetMetaValues = other.m_resetMetaValues;
    m_pattern = other.m_pattern;
    // The copy draws its own effect's technique, never the source's.
    m_currentTechnique = nullptr;
    // The source's current technique is found by its index in the source effect, and the copy
    // takes the technique at that index in its own effect; a null or unmatched pointer leaves
    // null.
    for (int i = 0; i < other.m_effect.GetTechniqueCount(); ++i) {
        if (other.m_currentTechnique == &const_cast<Effect&>(other.m_effect).GetTechnique(i))
            m_currentTechnique = &m_effect.GetTechnique(i);
    }
    m_device = other.m_device;
    m_stateManager = other.m_stateManager;
    m_timer = other.m_timer;
    m_mapList = other.m_mapList;
    m_diffuse = other.m_diffuse;
    m_diffuse2 = other.m_diffuse2;
    m_diffuse3 = other.m_diffuse3;
    m_alpha = other.m_alpha;
    m_light = other.m_light;
    m_environment = other.m_environment;
    m_diffuseAlpha = other.m_diffuseAlpha;
    m_environmentAlpha = other.m_environmentAlpha;
    m_projection = other.m_projection;
    m_bump = other.m_bump;
    m_specular = other.m_specular;
    m_binders = other.m_binders;
    m_autoVariables = other.m_autoVariables;
    m_omniPass = other.m_omniPass;
    m_ambientEffect = other.m_ambientEffect;
    m_ambientTechnique = other.m_ambientTechnique;
    m_lightVariables = other.m_lightVariables;
    m_ambientDiffuseBinder = other.m_ambientDiffuseBinder;
    m_ambientLightBinder = other.m_ambientLightBinder;
    m_ambientTextureFactor = other.m_ambientTextureFactor;
    m_ambientEnvironmentBinder = other.m_ambientEnvironmentBinder;
    m_ambientBumpBinder = other.m_ambientBumpBinder;
    m_ambientEnvironmentAlphaBinder = other.m_ambientEnvironmentAlphaBinder;
    m_ambientPattern = other.m_ambientPattern;
    m_lightArrays = other.m_lightArrays;
    m_totalPassCount = other.m_totalPassCount;
    // The copied bindings reach the source's variables: the copy selects its technique before it draws.
    m_valid = false;
    m_mapChanged = other.m_mapChanged;
    m_texCoordValues = other.m_texCoordValues;
    m_currentTechniqueName = other.m_currentTechniqueName;
    // m_mapList was copied with pointers into other's maps; this points them back at this object's
    // members and keeps the copied used flags.
    ResetMapList();
    return *this;
}

// The order here must match kSlotNames and the map ids; position is not checked and must be below
// kMapIdCount.
Map* MaterialEffect::MapAt(int position)
{
    Map* maps[kMapIdCount] = {&m_diffuse, &m_diffuse2,     &m_diffuse3,         &m_bump,       &m_environment, &m_alpha,
                              &m_light,   &m_diffuseAlpha, &m_environmentAlpha, &m_projection, &m_specular};
    return maps[position];
}

void MaterialEffect::ResetMapList()
{
    // Resizing keeps existing used flags; only names and map pointers are rewritten.
    m_mapList.resize(kMapIdCount);
    for (int position = 0; position < kMapIdCount; ++position) {
        m_mapList[position].name = kSlotNames[position];
        m_mapList[position].map = MapAt(position);
    }
}

std::string MaterialEffect::OwnerName() const
{
    return m_owner ? m_owner->GetName() : std::string();
}

// Names follow position order, so a used merged diffuse-alpha map is listed as "Diffuse".
std::vector<std::string> MaterialEffect::UsedMapNames() const
{
    std::vector<std::string> names;
    for (const MapSlot& slot : m_mapList) {
        if (slot.used)
            names.push_back(slot.name);
    }
    return names;
}

// Records are handled in order, so a later record of the same kind initialises that map again and
// overwrites its used flag.
void MaterialEffect::LoadMaps(const std::string& materialName,
                              const std::vector<std::pair<std::string, TextureMapSource>>& records,
                              const TextureImageMap& images, ITextureCache* cache)
{
    for (const auto& [typeName, record] : records) {
        const MapId id = MapIdFromName(typeName);
        // Ids at or past kMapIdCount skip the enabled check and fall to the default case, which
        // logs them.
        if (id < kMapIdCount && !IsMapKindEnabled(id))
            continue;
        switch (id) {
        case kMapDiffuse:
        case kMapDiffuse2:
        case kMapDiffuse3:
        case kMapBump:
        case kMapEnvironment:
        case kMapLight:
        case kMapEnvironmentAlpha:
            MapAt(id)->Init(record, images, cache, "");
            // A record that yields no textures leaves its slot off and out of the effect search.
            m_mapList[id].used = MapAt(id)->GetTextureCount() > 0;
            break;
        case kMapAlpha:
            // An alpha map after a diffuse map that asks for it is merged into one texture with alpha.
            if (m_mapList[kMapDiffuse].used && (m_diffuse.GetAddressModeFlags() & 2) != 0) {
                m_diffuseAlpha.Init(record, images, cache, &m_diffuse);
                // The diffuse slot is switched off so the effect is chosen for the merged map,
                // which carries the Diffuse name at its own slot.
                m_mapList[kMapDiffuse].used = false;
                m_mapList[kMapDiffuseAlpha].used = m_diffuseAlpha.GetTextureCount() > 0;
            } else {
                m_alpha.Init(record, images, cache, "");
                m_mapList[kMapAlpha].used = m_alpha.GetTextureCount() > 0;
            }
            break;
        case kMapDiffuseAlpha:
            m_diffuseAlpha.Init(record, images, cache, nullptr);
            m_mapList[kMapDiffuseAlpha].used = m_diffuseAlpha.GetTextureCount() > 0;
            break;
        default:
            LogPrintf(&g_Log, "ERROR: material %s, unknown map id %s\n", materialName.c_str(), typeName.c_str());
            break;
        }
    }
}

// Each search resets omni-pass mode and marks the material invalid until SelectTechnique runs. On
// a miss the previous effect and m_effectFound stay as they were, and the map names searched are
// logged.
void MaterialEffect::FindEffect()
{
    m_omniPass = false;
    const std::vector<std::string> names = UsedMapNames();
    Effect* found = EffectManager::GetMainInstance()->FindEffect(names, m_pattern);
    if (found) {
        m_effectFound = true;
        m_resetMetaValues = true;
        m_effect = *found;
        m_currentTechnique = nullptr;
        if (m_effect.IsMeta())
            m_effect.GetMetaText().Parse();
        m_currentTechniqueName.clear();
    } else {
        std::string line = OwnerName() + ": FAILED to find suitable effect \"" + m_pattern + "\" with maps:";
        for (const std::string& name : names)
            line += " " + name;
        LogPrintf(&g_Log, "%s\n", line.c_str());
    }
    m_valid = false;
}

void MaterialEffect::FindEffect(CDeviceStateManager& states)
{
    // Only the first device seen is kept; later calls keep using it.
    if (!m_device)
        m_device = states.GetDevice();
    FindEffect();
}

// Always takes technique 0. States are pushed first and popped on both exits, so applying the
// passes here leaves the device states as they were.
void MaterialEffect::SelectTechnique()
{
    if (!m_effectFound)
        return;
    m_stateManager->PushStates();
    if (!IsDrawable(m_effect)) {
        LogPrintf(&g_Log, "Can't find valid technique in selected effect %s\n%s", m_effect.GetName().c_str(), "");
        m_valid = false;
        m_currentTechnique = nullptr;
        m_stateManager->PopStates();
        return;
    }
    m_currentTechnique = &m_effect.GetTechnique(0);
    SetupMapVariables();
    m_autoVariables.clear();
    BuildAutoVariables(*m_currentTechnique, m_autoVariables);
    // Other techniques drop any ambient technique left from an earlier selection of an OmniPass
    // technique.
    if (m_currentTechnique->GetName() == "OmniPass") {
        m_omniPass = true;
        BindLightVariables();
        BuildAmbientTechnique();
    } else {
        m_ambientTechnique.Clear();
    }
    // The passes are applied here only so that their shaders are made before the first draw; every draw
    // writes the frame's values again, so no frame is needed yet.
    const EffectView noView;
    UpdateAutoVariables(0, noView);
    // GetPassCount also records m_totalPassCount.
    const int passes = GetPassCount();
    UpdateMapVariables(0, noView);
    for (int pass = 0; pass < passes; ++pass)
        m_currentTechnique->ApplyPass(pass);
    m_valid = true;
    m_stateManager->PopStates();
}

// Returns false without change when no effect was found, the name is already current, or no
// technique has it. Unlike SelectTechnique it leaves omni-pass state, light variables and m_valid
// as they are; FindEffect clears the stored name, so the same name selects again after a new find.
bool MaterialEffect::SelectTechniqueByName(const char* name)
{
    if (!m_effectFound || m_currentTechniqueName == name)
        return false;
    for (int i = 0; i < m_effect.GetTechniqueCount(); ++i) {
        Technique& technique = m_effect.GetTechnique(i);
        if (technique.GetName() != name)
            continue;
        m_currentTechnique = &technique;
        SetupMapVariables();
        m_autoVariables.clear();
        BuildAutoVariables(technique, m_autoVariables);
        m_currentTechniqueName = name;
        return true;
    }
    return false;
}

// Needs m_currentTechnique set. Binders are rebuilt for every position, and each used map has its
// transform updated without a camera and its values forced out, so the technique starts with all
// used maps' values.
void MaterialEffect::SetupMapVariables()
{
    m_binders.assign(kMapIdCount, MapVariableBinder());
    for (int position = 0; position < kMapIdCount; ++position) {
        m_binders[position].Bind(*m_currentTechnique, m_mapList[position].name);
        if (m_mapList[position].used) {
            m_mapList[position].map->UpdateTransform(nullptr);
            m_binders[position].Update(*m_mapList[position].map, true);
        }
    }
}

void MaterialEffect::UpdateMapVariables(int lightSlot, const EffectView& view)
{
    // The size check covers calls before SetupMapVariables has filled m_binders.
    for (int position = 0; position < kMapIdCount && position < static_cast<int>(m_binders.size()); ++position) {
        if (m_mapList[position].used) {
            m_mapList[position].map->UpdateTransform(view.viewCamera);
            m_binders[position].Update(*m_mapList[position].map, false);
        }
    }
    UpdateAutoVariables(lightSlot, view);
}

int MaterialEffect::AmbientPassCount() const
{
    return m_omniPass ? m_ambientTechnique.GetPassCount() : 0;
}

// With no technique one pass is reported, so callers still draw once. For OmniPass, e.g. 2
// technique passes, 3 enabled lights and 1 ambient pass give 2 × 3 + 1 = 7.
int MaterialEffect::GetPassCount()
{
    if (!m_currentTechnique) {
        m_totalPassCount = 1;
        return 1;
    }
    int count = m_currentTechnique->GetPassCount();
    if (m_omniPass)
        count = count * static_cast<int>(m_stateManager->GetEnabledLightCount()) + AmbientPassCount();
    m_totalPassCount = count;
    return count;
}

// With 1 ambient pass and 2 technique passes, pass 4 gives (4 − 1) % 2 = 1. Ambient passes and
// other techniques keep the index as given.
int MaterialEffect::GetTechniquePassIndex(int pass) const
{
    const int ambient = AmbientPassCount();
    if (!m_omniPass || pass < ambient || !m_currentTechnique || m_currentTechnique->GetPassCount() == 0)
        return pass;
    return (pass - ambient) % m_currentTechnique->GetPassCount();
}

// With 1 ambient pass and 2 technique passes, passes 3 and 4 give ordinal 1, so the second enabled
// light's slot is returned; -1 when fewer lights are enabled.
int MaterialEffect::GetLightSlotForPass(int pass) const
{
    const int passes = m_currentTechnique ? m_currentTechnique->GetPassCount() : 0;
    // Truncating division: an ambient pass less than one technique's passes before the first light pass
    // still gives light 0.
    const int ordinal = passes > 0 ? (pass - AmbientPassCount()) / passes : 0;
    if (ordinal < 0)
        return -1;
    int enabled = 0;
    for (DWORD slot = 0; slot < CDeviceStateManager::kLights; ++slot) {
        // Only enabled slots are counted, so disabled slots between them are skipped and the
        // returned slot numbers need not be consecutive.
        if (m_stateManager->IsLightEnabled(slot) && enabled++ == ordinal)
            return static_cast<int>(slot);
    }
    return -1;
}

// Stores the matching used map's current coordinate index in m_texCoordValues and returns a
// pointer to that cell; BeginPass later compares the cell with the map. Null when no used map's
// name plus "TexCoordIndex" matches.
int32_t* MaterialEffect::BindTexCoordIndex(const std::string& name)
{
    for (int position = 0; position < kMapIdCount; ++position) {
        if (m_mapList[position].used && m_mapList[position].name + "TexCoordIndex" == name) {
            int32_t& cell = m_texCoordValues[position];
            cell = static_cast<int32_t>(m_mapList[position].map->GetTexCoordIndex());
            return &cell;
        }
    }
    return nullptr;
}

void MaterialEffect::BeginPass(int pass, const EffectView& view)
{
    // A coordinate index that differs from its stored cell sets m_mapChanged and is written back
    // into that cell.
    for (auto& [position, index] : m_texCoordValues) {
        const auto now = static_cast<int32_t>(MapAt(position)->GetTexCoordIndex());
        if (now != index) {
            m_mapChanged = true;
            index = now;
        }
    }
    // Map and automatic values are written before the pass is applied, so the pass sees this
    // frame's values.
    UpdateMapVariables(GetLightSlotForPass(pass), view);
    if (m_omniPass)
        BeginMultiLightPass(pass);
    else if (m_currentTechnique)
        m_currentTechnique->ApplyPass(pass);
}

void MaterialEffect::BeginMultiLightPass(int pass)
{
    const int ambient = AmbientPassCount();
    // Passes below the ambient count draw the ambient technique; the rest pick their light from
    // the pass number and run the technique's matching pass.
    if (pass < ambient) {
        ApplyAmbientPass(pass);
    } else {
        const int slot = GetLightSlotForPass(pass);
        // Without a light the technique pass is still applied, with whatever light values the
        // previous pass left.
        if (slot == -1)
            LogPrintf(&g_Log,
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      OwnerName().c_str());
        else
            SetLightVariables(slot);
        m_currentTechnique->ApplyPass(GetTechniquePassIndex(pass));
    }
    // Only the first pass lays down depth; the light passes add onto it, biased so they meet its surface.
    m_stateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    // The bias travels as the float's bit pattern, since D3DRS_DEPTHBIAS reads its DWORD as a
    // float.
    m_stateManager->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(g_multipassDepthBias));
}

// Unlike the map binders, this binds each name without checking IsVariableUsed; m_lightVariables
// must not have more elements than the eight names.
void MaterialEffect::BindLightVariables()
{
    for (size_t i = 0; i < m_lightVariables.size(); ++i)
        m_lightVariables[i] = m_currentTechnique->GetVariable(kLightVariableNames[i]);
}

// Position gets w 0; each colour is the light's times the device material's, and without a device
// the material stays zeroed, so all three colours are zero. The range vector's fourth component is
// 0.04 divided by the linear attenuation, e.g. 0.04 / 0.02 = 2.
void MaterialEffect::SetLightVariables(int lightSlot)
{
    D3DLIGHT9 light{};
    m_stateManager->GetLight(static_cast<DWORD>(lightSlot), &light);
    D3DMATERIAL9 material{};
    if (m_device)
        m_device->GetMaterial(&material);
    const auto set = [this](int which, const D3DXVECTOR4& value) {
        if (m_lightVariables[which])
            m_lightVariables[which]->SetVector(value);
    };
    set(kLightPosition, D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0));
    set(kLightAmbient, Product(light.Ambient, material.Ambient));
    set(kLightDiffuse, Product(light.Diffuse, material.Diffuse));
    set(kLightSpecular, Product(light.Specular, material.Specular));
    set(kLightRangeValues,
        D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.04f / light.Attenuation1));
    set(kLightAttenuations, D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0));
}

// Searches by the maps the ambient pass draws: diffuse from either diffuse slot, light, and
// environment with its bump and environment-alpha maps only when an environment map is used.
void MaterialEffect::BuildAmbientTechnique()
{
    std::vector<std::string> names;
    if (m_mapList[kMapDiffuse].used || m_mapList[kMapDiffuseAlpha].used)
        names.push_back("Diffuse");
    if (m_mapList[kMapLight].used)
        names.push_back("Light");
    if (m_mapList[kMapEnvironment].used) {
        names.push_back("Environment");
        if (m_mapList[kMapBump].used)
            names.push_back("Bump");
        if (m_mapList[kMapEnvironmentAlpha].used)
            names.push_back("EnvironmentAlpha");
    }
    EffectManager* manager = EffectManager::GetMainInstance();
    m_ambientEffect = manager->FindEffect(names, m_ambientPattern);
    // A meta effect is compiled on a copy for this material's coordinate indices, so that they never
    // reach the catalogue's effect and through it another material's shaders.
    Effect compiled;
    if (m_ambientEffect) {
        compiled = *m_ambientEffect;
        if (compiled.IsMeta()) {
            int32_t bump = static_cast<int32_t>(m_bump.GetTexCoordIndex());
            int32_t light = static_cast<int32_t>(m_light.GetTexCoordIndex());
            int32_t environmentAlpha = static_cast<int32_t>(m_environmentAlpha.GetTexCoordIndex());
            // The key holds this material's three coordinate indices; the callback parses the
            // concrete effect's meta text and fills those indices in.
            const std::map<std::string, int32_t> key = {{"BumpTexCoordIndex", bump},
                                                        {"EnvironmentAlphaTexCoordIndex", environmentAlpha},
                                                        {"LightTexCoordIndex", light}};
            compiled = manager->GetConcreteEffect(compiled, key, [&](Effect& concrete) {
                concrete.GetMetaText().Parse();
                concrete.GetMetaText().Update({{"BumpTexCoordIndex", &bump},
                                               {"LightTexCoordIndex", &light},
                                               {"EnvironmentAlphaTexCoordIndex", &environmentAlpha}});
            });
        }
    }
    // On failure m_ambientTechnique and the ambient binders keep whatever they held before.
    if (!m_ambientEffect || compiled.GetTechniqueCount() == 0) {
        std::string line =
            OwnerName() + ": FAILED to find suitable ambient effect \"" + m_ambientPattern + "\" with maps:";
        for (const std::string& name : names)
            line += " " + name;
        LogPrintf(&g_Log, "%s\n", line.c_str());
        return;
    }
    m_ambientTechnique = compiled.GetTechnique(0);
    BindAmbientVariables();
}

// Binders of unused maps stay cleared, and ApplyAmbientPass updates only the same maps. The
// ambient technique's automatic variables go into the m_autoVariables list that SelectTechnique
// has just built for the main technique.
void MaterialEffect::BindAmbientVariables()
{
    m_ambientDiffuseBinder.Clear();
    m_ambientLightBinder.Clear();
    m_ambientEnvironmentBinder.Clear();
    m_ambientBumpBinder.Clear();
    m_ambientEnvironmentAlphaBinder.Clear();
    if (m_mapList[kMapDiffuse].used || m_mapList[kMapDiffuseAlpha].used)
        m_ambientDiffuseBinder.Bind(m_ambientTechnique, "Diffuse");
    if (m_mapList[kMapLight].used)
        m_ambientLightBinder.Bind(m_ambientTechnique, "Light");
    m_ambientTextureFactor =
        m_ambientTechnique.IsVariableUsed("TextureFactor") ? m_ambientTechnique.GetVariable("TextureFactor") : nullptr;
    if (m_mapList[kMapEnvironment].used) {
        m_ambientEnvironmentBinder.Bind(m_ambientTechnique, "Environment");
        if (m_mapList[kMapBump].used)
            m_ambientBumpBinder.Bind(m_ambientTechnique, "Bump");
        if (m_mapList[kMapEnvironmentAlpha].used)
            m_ambientEnvironmentAlphaBinder.Bind(m_ambientTechnique, "EnvironmentAlpha");
    }
    BuildAutoVariables(m_ambientTechnique, m_autoVariables);
}

// The merged diffuse-alpha map takes precedence over the plain diffuse map when both have
// textures. After the pass, stage 0's second colour argument becomes the texture factor and
// fixed-function lighting is turned off, overriding what the pass set.
void MaterialEffect::ApplyAmbientPass(int pass)
{
    if (m_diffuseAlpha.GetTextureCount() > 0)
        m_ambientDiffuseBinder.Update(m_diffuseAlpha, true);
    else if (m_diffuse.GetTextureCount() > 0)
        m_ambientDiffuseBinder.Update(m_diffuse, true);
    if (m_mapList[kMapLight].used)
        m_ambientLightBinder.Update(m_light, true);
    if (m_mapList[kMapEnvironment].used) {
        m_ambientEnvironmentBinder.Update(m_environment, true);
        if (m_mapList[kMapBump].used)
            m_ambientBumpBinder.Update(m_bump, true);
        if (m_mapList[kMapEnvironmentAlpha].used)
            m_ambientEnvironmentAlphaBinder.Update(m_environmentAlpha, true);
    }
    if (m_ambientTextureFactor)
        m_ambientTextureFactor->SetDWORD(m_stateManager->GetRenderState(D3DRS_AMBIENT));
    m_ambientTechnique.ApplyPass(pass);
    m_stateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    if (m_stateManager->GetRenderState(D3DRS_LIGHTING))
        m_stateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
}

bool MaterialEffect::NeedsTangents() const
{
    return m_currentTechnique && m_currentTechnique->NeedsTangents();
}

bool MaterialEffect::HasAlpha() const
{
    // Either the separate alpha map or the merged diffuse-alpha map counts.
    return m_mapList[kMapAlpha].used || m_mapList[kMapDiffuseAlpha].used;
}

void MaterialEffect::SetMapUsed(int position, bool used)
{
    m_mapList[position].used = used;
}

bool MaterialEffect::IsMapUsed(int position) const
{
    return m_mapList[position].used;
}

void MaterialEffect::SetMapFrameRate(unsigned framesPerSecond, int position)
{
    MapAt(position)->SetFrameRate(static_cast<float>(framesPerSecond));
}

// Bit n is set when slot n is used, e.g. diffuse (0) and bump (3) give mask 9; the second value is
// the slot count, telling how many bits are meaningful.
std::pair<uint32_t, uint32_t> MaterialEffect::GetUsedMapMask() const
{
    uint32_t mask = 0;
    for (size_t position = 0; position < m_mapList.size(); ++position) {
        if (m_mapList[position].used)
            mask |= 1u << position;
    }
    return {mask, static_cast<uint32_t>(m_mapList.size())};
}
