// The pond's water effect: the compile with the defines of its options, the parameters found by semantic,
// the stored values sent after each compile and the values sent every frame.
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Platform/Win32/ErrorNames.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Light.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "viewer/Water/WaterfallPond.h"

namespace {

// Texture values come from m_textures and are set after each compile. Float and Vector values come
// from m_values and are resent after each compile. Frame values are left to the per-frame update,
// except the two depth textures, which are also set right after a compile.
enum class Kind { Texture, Float, Vector, Frame };

// The semantic is looked up in the compiled effect with GetParameterBySemantic, and kind decides
// how FetchEffectParameters refills that parameter.
struct ParamInfo {
    const char* semantic;
    Kind kind;
};

// In the order of WaterParam. Frame values are sent by UpdateEffectValues only.
constexpr ParamInfo kParams[kWaterParamCount] = {
    {"TextureDiffuse", Kind::Texture},
    {"TextureBump", Kind::Texture},
    {"TextureBump1", Kind::Texture},
    {"TextureBump2", Kind::Texture},
    {"TextureSpecular", Kind::Texture},
    {"TextureEnvironment", Kind::Texture},
    {"TextureReflection", Kind::Texture},
    {"TextureRefraction", Kind::Texture},
    {"TextureDepth", Kind::Frame},
    {"TextureReflectionDepth", Kind::Frame},
    {"MatrixWorld", Kind::Frame},
    {"MatrixWorldView", Kind::Frame},
    {"MatrixWorldViewProjection", Kind::Frame},
    {"BumpTexCoordDispl1", Kind::Frame},
    {"BumpTexCoordDispl2", Kind::Frame},
    {"BumpTexCoordDispl3", Kind::Frame},
    {"BumpTexCoordTile", Kind::Float},
    {"BumpCorrection", Kind::Vector},
    {"RefractExpansionVertex", Kind::Float},
    {"RefractDisplVertex", Kind::Float},
    {"RefractDepth", Kind::Float},
    {"ReflectIntensityVertex", Kind::Float},
    {"RefractIntensityPixel", Kind::Float},
    {"RefractFogColor", Kind::Vector},
    {"RefractShadeColor", Kind::Vector},
    {"RefractAttenuation", Kind::Float},
    {"ReflectIntensityPixel", Kind::Float},
    {"ReflectShadeColor", Kind::Vector},
    {"ProjectionScale", Kind::Vector},
    {"ProjectionShift", Kind::Vector},
    {"FresnelPow", Kind::Float},
    {"BumpAttenuationMin", Kind::Float},
    {"BumpAttenuationMax", Kind::Float},
    {"EyePosition", Kind::Frame},
    {"FogDensity", Kind::Float},
    {"FogDensity2", Kind::Float},
    {"FogColor", Kind::Vector},
    {"LightPosition", Kind::Frame},
    {"LightColor", Kind::Frame},
    {"SpecularPower", Kind::Float},
    {"SpecularLevel", Kind::Float},
    {"SpecularIntensityPixel", Kind::Float},
    {"ReflectionContrast", Kind::Float},
    {"ReflectionBrightness", Kind::Float},
    {"PlanarVsCubemapFactor", Kind::Float},
};

// Indexes kParams by the enumerator's value, so kParams must keep exactly one entry per WaterParam
// and in the same order; the array is sized by Count.
const ParamInfo& Info(WaterParam param)
{
    return kParams[static_cast<size_t>(param)];
}

// Maps bump layer 0 to 2 to its displacement parameter for the per-frame loop.
constexpr WaterParam kDisplacements[3] = {WaterParam::BumpTexCoordDispl1, WaterParam::BumpTexCoordDispl2,
                                          WaterParam::BumpTexCoordDispl3};
// Maps the index of SetBumpTexture to its texture parameter, so index 1 fills TextureBump1.
constexpr WaterParam kBumpTextures[3] = {WaterParam::TextureBump, WaterParam::TextureBump1, WaterParam::TextureBump2};

// The whole file through the main storage; false when it does not open.
bool ReadEffectFile(const std::string& name, std::vector<char>& text)
{
    // OpenFile yields null when the name cannot be opened, which the caller reports as a compile
    // failure.
    Storage::IStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name.c_str());
    if (!file)
        return false;
    // The buffer is sized to the file and not null-terminated; D3DXCreateEffect gets its length
    // explicitly.
    text.resize(file->GetSize());
    file->Read(text.data(), static_cast<unsigned>(text.size()));
    storage->CloseFile(file);
    return true;
}

}  // namespace

