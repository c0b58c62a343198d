// The automatic variables of the material effect part: engine values that effects ask for by name and
// receive before every pass.
#include <algorithm>
#include <cfloat>
#include <map>

#include "Effects/MaterialEffect.h"
#include "Effects/EffectView.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/NormalizationCubeMap.h"

namespace {

using Platform::BitsFloat;

// Maps a colour byte to the 0..1 range: 255 becomes 1.0.
constexpr float kColorScale = 0.003921569f;  // 1/255

const std::map<std::string, AutoVariableKind>& AutoVariableNames()
{
    // Built on the first call. Lookups compare names exactly, and iteration runs in name order.
    static const std::map<std::string, AutoVariableKind> names = {
        {"WorldViewProjectionMatrix", kAutoWorldViewProjectionMatrix},
        {"ViewProjectionMatrix", kAutoViewProjectionMatrix},
        {"WorldViewMatrix", kAutoWorldViewMatrix},
        {"WorldMatrix", kAutoWorldMatrix},
        {"InverseWorldMatrix", kAutoInverseWorldMatrix},
        {"EyePosition", kAutoEyePosition},
        {"TextureFactor", kAutoTextureFactor},
        {"InverseTransposeWorldMatrix", kAutoInverseTransposeWorldMatrix},
        {"NormalizationCubeMap", kAutoNormalizationCubeMap},
        {"LightPosition", kAutoLightPosition},
        {"LightRangeValues", kAutoLightRangeValues},
        {"LightMaterialAmbient", kAutoLightMaterialAmbient},
        {"LightMaterialDiffuse", kAutoLightMaterialDiffuse},
        {"LightMaterialSpecular", kAutoLightMaterialSpecular},
        {"MaterialDiffuse", kAutoMaterialDiffuse},
        {"EnvironmentType", kAutoEnvironmentType},
        {"InverseTransposeWorldViewMatrix", kAutoInverseTransposeWorldViewMatrix},
        {"SpecularType", kAutoSpecularType},
        {"InverseTransposeViewMatrix", kAutoInverseTransposeViewMatrix},
        {"FogColor", kAutoFogColor},
        {"FogDensity", kAutoFogDensity},
        {"FogLinearParameters", kAutoFogLinearParameters},
        {"Ambient", kAutoAmbient},
        {"AmbientColor", kAutoAmbientColor},
        {"LightRange", kAutoLightRange},
        {"LightDirection", kAutoLightDirection},
        {"ShaderLightParameters", kAutoShaderLightParameters},
        {"Time", kAutoTime},
        {"ProjectionMatrix", kAutoProjectionMatrix},
        {"ViewMatrix", kAutoViewMatrix},
        {"DepthBias", kAutoDepthBias},
        {"ClipPlane", kAutoClipPlane},
    };
    return names;
}

D3DXVECTOR4 ColorVector(DWORD argb)
{
    // Reorders ARGB into an RGBA vector: 0x80FF0000 gives (1, 0, 0, 0.502).
    return D3DXVECTOR4(static_cast<float>((argb >> 16) & 0xFF), static_cast<float>((argb >> 8) & 0xFF),
                       static_cast<float>(argb & 0xFF), static_cast<float>(argb >> 24)) *
           kColorScale;
}

D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixInverse(&result, nullptr, &matrix);
    return result;
}

// The index of a light kind's array storage.
size_t LightArrayIndex(AutoVariableKind kind)
{
    // Kinds up to kAutoLightMaterialSpecular are numbered from kAutoLightPosition; the second
    // range starts at 5, so kAutoLightRange gets slot 5.
    return kind <= kAutoLightMaterialSpecular ? kind - kAutoLightPosition : 5 + (kind - kAutoLightRange);
}

bool IsLightKind(AutoVariableKind kind)
{
    // Light kinds are two contiguous ranges of the enum; any other kind is handled in
    // UpdateAutoVariable's switch.
    return (kind >= kAutoLightPosition && kind <= kAutoLightMaterialSpecular) ||
           (kind >= kAutoLightRange && kind <= kAutoShaderLightParameters);
}

D3DXVECTOR4 ShaderLightParameters(const EffectLight& light)
{
    // With range 10 and smooth 2, the ratio is 10 / 2 + 1 = 6 and the vector is (-0.1, -0.5, 6,
    // 0.1667).
    const float ratio = light.range / light.attenuationSmooth + 1.0f;
    return D3DXVECTOR4(-1.0f / light.range, -1.0f / light.attenuationSmooth, ratio, 1.0f / ratio);
}

D3DXVECTOR4 RangeValues(const D3DLIGHT9& light)
{
    // The three attenuation factors, with w = 0.04 / Attenuation1: an Attenuation1 of 0.5 gives
    // 0.08.
    return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.04f / light.Attenuation1);
}

}  // namespace

