// One rendering pass of a technique: every device setting that must hold while a mesh part is drawn once,
// kept as small entries that name a setting and the EffectVariable that supplies its value. Apply reads
// each variable at that moment, so one compiled pass serves every material that shares the effect.
//
// States go through the device state manager's caches (and so are undone by its PopStates); textures,
// shaders, declarations and shader constants are set on the device directly. Main thread only.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Effects/EffectVariable.h"
#include "Platform/D3D9/D3D9.h"

class Pass {
public:
    // The shape of a shader constant and the float4 registers it fills.
    enum ShaderConstantKind : uint32_t {
        Float4 = 0,          // the vector: 1 register
        Matrix = 1,          // the matrix: 4 registers
        MatrixArray = 2,     // the matrix array: 4 per matrix
        MatrixArray4x3 = 3,  // the vector array, three vectors a matrix: 1 per vector
        Float4Array = 4,     // the vector array: 1 per vector
    };

    // Which vertex components a pass's vertex shader reads.
    enum VertexSemantic : uint32_t { Position = 0, Normal = 1, TexCoord = 2, Tangent = 3, Binormal = 4 };

    // One counted reference on a shader or declaration, taken on construction and copy, released on drop.
    template <class T>
    class TReference {
    public:
        TReference() = default;
        explicit TReference(T* object) : m_object(object) { Retain(); }
        // Takes over a reference the caller already holds, such as the one a Create call hands out.
        static TReference Adopt(T* object)
        {
            TReference reference;
            reference.m_object = object;
            return reference;
        }
        TReference(const TReference& other) : m_object(other.m_object) { Retain(); }
        TReference& operator=(const TReference& other)
        {
            TReference copy(other);
            std::swap(m_object, copy.m_object);
            return *this;
        }
        ~TReference()
        {
            if (m_object)
                m_object->Release();
        }
        T* Get() const { return m_object; }

    private:
        void Retain()
        {
            if (m_object)
                m_object->AddRef();
        }
        T* m_object = nullptr;
    };

    struct TextureStageStateEntry {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        EffectVariablePtr variable;
    };
    struct SamplerStateEntry {
        DWORD sampler;
        D3DSAMPLERSTATETYPE type;
        EffectVariablePtr variable;
    };
    struct RenderStateEntry {
        D3DRENDERSTATETYPE type;
        EffectVariablePtr variable;
    };
    struct TextureEntry {
        DWORD stage;
        EffectVariablePtr variable;
    };
    struct TransformEntry {
        D3DTRANSFORMSTATETYPE type;
        EffectVariablePtr variable;
    };
    // A choice is taken when it has no variable or its variable holds `value`.
    struct PixelShaderChoice {
        DWORD value;
        EffectVariablePtr variable;
        TReference<IDirect3DPixelShader9> shader;
    };
    struct VertexShaderChoice {
        DWORD value;
        EffectVariablePtr variable;
        TReference<IDirect3DVertexShader9> shader;
        TReference<IDirect3DVertexDeclaration9> declaration;
    };
    struct ShaderConstant {
        DWORD firstRegister;
        ShaderConstantKind kind;
        EffectVariablePtr variable;
        DWORD arraySize;  // as declared; what is sent depends on the variable's own count
    };

    // Adding with a null variable gives the entry an anonymous variable of its own that holds the literal.
    void AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                              const EffectVariablePtr& variable);
    void AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, const EffectVariablePtr& variable);
    void AddRenderState(D3DRENDERSTATETYPE type, DWORD value, const EffectVariablePtr& variable);
    void AddTexture(DWORD stage, const EffectVariablePtr& variable);
    void AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr& variable);
    // A constant with a literal value: the pass keeps a copy of `literal` of its own.
    void AddPixelShaderConstant(DWORD firstRegister, ShaderConstantKind kind, const EffectVariable& literal);
    void AddVertexShaderConstant(DWORD firstRegister, ShaderConstantKind kind, const EffectVariable& literal);
    // A constant bound to a shared variable, appended as it stands.
    void AddPixelShaderConstant(const ShaderConstant& constant) { m_pixelConstants.push_back(constant); }
    void AddVertexShaderConstant(const ShaderConstant& constant) { m_vertexConstants.push_back(constant); }
    // The pass takes a reference of its own on the shader and the declaration; `variable` may be null.
    void AddPixelShader(IDirect3DPixelShader9* shader, DWORD value, const EffectVariablePtr& variable);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD value,
                         const EffectVariablePtr& variable);

    // Sets the flag of each name ("Position", "Normal", "TexCoord", "Tangent", "Binormal", exact case); any
    // other name counts as "Position". Flags already set stay set.
    void SetSemantics(const std::vector<std::string>& names);
    bool HasSemantic(VertexSemantic semantic) const { return m_semantics[semantic]; }
    bool NeedsTangents() const { return HasSemantic(Tangent); }

    // Empties every list and clears the semantics.
    void Clear();
    // Entries whose variable's name is in `table` share the table's variable instead; the others (the
    // anonymous ones among them) keep theirs. Used when a technique is copied.
    template <class Table>
    void RebindVariables(const Table& table);

    // Sends the pass to the device of the device state manager.
    void Apply() const;

    const std::vector<TextureStageStateEntry>& GetTextureStageStates() const { return m_stageStates; }
    const std::vector<SamplerStateEntry>& GetSamplerStates() const { return m_samplerStates; }
    const std::vector<RenderStateEntry>& GetRenderStates() const { return m_renderStates; }
    const std::vector<TextureEntry>& GetTextures() const { return m_textures; }
    const std::vector<TransformEntry>& GetTransforms() const { return m_transforms; }
    const std::vector<PixelShaderChoice>& GetPixelShaders() const { return m_pixelShaders; }
    const std::vector<VertexShaderChoice>& GetVertexShaders() const { return m_vertexShaders; }
    const std::vector<ShaderConstant>& GetPixelShaderConstants() const { return m_pixelConstants; }
    const std::vector<ShaderConstant>& GetVertexShaderConstants() const { return m_vertexConstants; }

private:
    // Applies the states, textures and the disable of the first unused stage.
    void ApplyStages(IDirect3DDevice9* device) const;
    // True when a vertex shader was chosen.
    bool ApplyShaders(IDirect3DDevice9* device) const;

    std::vector<TextureStageStateEntry> m_stageStates;
    std::vector<SamplerStateEntry> m_samplerStates;
    std::vector<RenderStateEntry> m_renderStates;
    std::vector<TextureEntry> m_textures;
    std::vector<TransformEntry> m_transforms;
    std::vector<PixelShaderChoice> m_pixelShaders;
    std::vector<VertexShaderChoice> m_vertexShaders;
    std::vector<ShaderConstant> m_pixelConstants;
    std::vector<ShaderConstant> m_vertexConstants;
    std::array<bool, 5> m_semantics{};
};

template <class Table>
void Pass::RebindVariables(const Table& table)
{
    auto rebind = [&table](auto& entries) {
        for (auto& entry : entries) {
            if (!entry.variable)
                continue;
            const auto found = table.find(entry.variable->GetName());
            if (found != table.end() && found->second.variable)
                entry.variable = found->second.variable;
        }
    };
    rebind(m_stageStates);
    rebind(m_samplerStates);
    rebind(m_renderStates);
    rebind(m_textures);
    rebind(m_transforms);
    rebind(m_pixelConstants);
    rebind(m_vertexConstants);
    rebind(m_pixelShaders);
    rebind(m_vertexShaders);
}