const char* WaterParamSemantic(WaterParam param)
{
    return Info(param).semantic;
}

// A define is added only for a flag that is on, in a fixed order. With refraction and the specular
// light on, the result is {"USE_SPECULAR_LIGHTSOURCE", "USE_REFRACTION_TEXTURE"}.
std::vector<std::string> CWaterfallPond::GetDefines() const
{
    std::vector<std::string> defines;
    if (m_specularTextureUsed)
        defines.emplace_back("USE_SPECULAR_PLANAR_TEXTURE");
    if (m_specularLightOn)
        defines.emplace_back("USE_SPECULAR_LIGHTSOURCE");
    if (m_refractionOn)
        defines.emplace_back("USE_REFRACTION_TEXTURE");
    if (m_reflectionDepthOn)
        defines.emplace_back("USE_REFLECTION_DEPTH_TEXTURE");
    return defines;
}

// Any previous effect is released and every handle cleared before compiling. After a failed
// compile, the Send and SetTexture paths therefore find no effect and no handles, and skip
// everything.
HRESULT CWaterfallPond::CompileEffect()
{
    // The device state manager is fetched on the first compile and kept.
    if (!m_states)
        m_states = CDeviceStateManager::GetInstance();
    if (m_effect) {
        m_effect->Release();
        m_effect = nullptr;
    }
    m_handles.fill(nullptr);
    // The strings must outlive the D3DXMACRO entries, which only point at their characters until
    // D3DXCreateEffect returns.
    const std::vector<std::string> names = GetDefines();
    std::vector<D3DXMACRO> defines;
    for (const std::string& name : names)
        defines.push_back({name.c_str(), ""});
    // D3DX reads the macro array up to an entry with a null name, so this terminator is required
    // even with no defines.
    defines.push_back({nullptr, nullptr});

    std::vector<char> text;
    HRESULT result = E_FAIL;
    ID3DXBuffer* errors = nullptr;
    if (!ReadEffectFile(m_effectFileName, text)) {
        m_compileErrors = "the file cannot be opened";
    } else {
        result = D3DXCreateEffect(m_states->GetDevice(), text.data(), static_cast<UINT>(text.size()), defines.data(),
                                  nullptr, 0, nullptr, &m_effect, &errors);
        // Errors are kept only when the compile failed and produced a buffer; a successful compile
        // empties them.
        m_compileErrors = FAILED(result) && errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    }
    if (errors)
        errors->Release();
    if (FAILED(result)) {
        // Ensures no half-made effect is kept after a failure, so the other methods send nothing
        // until a later compile succeeds.
        m_effect = nullptr;
        LogPrintf(g_Log, "FAILED to compile effect %s (%s): %s\n", m_effectFileName.c_str(), DXGetErrorStringA(result),
                  m_compileErrors.c_str());
        return result;
    }
    // Finds the handles and resends every stored value, since the new effect starts without them.
    FetchEffectParameters();
    return result;
}

void CWaterfallPond::FetchEffectParameters()
{
    if (!m_effect)
        return;
    for (size_t i = 0; i < kWaterParamCount; ++i) {
        const auto param = static_cast<WaterParam>(i);
        // The specular texture's handle stays null unless SetSpecularTexture was called, matching
        // the define that GetDefines adds for it.
        const bool skipped = param == WaterParam::TextureSpecular && !m_specularTextureUsed;
        m_handles[i] = skipped ? nullptr : m_effect->GetParameterBySemantic(nullptr, kParams[i].semantic);
    }
    // Textures are set only with a handle; Float and Vector go through Send, which checks the
    // handle itself; Frame kinds are skipped here.
    for (size_t i = 0; i < kWaterParamCount; ++i) {
        const auto param = static_cast<WaterParam>(i);
        if (kParams[i].kind == Kind::Texture && m_handles[i])
            m_effect->SetTexture(m_handles[i], m_textures[i]);
        else if (kParams[i].kind == Kind::Float)
            SendFloat(param);
        else if (kParams[i].kind == Kind::Vector)
            SendVector(param);
    }
    if (GetHandle(WaterParam::TextureDepth))
        m_effect->SetTexture(GetHandle(WaterParam::TextureDepth), GetDepthTexture());
    // The reflection depth texture is bound only while that option is on, as is the matching
    // define.
    if (m_reflectionDepthOn && GetHandle(WaterParam::TextureReflectionDepth))
        m_effect->SetTexture(GetHandle(WaterParam::TextureReflectionDepth), GetReflectionDepthTexture());
}