void MaterialEffect::BuildAutoVariables(Technique& technique, std::vector<AutoVariable>& list)
{
    // Appends to `list` without clearing it, one entry for each table name the technique uses, in
    // name order.
    for (const auto& [name, kind] : AutoVariableNames()) {
        if (technique.IsVariableUsed(name))
            list.push_back({technique.GetVariable(name), kind});
    }
}

void MaterialEffect::UpdateAutoVariables(int lightSlot, const EffectView& view)
{
    for (const AutoVariable& entry : m_autoVariables)
        UpdateAutoVariable(entry, lightSlot, view);
}

void MaterialEffect::UpdateAutoVariable(const AutoVariable& entry, int lightSlot, const EffectView& view)
{
    EffectVariable& variable = *entry.variable;
    // Matrix kinds are handled first; a false return means the kind is not a matrix.
    if (UpdateMatrixVariable(variable, entry.kind))
        return;
    // An array variable takes all active lights, and is left untouched when the view has no light
    // list. Kinds from kAutoLightRange on read the single light slot. The rest read the first
    // enabled fixed-function light, except in an omni pass, where they are left as they were.
    if (IsLightKind(entry.kind)) {
        if (variable.GetType() == TVVectorArray) {
            if (view.lights)
                UpdateArrayLightVariable(variable, entry.kind, *view.lights);
        } else if (entry.kind >= kAutoLightRange) {
            UpdateListLightVariable(variable, entry.kind, lightSlot, view.lights);
        } else if (!m_omniPass) {
            UpdateHardwareLightVariable(variable, entry.kind);
        }
        return;
    }
    // Zeroed, so without a device the material diffuse is sent as zero.
    D3DMATERIAL9 material{};
    switch (entry.kind) {
    case kAutoEyePosition:
        variable.SetVector(view.eyePosition);
        break;
    case kAutoTextureFactor: {
        // Uses the first used map among diffuse, projection and diffuse alpha, with diffuse alpha
        // as the fallback. The opacity goes into the alpha byte: 200 becomes 0xC8000000.
        const DiffuseMap& map = m_mapList[kMapDiffuse].used      ? m_diffuse
                                : m_mapList[kMapProjection].used ? static_cast<const DiffuseMap&>(m_projection)
                                                                 : m_diffuseAlpha;
        variable.SetDWORD(static_cast<DWORD>(map.GetOpacity()) << 24);
        break;
    }
    case kAutoNormalizationCubeMap:
        UpdateNormalizationCubeMap(variable);
        break;
    case kAutoMaterialDiffuse:
        if (m_device)
            m_device->GetMaterial(&material);
        variable.SetVector(D3DXVECTOR4(material.Diffuse.r, material.Diffuse.g, material.Diffuse.b, material.Diffuse.a));
        break;
    case kAutoEnvironmentType:
        variable.SetDWORD(m_environment.GetCubeTexture() ? 3 : 2);
        break;
    case kAutoSpecularType:
        variable.SetDWORD(m_specular.GetCubeTexture() ? 3 : 2);
        break;
    case kAutoFogColor:
        variable.SetVector(ColorVector(m_stateManager->GetRenderState(D3DRS_FOGCOLOR)));
        break;
    case kAutoFogDensity: {
        // The render state holds the float's bits, and BitsFloat reinterprets them.
        const float density = BitsFloat(m_stateManager->GetRenderState(D3DRS_FOGDENSITY));
        variable.SetVector(D3DXVECTOR4(density, density, density, density));
        break;
    }
    case kAutoFogLinearParameters: {
        const float start = BitsFloat(m_stateManager->GetRenderState(D3DRS_FOGSTART));
        const float end = BitsFloat(m_stateManager->GetRenderState(D3DRS_FOGEND));
        // Fog from 10 to 110 gives (0.01, 110, 0, 0).
        variable.SetVector(D3DXVECTOR4(1.0f / (end - start), end, 0, 0));
        break;
    }
    case kAutoAmbient:
        // The raw ARGB DWORD; AmbientColor below sends the same state as a 0..1 vector.
        variable.SetDWORD(m_stateManager->GetRenderState(D3DRS_AMBIENT));
        break;
    case kAutoAmbientColor:
        variable.SetVector(ColorVector(m_stateManager->GetRenderState(D3DRS_AMBIENT)));
        break;
    case kAutoTime: {
        const auto time = static_cast<float>(m_timer.GetTime());
        variable.SetVector(D3DXVECTOR4(time, time, time, time));
        break;
    }
    case kAutoDepthBias:
        variable.SetVector(D3DXVECTOR4(BitsFloat(m_stateManager->GetRenderState(D3DRS_DEPTHBIAS)), 0, 0, 0));
        break;
    case kAutoClipPlane: {
        // Bit 0 of D3DRS_CLIPPLANEENABLE is plane 0. When it is off, or there is no device, the
        // plane (0, 0, 0, 1) is sent.
        D3DXVECTOR4 plane(0, 0, 0, 1);
        if ((m_stateManager->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0 && m_device)
            m_device->GetClipPlane(0, &plane.x);
        variable.SetVector(plane);
        break;
    }
    default:
        break;
    }
}

bool MaterialEffect::UpdateMatrixVariable(EffectVariable& variable, AutoVariableKind kind)
{
    // The three transforms are read from the state manager on every call, even for kinds that are
    // not matrices.
    const D3DXMATRIX& world = *m_stateManager->GetTransform(D3DTS_WORLD);
    const D3DXMATRIX& view = *m_stateManager->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX& projection = *m_stateManager->GetTransform(D3DTS_PROJECTION);
    switch (kind) {
    case kAutoWorldViewProjectionMatrix:
        // Matrices are transposed before they are set. The inverse-transpose kinds below are set
        // as the plain inverse, because transposing the inverse-transpose gives back the inverse.
        variable.SetMatrix(Transposed(world * view * projection));
        return true;
    case kAutoViewProjectionMatrix:
        variable.SetMatrix(Transposed(view * projection));
        return true;
    case kAutoWorldViewMatrix:
        variable.SetMatrix(Transposed(world * view));
        return true;
    case kAutoWorldMatrix:
        variable.SetMatrix(Transposed(world));
        return true;
    case kAutoInverseWorldMatrix:
        variable.SetMatrix(Transposed(Inverse(world)));
        return true;
    case kAutoInverseTransposeWorldMatrix:
        variable.SetMatrix(Inverse(world));
        return true;
    case kAutoInverseTransposeWorldViewMatrix:
        variable.SetMatrix(Inverse(world * view));
        return true;
    case kAutoInverseTransposeViewMatrix:
        variable.SetMatrix(Inverse(view));
        return true;
    case kAutoProjectionMatrix:
        variable.SetMatrix(Transposed(projection));
        return true;
    case kAutoViewMatrix:
        variable.SetMatrix(Transposed(view));
        return true;
    default:
        return false;
    }
}

void MaterialEffect::UpdateArrayLightVariable(EffectVariable& variable, AutoVariableKind kind, const ILightList& lights)
{
    // Entry counts depend on the kind. Position, diffuse, range and direction fill the array's
    // whole capacity, and slots beyond the active lights are padded. Range values and ambient use
    // exactly the active count. Any other kind uses the smaller of count and capacity.
    const int count = lights.GetActiveLightCount();
    const int capacity = static_cast<int>(variable.GetArrayCapacity());
    D3DMATERIAL9 material{};
    if (m_device)
        m_device->GetMaterial(&material);
    const D3DXVECTOR4 ambient = ColorVector(m_stateManager->GetRenderState(D3DRS_AMBIENT));
    // Each kind keeps its own buffer, so the storage is reused from pass to pass.
    std::vector<D3DXVECTOR4>& values = m_lightArrays[LightArrayIndex(kind)];
    int entries = 0;
    switch (kind) {
    case kAutoLightPosition:
    case kAutoLightMaterialDiffuse:
    case kAutoLightRange:
    case kAutoLightDirection:
        entries = capacity;
        break;
    case kAutoLightRangeValues:
    case kAutoLightMaterialAmbient:
        entries = count;
        break;
    default:
        entries = std::min(count, capacity);
        break;
    }
    // With no active lights, range values leave the variable unchanged.
    if (entries == 0 && kind == kAutoLightRangeValues)
        return;
    values.resize(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        if (i >= count) {
            // Padding for positions lies at FLT_MAX: with capacity 4 and 2 lights, the last two
            // positions are FLT_MAX and every other kind gets zero vectors.
            values[i] =
                kind == kAutoLightPosition ? D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0) : D3DXVECTOR4(0, 0, 0, 0);
            continue;
        }
        const EffectLight light = lights.GetActiveLight(i);
        const D3DLIGHT9& d3d = light.light;
        switch (kind) {
        case kAutoLightPosition:
            values[i] = light.worldPosition;
            break;
        case kAutoLightRangeValues:
            values[i] = RangeValues(d3d);
            break;
        case kAutoLightMaterialAmbient:
            // The light's ambient plus the global ambient, times the material's ambient, per
            // channel, with w = 0.
            values[i] = D3DXVECTOR4(d3d.Ambient.r * material.Ambient.r + ambient.x * material.Ambient.r,
                                    d3d.Ambient.g * material.Ambient.g + ambient.y * material.Ambient.g,
                                    d3d.Ambient.b * material.Ambient.b + ambient.z * material.Ambient.b, 0);
            break;
        case kAutoLightMaterialDiffuse:
            values[i] = D3DXVECTOR4(material.Diffuse.r * d3d.Diffuse.r, material.Diffuse.g * d3d.Diffuse.g,
                                    material.Diffuse.b * d3d.Diffuse.b, 1);
            break;
        case kAutoLightMaterialSpecular:
            values[i] = D3DXVECTOR4(material.Specular.r * d3d.Specular.r, material.Specular.g * d3d.Specular.g,
                                    material.Specular.b * d3d.Specular.b, material.Specular.a * d3d.Specular.a);
            break;
        case kAutoLightRange:
            values[i] = D3DXVECTOR4(light.range, light.range, light.range, 0);
            break;
        case kAutoLightDirection:
            values[i] = D3DXVECTOR4(d3d.Direction.x, d3d.Direction.y, d3d.Direction.z, 0);
            break;
        default:
            values[i] = ShaderLightParameters(light);
            break;
        }
    }
    // No entries sends a null pointer with a count of zero.
    variable.SetVectorArray(values.empty() ? nullptr : &values[0].x, static_cast<DWORD>(entries));
}

