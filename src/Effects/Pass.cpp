/*
 * Builds a pass from entries and sends it to the device. The Add methods append entries; an entry
 * given no variable gets an anonymous one that holds the literal. Apply reads each entry's
 * variable at that moment and works in a fixed order: render states, then stage, sampler and
 * texture entries through ApplyStages, then transforms, then shaders through ApplyShaders. Last,
 * it picks the clip-plane space by whether a vertex shader was chosen. Shader constants are sent
 * only when a shader of their kind is chosen.
 */
#include "Effects/Pass.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Graphics/DeviceStateManager.h"

namespace {

// The variable has an empty second name and already holds the literal, so Apply reads it the same
// way as a shared one.
EffectVariablePtr DWORDVariable(const char* name, DWORD value)
{
    auto variable = std::make_shared<EffectVariable>(name, "");
    variable->SetDWORD(value);
    return variable;
}

// A given variable wins, and the literal is then ignored; the literal is stored only when
// `variable` is null.
EffectVariablePtr OrAnonymous(const EffectVariablePtr& variable, const char* name, DWORD value)
{
    return variable ? variable : DWORDVariable(name, value);
}

// The pass gets an EffectVariable object of its own, separate from `literal`, with the literal
// assigned over it.
EffectVariablePtr CopyOf(const EffectVariable& literal, const char* name)
{
    auto variable = std::make_shared<EffectVariable>(name, "");
    *variable = literal;
    return variable;
}

// A choice with no variable always matches. A choice with value 2 matches only while its
// variable's DWORD is 2.
template <class Choice>
bool IsChosen(const Choice& choice)
{
    return !choice.variable || choice.variable->GetDWORD() == choice.value;
}

// Returns the first match in list order, or end() when none matches. So an unconditioned choice
// hides every choice after it.
template <class Choices>
auto FindChoice(const Choices& choices)
{
    return std::find_if(choices.begin(), choices.end(), IsChosen<typename Choices::value_type>);
}

// Sends one constant by its kind; arrays send the variable's own count, nothing for an empty one.
template <class Send>
void SendConstant(const Pass::ShaderConstant& constant, Send send)
{
    const EffectVariable& variable = *constant.variable;
    // The count is in float4 registers. A Matrix sends 4, and a MatrixArray holding 3 matrices
    // sends 12. Vector arrays send one per vector, so a 4x3 array stored as 6 vectors sends 6.
    switch (constant.kind) {
    case Pass::Float4:
        send(constant.firstRegister, *variable.GetVector(), 1);
        break;
    case Pass::Matrix:
        send(constant.firstRegister, *variable.GetMatrix(), 4);
        break;
    case Pass::MatrixArray:
        if (variable.GetMatrixCount() > 0)
            send(constant.firstRegister, variable.GetMatrixArray(), 4 * variable.GetMatrixCount());
        break;
    case Pass::MatrixArray4x3:
    case Pass::Float4Array:
        if (variable.GetVectorCount() > 0)
            send(constant.firstRegister, variable.GetVectorArray(), variable.GetVectorCount());
        break;
    }
}

}  // namespace

void Pass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                                const EffectVariablePtr& variable)
{
    m_stageStates.push_back({stage, type, OrAnonymous(variable, "LocalTextureStageState", value)});
}

void Pass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, const EffectVariablePtr& variable)
{
    m_samplerStates.push_back({sampler, type, OrAnonymous(variable, "LocalSamplerState", value)});
}

void Pass::AddRenderState(D3DRENDERSTATETYPE type, DWORD value, const EffectVariablePtr& variable)
{
    m_renderStates.push_back({type, OrAnonymous(variable, "LocalRenderState", value)});
}

void Pass::AddTexture(DWORD stage, const EffectVariablePtr& variable)
{
    // Without a variable, the stage gets an anonymous texture variable that holds no texture.
    EffectVariablePtr texture = variable;
    if (!texture) {
        texture = std::make_shared<EffectVariable>("LocalTexture", "");
        texture->SetTexture(nullptr);
    }
    m_textures.push_back({stage, texture});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr& variable)
{
    // A missing transform variable becomes an anonymous one; no matrix is set on it here.
    m_transforms.push_back(
        {type, variable ? variable : std::make_shared<EffectVariable>("LocalTransformationVariable", "")});
}

void Pass::AddPixelShaderConstant(DWORD firstRegister, ShaderConstantKind kind, const EffectVariable& literal)
{
    m_pixelConstants.push_back({firstRegister, kind, CopyOf(literal, "LocalPixelShaderConstant"), 0});
}

void Pass::AddVertexShaderConstant(DWORD firstRegister, ShaderConstantKind kind, const EffectVariable& literal)
{
    m_vertexConstants.push_back({firstRegister, kind, CopyOf(literal, "LocalVertexShaderConstant"), 0});
}