void CWaterfallPond::UpdateEffectValues()
{
    if (!m_effect)
        return;
    m_effect->SetMatrix(GetHandle(WaterParam::MatrixWorld), &m_world);
    m_effect->SetMatrix(GetHandle(WaterParam::MatrixWorldView), &m_worldView);
    m_effect->SetMatrix(GetHandle(WaterParam::MatrixWorldViewProjection), &m_viewProjection);
    m_effect->SetTexture(GetHandle(WaterParam::TextureDepth), GetDepthTexture());

    // Only layers whose parameter exists in the effect advance. With speed (0.1, 0) and a frame
    // time of 0.02, x grows by 0.002 that frame.
    const float frameTime = static_cast<float>(m_timer.GetFrameTime());
    for (int layer = 0; layer < 3; ++layer) {
        const D3DXHANDLE handle = GetHandle(kDisplacements[layer]);
        if (!handle)
            continue;
        m_bumpDisplacement[layer] += m_bumpSpeed[layer] * frameTime;
        const D3DXVECTOR4 displacement(m_bumpDisplacement[layer].x, m_bumpDisplacement[layer].y, 0, 0);
        m_effect->SetVector(handle, &displacement);
    }
    // w is 0 because the eye is passed as a position in xyz only.
    if (GetHandle(WaterParam::EyePosition) && m_camera) {
        const D3DXVECTOR3 eye = m_camera->GetWorldPosition();
        const D3DXVECTOR4 value(eye.x, eye.y, eye.z, 0);
        m_effect->SetVector(GetHandle(WaterParam::EyePosition), &value);
    }
    // UpdateLightValues may switch the light off, which ends these calls from the next frame on.
    if (m_specularLightOn)
        UpdateLightValues();
    if (m_reflectionDepthOn)
        m_effect->SetTexture(GetHandle(WaterParam::TextureReflectionDepth), GetReflectionDepthTexture());
}

// Each of the three failures switches the light off and requests a rebuild. The missing-handle
// case does so without logging.
void CWaterfallPond::UpdateLightValues()
{
    const D3DXHANDLE position = GetHandle(WaterParam::LightPosition);
    const D3DXHANDLE color = GetHandle(WaterParam::LightColor);
    if (!position && !color) {
        SwitchOffSpecularLight();
        return;
    }
    if (!m_lights) {
        SwitchOffSpecularLight();
        LogPrintf(g_Log, "Error: WaterfallPond need to set light system.\n");
        return;
    }
    if (m_lights->GetActiveLights().empty()) {
        SwitchOffSpecularLight();
        LogPrintf(g_Log, "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) "
                         "hasn't light sources.\n");
        return;
    }
    // Only the first active light is used: its position gets w = 1 and its specular colour fills
    // the colour with alpha.
    const D3DLIGHT9& light = m_lights->GetActiveLights().front()->GetLight();
    const D3DXVECTOR4 lightPosition(light.Position.x, light.Position.y, light.Position.z, 1);
    const D3DXVECTOR4 lightColor(light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a);
    if (position)
        m_effect->SetVector(position, &lightPosition);
    if (color)
        m_effect->SetVector(color, &lightColor);
}

// Because RegisterTuning checks this flag, a later registration also skips the specular group.
void CWaterfallPond::SwitchOffSpecularLight()
{
    m_specularLightOn = false;
    m_rebuild = true;
}

// ---- Stored values -----------------------------------------------------------------------------------

void CWaterfallPond::SendFloat(WaterParam param) const
{
    // Only x is sent, as SetFloatValue stores the float as (value, 0, 0, 0).
    if (m_effect && GetHandle(param))
        m_effect->SetFloat(GetHandle(param), m_values[Index(param)].x);
}