void MaterialEffect::UpdateHardwareLightVariable(EffectVariable& variable, AutoVariableKind kind)
{
    D3DLIGHT9 light{};
    // `light` stays zeroed when no light is enabled.
    const bool enabled = GetFirstEnabledLight(m_stateManager, &light);
    D3DMATERIAL9 material{};
    if (m_device)
        m_device->GetMaterial(&material);
    switch (kind) {
    case kAutoLightPosition:
        // Without an enabled light, position and range values keep their previous contents.
        if (enabled)
            variable.SetVector(D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0));
        break;
    case kAutoLightRangeValues:
        if (enabled)
            variable.SetVector(RangeValues(light));
        break;
    case kAutoLightMaterialAmbient: {
        const D3DXVECTOR4 ambient = ColorVector(m_stateManager->GetRenderState(D3DRS_AMBIENT));
        // Without a light, the zeroed light leaves only the global ambient times the material
        // ambient.
        variable.SetVector(D3DXVECTOR4(light.Ambient.r * material.Ambient.r + ambient.x * material.Ambient.r,
                                       light.Ambient.g * material.Ambient.g + ambient.y * material.Ambient.g,
                                       light.Ambient.b * material.Ambient.b + ambient.z * material.Ambient.b, 0));
        break;
    }
    case kAutoLightMaterialDiffuse:
        variable.SetVector(enabled
                               ? D3DXVECTOR4(material.Diffuse.r * light.Diffuse.r, material.Diffuse.g * light.Diffuse.g,
                                             material.Diffuse.b * light.Diffuse.b, 1)
                               : D3DXVECTOR4(0, 0, 0, 1));
        break;
    // Every remaining kind gets the specular product, scaled by `boost`, or zero when no light is
    // enabled.
    default: {
        const float boost = 3.3f;
        variable.SetVector(enabled ? D3DXVECTOR4(material.Specular.r * light.Specular.r * boost,
                                                 material.Specular.g * light.Specular.g * boost,
                                                 material.Specular.b * light.Specular.b * boost,
                                                 material.Specular.a * light.Specular.a * boost)
                                   : D3DXVECTOR4(0, 0, 0, 0));
        break;
    }
    }
}

void MaterialEffect::UpdateListLightVariable(EffectVariable& variable, AutoVariableKind kind, int lightSlot,
                                             const ILightList* lights)
{
    // Without a light list, or with a slot outside the active lights, the variable is left
    // unchanged.
    if (!lights || lightSlot < 0 || lightSlot >= lights->GetActiveLightCount())
        return;
    const EffectLight light = lights->GetActiveLight(lightSlot);
    switch (kind) {
    case kAutoLightRange:
        // Unlike the array form, the range fills all four components.
        variable.SetVector(D3DXVECTOR4(light.range, light.range, light.range, light.range));
        break;
    case kAutoLightDirection:
        variable.SetVector(D3DXVECTOR4(light.light.Direction.x, light.light.Direction.y, light.light.Direction.z, 0));
        break;
    default:
        variable.SetVector(ShaderLightParameters(light));
        break;
    }
}

void MaterialEffect::UpdateNormalizationCubeMap(EffectVariable& variable)
{
    // Once creation has failed it is never tried again, and the variable is left unset.
    if (IsNormalizationCubeMapFailed())
        return;
    if (!GetNormalizationCubeMap())
        CreateNormalizationCubeMap();
    variable.SetTexture(GetNormalizationCubeMap());
}