void Pass::AddPixelShader(IDirect3DPixelShader9* shader, DWORD value, const EffectVariablePtr& variable)
{
    // The TReference constructor adds a reference, so the shader stays alive after the caller
    // releases its own.
    m_pixelShaders.push_back({value, variable, TReference<IDirect3DPixelShader9>(shader)});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD value,
                           const EffectVariablePtr& variable)
{
    m_vertexShaders.push_back({value, variable, TReference<IDirect3DVertexShader9>(shader),
                               TReference<IDirect3DVertexDeclaration9>(declaration)});
}

void Pass::SetSemantics(const std::vector<std::string>& names)
{
    static const std::map<std::string, VertexSemantic> kNames = {
        {"Position", Position}, {"Normal", Normal},     {"TexCoord", TexCoord},
        {"Tangent", Tangent},   {"Binormal", Binormal},
    };
    for (const std::string& name : names) {
        const auto found = kNames.find(name);
        // An unknown name falls back to Position. For example, {"Tangent", "Colour"} sets Tangent
        // and Position.
        m_semantics[found == kNames.end() ? Position : found->second] = true;
    }
}

void Pass::Clear()
{
    m_stageStates.clear();
    m_samplerStates.clear();
    m_renderStates.clear();
    m_textures.clear();
    m_transforms.clear();
    m_pixelShaders.clear();
    m_vertexShaders.clear();
    m_pixelConstants.clear();
    m_vertexConstants.clear();
    // The semantics are cleared as well, so a pass that is built again does not keep the old
    // vertex needs.
    m_semantics.fill(false);
}

void Pass::Apply() const
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states->GetDevice();
    // With no device nothing is sent at all, not even the clip-plane choice.
    if (!device)
        return;
    for (const RenderStateEntry& entry : m_renderStates)
        states->SetRenderState(entry.type, entry.variable->GetDWORD());
    ApplyStages(device);
    for (const TransformEntry& entry : m_transforms)
        states->SetTransform(entry.type, entry.variable->GetMatrix());
    const bool vertexShader = ApplyShaders(device);

    // A vertex shader needs the user clip plane in clip space, the fixed-function pipeline in world space.
    if (vertexShader)
        states->UseClipSpaceClipPlane();
    else
        states->UseWorldClipPlane();
}

void Pass::ApplyStages(IDirect3DDevice9* device) const
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // Starting at -1 means a pass with no stage, sampler or texture entries disables stage 0.
    int highestStage = -1;
    auto note = [&highestStage](DWORD stage) { highestStage = std::max(highestStage, static_cast<int>(stage)); };
    for (const TextureStageStateEntry& entry : m_stageStates) {
        states->SetTextureStageState(entry.stage, entry.type, entry.variable->GetDWORD());
        note(entry.stage);
    }
    for (const SamplerStateEntry& entry : m_samplerStates) {
        states->SetSamplerState(entry.sampler, entry.type, entry.variable->GetDWORD());
        note(entry.sampler);
    }
    for (const TextureEntry& entry : m_textures) {
        device->SetTexture(entry.stage, *entry.variable->GetTexture());
        note(entry.stage);
    }
    // The stage after the last one the pass uses ends the texture cascade.
    if (highestStage < 7) {
        // With entries on stages 0 and 1, highestStage is 1 and stage 2 is disabled. When stage 7
        // is used, nothing is disabled.
        const DWORD next = static_cast<DWORD>(highestStage + 1);
        states->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(next, nullptr);
    }
}

bool Pass::ApplyShaders(IDirect3DDevice9* device) const
{
    const auto pixel = FindChoice(m_pixelShaders);
    if (pixel == m_pixelShaders.end()) {
        // With no matching choice the pass draws without a pixel shader, and its pixel constants
        // are not sent.
        device->SetPixelShader(nullptr);
    } else {
        // The constants go out before the shader is set, using the values the variables hold at
        // this moment.
        for (const ShaderConstant& constant : m_pixelConstants)
            SendConstant(constant, [device](DWORD first, const float* data, DWORD count) {
                device->SetPixelShaderConstantF(first, data, count);
            });
        device->SetPixelShader(pixel->shader.Get());
    }

    const auto vertex = FindChoice(m_vertexShaders);
    if (vertex == m_vertexShaders.end()) {
        // Without a shader of its own the pass draws fixed-function, never through the last pass's shader.
        device->SetVertexShader(nullptr);
        return false;
    }
    for (const ShaderConstant& constant : m_vertexConstants)
        SendConstant(constant, [device](DWORD first, const float* data, DWORD count) {
            device->SetVertexShaderConstantF(first, data, count);
        });
    // Vertex shaders write their texture coordinates themselves: every stage takes its own set untransformed.
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // This runs after ApplyStages, so it overrides any TEXCOORDINDEX or TEXTURETRANSFORMFLAGS
    // entries the pass set for these stages.
    for (DWORD stage = 0; stage < 8; ++stage) {
        states->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        states->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetVertexShader(vertex->shader.Get());
    // The declaration comes from the same choice as the shader, so the vertex layout always
    // matches the chosen shader.
    device->SetVertexDeclaration(vertex->declaration.Get());
    return true;
}