void CWaterfallPond::SendVector(WaterParam param) const
{
    if (m_effect && GetHandle(param))
        m_effect->SetVector(GetHandle(param), &m_values[Index(param)]);
}

// The value is stored even while no effect exists, so values set before the first compile reach it
// in FetchEffectParameters.
void CWaterfallPond::SetFloatValue(WaterParam param, float value)
{
    m_values[Index(param)] = D3DXVECTOR4(value, 0, 0, 0);
    SendFloat(param);
}

void CWaterfallPond::SetVectorValue(WaterParam param, const D3DXVECTOR4& value)
{
    m_values[Index(param)] = value;
    SendVector(param);
}

// The pointer is stored for the next compile as well as sent now when the effect has the
// parameter.
void CWaterfallPond::SetTextureValue(WaterParam param, IDirect3DBaseTexture9* texture)
{
    m_textures[Index(param)] = texture;
    if (m_effect && GetHandle(param))
        m_effect->SetTexture(GetHandle(param), texture);
}

void CWaterfallPond::SetEnvironmentTexture(IDirect3DCubeTexture9* texture)
{
    SetTextureValue(WaterParam::TextureEnvironment, texture);
}

// An index outside 0 to 2 is ignored.
void CWaterfallPond::SetBumpTexture(IDirect3DTexture9* texture, int index)
{
    if (index >= 0 && index < 3)
        SetTextureValue(kBumpTextures[index], texture);
}

// Marks the texture as used, which adds its define and its handle lookup at the next compile.
void CWaterfallPond::SetSpecularTexture(IDirect3DTexture9* texture)
{
    m_specularTextureUsed = true;
    SetTextureValue(WaterParam::TextureSpecular, texture);
}

void CWaterfallPond::SetDiffuseTexture(IDirect3DTexture9* texture)
{
    SetTextureValue(WaterParam::TextureDiffuse, texture);
}

void CWaterfallPond::SetRefractionTexture(IDirect3DTexture9* texture)
{
    SetTextureValue(WaterParam::TextureRefraction, texture);
}

void CWaterfallPond::SetReflectionTexture(IDirect3DTexture9* texture)
{
    SetTextureValue(WaterParam::TextureReflection, texture);
}

// The tuned value is kept as given, while the effect gets half of x and y with z and w forced to
// 1. For example, (2, 4, 7, 7) sends (1, 2, 1, 1).
void CWaterfallPond::SetProjectionScale(float x, float y, float z, float w)
{
    m_projectionScale = D3DXVECTOR4(x, y, z, w);
    SetVectorValue(WaterParam::ProjectionScale, D3DXVECTOR4(x / 2, y / 2, 1, 1));
}

// y is negated for the effect: (0.1, 0.2) sends (0.1, -0.2, 0, 0).
void CWaterfallPond::SetProjectionShift(float x, float y)
{
    m_projectionShift = D3DXVECTOR4(x, y, 0, 0);
    SetVectorValue(WaterParam::ProjectionShift, D3DXVECTOR4(x, -y, 0, 0));
}

void CWaterfallPond::SetFogColor(float r, float g, float b)
{
    SetVectorValue(WaterParam::FogColor, D3DXVECTOR4(r, g, b, 1));
}

// FogDensity2 carries the square of the density, so 0.01 also sends 0.0001.
void CWaterfallPond::SetFogDensity(float density)
{
    SetFloatValue(WaterParam::FogDensity, density);
    SetFloatValue(WaterParam::FogDensity2, density * density);
}

// This resets the accumulated offset; the per-frame update continues from the new value.
void CWaterfallPond::SetBumpDisplacement(int layer, float x, float y)
{
    if (layer >= 0 && layer < 3)
        m_bumpDisplacement[layer] = D3DXVECTOR2(x, y);
}

// The speed is multiplied by the timer's frame time each frame in UpdateEffectValues.
void CWaterfallPond::SetBumpSpeed(int layer, float x, float y)
{
    if (layer >= 0 && layer < 3)
        m_bumpSpeed[layer] = D3DXVECTOR2(x, y);
}
