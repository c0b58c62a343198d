/*
 * Wraps a CompiledEffect in an ID3DXEffect bound to one device. CreateEffect gathers text, name,
 * include and defines, compiles them, and makes the device shaders of every pass before handing
 * the effect out; the three exported creators only load the text and pick a label for messages.
 * Parameter values live in each EffectParameter's register copy and reach the device in
 * CommitChanges, which BeginPass calls; textures are kept per parameter and bound to the sampler
 * stages that name them. Drawing runs Begin, then BeginPass and EndPass for each pass, then End;
 * Begin saves the states the technique changes, and End or destruction puts them back.
 */
#include "Platform/D3DX/D3DXEffect.h"

#include "Platform/D3DX/EffectCompiler.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/ResultCodes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

namespace Platform::D3DX {

namespace {

constexpr IID kEffectIid = {0xF6CEB4B3, 0x4E4C, 0x40DD, {0xB8, 0x83, 0x8D, 0x8D, 0xE5, 0xEA, 0x0C, 0xD5}};

// Case-insensitive comparison through tolower, used for semantics: "WorldViewProj" matches
// "WORLDVIEWPROJ", and a null b never matches.
bool SameText(const std::string& a, const char* b)
{
    if (b == nullptr || a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class Effect final : public CUnknownImpl<ID3DXEffect, kEffectIid> {
public:
    Effect(IDirect3DDevice9* device, CompiledEffect compiled)
        : m_device(TComRef<IDirect3DDevice9>::Share(device)), m_effect(std::move(compiled))
    {
        // One texture slot per parameter, addressed by the parameter's index; the first technique,
        // if any, is current until SetTechnique.
        m_textures.resize(m_effect.parameters.size());
        if (!m_effect.techniques.empty())
            m_technique = m_effect.techniques.front().get();
    }

    // Creates the device shaders of every pass; false with the result when the device refuses one.
    HRESULT CreateShaders()
    {
        for (auto& technique : m_effect.techniques)
            for (auto& pass : technique->passes) {
                // Every pass gets an entry here even without code, so later lookups by pass find
                // one.
                Shaders& shaders = m_shaders[pass.get()];
                if (!pass->vertexCode.empty()) {
                    HRESULT hr = m_device->CreateVertexShader(pass->vertexCode.data(), shaders.vertex.Put());
                    // A failure returns at once; shaders made so far stay in m_shaders and go away
                    // with the effect.
                    if (FAILED(hr))
                        return hr;
                }
                if (!pass->pixelCode.empty()) {
                    HRESULT hr = m_device->CreatePixelShader(pass->pixelCode.data(), shaders.pixel.Put());
                    if (FAILED(hr))
                        return hr;
                }
            }
        return S_OK;
    }

    // Descriptions and handles
    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        if (desc == nullptr)
            return D3DERR_INVALIDCALL;
        desc->Creator = "Quillmere effect compiler";
        desc->Parameters = UINT(m_effect.parameters.size());
        desc->Techniques = UINT(m_effect.techniques.size());
        desc->Functions = 0;
        return S_OK;
    }
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = D3DXPARAMETER_DESC{};
        desc->Name = p->name.c_str();
        desc->Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
        desc->Class = p->parameterClass;
        desc->Type = p->type;
        desc->Rows = p->rows;
        desc->Columns = p->columns;
        desc->Elements = p->elements;
        // Floats take 4 bytes per component per element, at least one element, so a float3 gives
        // 12 and a float4x4[2] gives 128; other types are reported as pointer-sized.
        desc->Bytes = p->type == D3DXPT_FLOAT ? std::max(p->elements, 1u) * p->rows * p->columns * 4 : sizeof(void*);
        return S_OK;
    }
    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override
    {
        EffectTechnique* t = Technique(handle);
        if (t == nullptr || desc == nullptr)
            return D3DERR_INVALIDCALL;
        desc->Name = t->name.c_str();
        desc->Passes = UINT(t->passes.size());
        desc->Annotations = 0;
        return S_OK;
    }
    HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override
    {
        EffectPass* pass = Pass(handle);
        if (pass == nullptr || desc == nullptr)
            return D3DERR_INVALIDCALL;
        desc->Name = pass->name.c_str();
        desc->Annotations = 0;
        // Null for a stage the pass has no code for, rather than a pointer to empty code.
        desc->pVertexShaderFunction = pass->vertexCode.empty() ? nullptr : pass->vertexCode.data();
        desc->pPixelShaderFunction = pass->pixelCode.empty() ? nullptr : pass->pixelCode.data();
        return S_OK;
    }
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        // Parameters are only top-level; any parent handle gives null.
        if (parent != nullptr || index >= m_effect.parameters.size())
            return nullptr;
        return Handle(m_effect.parameters[index].get());
    }
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (parent != nullptr || name == nullptr)
            return nullptr;
        for (auto& p : m_effect.parameters)
            if (p->name == name)
                return Handle(p.get());
        return nullptr;
    }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override
    {
        if (parent != nullptr || semantic == nullptr)
            return nullptr;
        // The first parameter whose semantic matches, ignoring case, wins.
        for (auto& p : m_effect.parameters)
            if (!p->semantic.empty() && SameText(p->semantic, semantic))
                return Handle(p.get());
        return nullptr;
    }
    D3DXHANDLE GetTechnique(UINT index) override
    {
        return index < m_effect.techniques.size() ? Handle(m_effect.techniques[index].get()) : nullptr;
    }
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override
    {
        if (name == nullptr)
            return nullptr;
        for (auto& t : m_effect.techniques)
            if (t->name == name)
                return Handle(t.get());
        return nullptr;
    }
    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override
    {
        EffectTechnique* t = Technique(technique);
        return t != nullptr && index < t->passes.size() ? Handle(t->passes[index].get()) : nullptr;
    }
    D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) override
    {
        EffectTechnique* t = Technique(technique);
        if (t == nullptr || name == nullptr)
            return nullptr;
        for (auto& pass : t->passes)
            if (pass->name == name)
                return Handle(pass.get());
        return nullptr;
    }

    // Values
    HRESULT SetValue(D3DXHANDLE handle, LPCVOID data, UINT bytes) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || data == nullptr)
            return D3DERR_INVALIDCALL;
        // For a texture parameter the data holds a texture pointer, copied out with memcpy so it
        // need not be aligned, and passed on to SetTexture.
        if (IsTexture(*p)) {
            if (bytes < sizeof(IDirect3DBaseTexture9*))
                return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* texture;
            std::memcpy(&texture, data, sizeof texture);
            return SetTexture(handle, texture);
        }
        if (!IsNumeric(*p))
            return D3DERR_INVALIDCALL;
        // Whole floats only, bytes / 4 values, so 10 bytes set two.
        std::vector<float> values(bytes / sizeof(float));
        if (p->type == D3DXPT_FLOAT) {
            std::memcpy(values.data(), data, values.size() * sizeof(float));
        } else {
            // Integers and BOOLs, four bytes each.
            std::vector<INT> integers(values.size());
            std::memcpy(integers.data(), data, integers.size() * sizeof(INT));
            std::copy(integers.begin(), integers.end(), values.begin());
        }
        // Only the parameter's register copy changes here; the device sees it at the next
        // CommitChanges.
        WriteParameterFloats(*p, values.data(), values.size());
        return S_OK;
    }
    HRESULT GetValue(D3DXHANDLE handle, LPVOID data, UINT bytes) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || data == nullptr || !IsNumeric(*p))
            return D3DERR_INVALIDCALL;
        std::vector<float> values(bytes / sizeof(float));
        // n is what ReadParameterFloats reports as read, at most the caller's bytes / 4, and only
        // that many values are copied out.
        size_t n = ReadParameterFloats(*p, values.data(), values.size());
        if (p->type == D3DXPT_FLOAT) {
            std::memcpy(data, values.data(), n * sizeof(float));
        } else {
            // Non-float parameters are handed back as INTs, truncated from the stored floats.
            std::vector<INT> integers(values.begin(), values.begin() + long(n));
            std::memcpy(data, integers.data(), n * sizeof(INT));
        }
        return S_OK;
    }
    HRESULT SetInt(D3DXHANDLE handle, INT n) override { return SetIntArray(handle, &n, 1); }
    HRESULT GetInt(D3DXHANDLE handle, INT* n) override { return GetIntArray(handle, n, 1); }
    HRESULT SetIntArray(D3DXHANDLE handle, const INT* values, UINT count) override
    {
        if (values == nullptr)
            return D3DERR_INVALIDCALL;
        std::vector<float> floats(values, values + count);
        return SetFloatArray(handle, floats.data(), count);
    }
    HRESULT GetIntArray(D3DXHANDLE handle, INT* values, UINT count) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || values == nullptr || !IsNumeric(*p))
            return D3DERR_INVALIDCALL;
        std::vector<float> floats(count);
        size_t n = ReadParameterFloats(*p, floats.data(), count);
        // Truncates toward zero: 2.7 gives 2 and -1.5 gives -1.
        std::transform(floats.begin(), floats.begin() + long(n), values, [](float f) { return INT(f); });
        return S_OK;
    }
    HRESULT SetBool(D3DXHANDLE handle, BOOL b) override { return SetBoolArray(handle, &b, 1); }
    HRESULT GetBool(D3DXHANDLE handle, BOOL* b) override { return GetBoolArray(handle, b, 1); }
    HRESULT SetBoolArray(D3DXHANDLE handle, const BOOL* values, UINT count) override
    {
        if (values == nullptr)
            return D3DERR_INVALIDCALL;
        std::vector<float> floats(count);
        std::transform(values, values + count, floats.begin(), [](BOOL b) { return b ? 1.0f : 0.0f; });
        return SetFloatArray(handle, floats.data(), count);
    }
    HRESULT GetBoolArray(D3DXHANDLE handle, BOOL* values, UINT count) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || values == nullptr || !IsNumeric(*p))
            return D3DERR_INVALIDCALL;
        std::vector<float> floats(count);
        size_t n = ReadParameterFloats(*p, floats.data(), count);
        // Any nonzero float reads back as TRUE (1).
        std::transform(floats.begin(), floats.begin() + long(n), values, [](float f) { return f != 0.0f; });
        return S_OK;
    }
    HRESULT SetFloat(D3DXHANDLE handle, FLOAT f) override { return SetFloatArray(handle, &f, 1); }
    HRESULT GetFloat(D3DXHANDLE handle, FLOAT* f) override { return GetValue(handle, f, sizeof *f); }
    HRESULT SetFloatArray(D3DXHANDLE handle, const FLOAT* values, UINT count) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || values == nullptr || !IsNumeric(*p))
            return D3DERR_INVALIDCALL;
        WriteParameterFloats(*p, values, count);
        return S_OK;
    }
    HRESULT SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) override
    {
        return SetVectorArray(handle, vector, 1);
    }
    HRESULT GetVector(D3DXHANDLE handle, D3DXVECTOR4* vector) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || vector == nullptr || !IsNumeric(*p) || p->rows != 1)
            return D3DERR_INVALIDCALL;
        float values[4] = {};
        // Only as many floats as the vector has columns are read; the rest of the D3DXVECTOR4
        // stays zero.
        ReadParameterFloats(*p, values, p->columns);
        *vector = D3DXVECTOR4(values);
        return S_OK;
    }
    HRESULT SetVectorArray(D3DXHANDLE handle, const D3DXVECTOR4* vectors, UINT count) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || vectors == nullptr || !IsNumeric(*p) || p->rows != 1)
            return D3DERR_INVALIDCALL;
        // Each element takes as many components of its vector as it has.
        m_values.clear();
        // For a float2 each vector gives x and y, so an array of three gives six floats in
        // m_values.
        for (UINT i = 0; i < count; ++i)
            m_values.insert(m_values.end(), &vectors[i].x, &vectors[i].x + p->columns);
        WriteParameterFloats(*p, m_values.data(), m_values.size());
        return S_OK;
    }
    HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) override
    {
        return SetMatrices(handle, matrix, 1, false);
    }
    HRESULT GetMatrix(D3DXHANDLE handle, D3DXMATRIX* matrix) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || matrix == nullptr || !IsNumeric(*p))
            return D3DERR_INVALIDCALL;
        float values[16] = {};
        // A float3x3 reads 9 floats laid out row by row and fills the top-left of a zeroed matrix,
        // so its fourth row and column stay zero.
        ReadParameterFloats(*p, values, size_t(p->rows) * p->columns);
        *matrix = D3DXMATRIX{};
        for (UINT r = 0; r < p->rows; ++r)
            for (UINT c = 0; c < p->columns; ++c)
                matrix->m[r][c] = values[r * p->columns + c];
        return S_OK;
    }
    HRESULT SetMatrixArray(D3DXHANDLE handle, const D3DXMATRIX* matrices, UINT count) override
    {
        return SetMatrices(handle, matrices, count, false);
    }
    HRESULT SetMatrixTranspose(D3DXHANDLE handle, const D3DXMATRIX* matrix) override
    {
        return SetMatrices(handle, matrix, 1, true);
    }
    HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || !IsTexture(*p))
            return D3DERR_INVALIDCALL;
        // The slot is the parameter's index, the same slot TextureNamed reads when CommitChanges
        // binds textures.
        m_textures[Index(p)] = TComRef<IDirect3DBaseTexture9>::Share(texture);
        return S_OK;
    }
    HRESULT GetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9** texture) override
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || texture == nullptr || !IsTexture(*p))
            return D3DERR_INVALIDCALL;
        *texture = TComRef(m_textures[Index(p)]).Detach();
        return S_OK;
    }

    // Techniques
    HRESULT SetTechnique(D3DXHANDLE handle) override
    {
        EffectTechnique* t = Technique(handle);
        // The technique cannot change between Begin and End, since Begin saved states for the
        // current one.
        if (t == nullptr || m_inBegin)
            return D3DERR_INVALIDCALL;
        m_technique = t;
        return S_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override { return Handle(m_technique); }
    HRESULT ValidateTechnique(D3DXHANDLE handle) override
    {
        EffectTechnique* t = Technique(handle);
        if (t == nullptr)
            return D3DERR_INVALIDCALL;
        // A technique is valid when every pass with code got its device shader in CreateShaders.
        for (auto& pass : t->passes) {
            const Shaders& shaders = m_shaders[pass.get()];
            if ((!pass->vertexCode.empty() && shaders.vertex == nullptr) ||
                (!pass->pixelCode.empty() && shaders.pixel == nullptr))
                return D3DERR_INVALIDCALL;
        }
        return S_OK;
    }
    HRESULT FindNextValidTechnique(D3DXHANDLE handle, D3DXHANDLE* next) override
    {
        if (next == nullptr)
            return D3DERR_INVALIDCALL;
        size_t start = 0;
        if (handle != nullptr) {
            EffectTechnique* t = Technique(handle);
            if (t == nullptr)
                return D3DERR_INVALIDCALL;
            // Technique only returns entries of m_effect.techniques, so this search always stops
            // inside the list.
            while (m_effect.techniques[start].get() != t)
                ++start;
            // The search starts after the given technique, so passing the last valid one yields
            // the next; a null handle starts at the first.
            ++start;
        }
        for (size_t i = start; i < m_effect.techniques.size(); ++i)
            if (SUCCEEDED(ValidateTechnique(Handle(m_effect.techniques[i].get())))) {
                *next = Handle(m_effect.techniques[i].get());
                return S_OK;
            }
        *next = nullptr;
        // S_FALSE with a null handle when no technique from the start onward validates.
        return S_FALSE;
    }

    // Drawing
    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        // Begin needs a current technique and cannot nest.
        if (m_technique == nullptr || m_inBegin)
            return D3DERR_INVALIDCALL;
        m_inBegin = true;
        m_flags = flags;
        if (passes != nullptr)
            *passes = UINT(m_technique->passes.size());
        // States are saved before any pass changes them, so End can put back what was there before
        // Begin.
        SaveState();
        return S_OK;
    }
    HRESULT BeginPass(UINT index) override
    {
        // Only inside Begin, and a pass must be ended before the next one begins.
        if (!m_inBegin || m_pass != nullptr || index >= m_technique->passes.size())
            return D3DERR_INVALIDCALL;
        m_pass = m_technique->passes[index].get();
        // Render states first, then the shaders the pass sets; a pass that sets a stage without
        // code for it sets null.
        for (auto [state, value] : m_pass->renderStates)
            m_device->SetRenderState(D3DRENDERSTATETYPE(state), value);
        const Shaders& shaders = m_shaders[m_pass];
        if (m_pass->setsVertexShader)
            m_device->SetVertexShader(shaders.vertex.Get());
        if (m_pass->setsPixelShader)
            m_device->SetPixelShader(shaders.pixel.Get());
        // Values set before BeginPass reach the device here as the pass begins.
        return CommitChanges();
    }
    HRESULT CommitChanges() override
    {
        if (m_pass == nullptr)
            return D3DERR_INVALIDCALL;
        // Every parameter is sent on each commit, not only the changed ones.
        for (size_t i = 0; i < m_effect.parameters.size(); ++i) {
            const EffectParameter& p = *m_effect.parameters[i];
            if (IsNumeric(p)) {
                UINT count = UINT(p.registers.size() / 4);
                UINT first = UINT(p.firstRegister);
                m_device->SetVertexShaderConstantF(first, p.registers.data(), count);
                // Numeric registers go to both stages, but pixel constants stop at register 224: a
                // range of 8 from register 220 sends 4 to the pixel stage.
                if (first < 224)
                    m_device->SetPixelShaderConstantF(first, p.registers.data(), std::min(count, 224 - first));
            } else if (p.samplerRegister >= 0) {
                // A sampler parameter binds the texture its textureName refers to and sets its
                // sampler states on its own stage.
                DWORD stage = DWORD(p.samplerRegister);
                m_device->SetTexture(stage, TextureNamed(p.textureName));
                for (auto [state, value] : p.samplerStates)
                    m_device->SetSamplerState(stage, D3DSAMPLERSTATETYPE(state), value);
            }
        }
        return S_OK;
    }
    HRESULT EndPass() override
    {
        if (m_pass == nullptr)
            return D3DERR_INVALIDCALL;
        // EndPass leaves the pass's states and shaders as they are; only End restores them.
        m_pass = nullptr;
        return S_OK;
    }
    HRESULT End() override
    {
        if (!m_inBegin)
            return D3DERR_INVALIDCALL;
        // End also closes a pass that was left open.
        m_pass = nullptr;
        m_inBegin = false;
        RestoreState();
        return S_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (device == nullptr)
            return D3DERR_INVALIDCALL;
        *device = TComRef(m_device).Detach();
        return S_OK;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

private:
    struct Shaders {
        TComRef<IDirect3DVertexShader9> vertex;
        TComRef<IDirect3DPixelShader9> pixel;
    };

    // An effect released inside Begin still puts back what Begin saved.
    ~Effect() { RestoreState(); }

    // A handle is the address of the parameter, technique or pass it stands for.
    static D3DXHANDLE Handle(const void* object) { return static_cast<D3DXHANDLE>(object); }

    // A handle is one of our objects or else a name.
    template <class T>
    static T* Find(const std::vector<std::unique_ptr<T>>& list, D3DXHANDLE handle)
    {
        if (handle == nullptr)
            return nullptr;
        for (auto& item : list)
            if (Handle(item.get()) == handle)
                return item.get();
        // Only when no address matches is the handle read as a zero-terminated name and compared
        // exactly.
        for (auto& item : list)
            if (item->name == handle)
                return item.get();
        return nullptr;
    }
    EffectParameter* Parameter(D3DXHANDLE handle) { return Find(m_effect.parameters, handle); }
    EffectTechnique* Technique(D3DXHANDLE handle) { return Find(m_effect.techniques, handle); }
    // Passes are found by address only, across all techniques; names are not tried.
    EffectPass* Pass(D3DXHANDLE handle)
    {
        for (auto& t : m_effect.techniques)
            for (auto& p : t->passes)
                if (Handle(p.get()) == handle)
                    return p.get();
        return nullptr;
    }
    size_t Index(const EffectParameter* p) const
    {
        for (size_t i = 0; i < m_effect.parameters.size(); ++i)
            if (m_effect.parameters[i].get() == p)
                return i;
        // 0 when p is not in the list; callers pass only pointers that Parameter found there.
        return 0;
    }
    static bool IsTexture(const EffectParameter& p) { return p.type >= D3DXPT_TEXTURE && p.type <= D3DXPT_TEXTURECUBE; }

    // The first texture parameter with that name; null when there is none, which leaves the stage
    // with no texture.
    IDirect3DBaseTexture9* TextureNamed(const std::string& name)
    {
        for (size_t i = 0; i < m_effect.parameters.size(); ++i)
            if (m_effect.parameters[i]->name == name && IsTexture(*m_effect.parameters[i]))
                return m_textures[i].Get();
        return nullptr;
    }

    HRESULT SetMatrices(D3DXHANDLE handle, const D3DXMATRIX* matrices, UINT count, bool transpose)
    {
        EffectParameter* p = Parameter(handle);
        if (p == nullptr || matrices == nullptr || !IsNumeric(*p))
            return D3DERR_INVALIDCALL;
        m_values.clear();
        // Row by row per element, swapping the indices when transpose is asked for.
        for (UINT i = 0; i < count; ++i)
            for (UINT r = 0; r < p->rows; ++r)
                for (UINT c = 0; c < p->columns; ++c)
                    m_values.push_back(transpose ? matrices[i].m[c][r] : matrices[i].m[r][c]);
        WriteParameterFloats(*p, m_values.data(), m_values.size());
        return S_OK;
    }

    void SaveState()
    {
        // Any earlier save is dropped first; with D3DXFX_DONOTSAVESTATE nothing is saved, active
        // stays false and End restores nothing.
        m_saved.Clear();
        if (m_flags & D3DXFX_DONOTSAVESTATE)
            return;
        m_saved.active = true;
        // The union of render states over every pass, each read once, so a state set by two passes
        // is saved with its value from before Begin.
        for (auto& pass : m_technique->passes)
            for (auto [state, value] : pass->renderStates) {
                DWORD current = 0;
                if (!Saved::Has(m_saved.renderStates, DWORD(state))) {
                    m_device->GetRenderState(D3DRENDERSTATETYPE(state), &current);
                    Saved::Add(m_saved.renderStates, DWORD(state), current);
                }
            }
        // Shader saving and sampler saving each have their own flag.
        if (!(m_flags & D3DXFX_DONOTSAVESHADERSTATE)) {
            m_saved.shaders = true;
            m_device->GetVertexShader(m_saved.vertex.Put());
            m_device->GetPixelShader(m_saved.pixel.Put());
        }
        if (!(m_flags & D3DXFX_DONOTSAVESAMPLERSTATE)) {
            // Sampler states are saved for every sampler parameter of the effect, whether or not
            // this technique uses it.
            for (auto& p : m_effect.parameters) {
                if (p->samplerRegister < 0)
                    continue;
                DWORD stage = DWORD(p->samplerRegister);
                for (auto [state, value] : p->samplerStates) {
                    const auto key = std::make_pair(stage, DWORD(state));
                    DWORD current = 0;
                    if (!Saved::Has(m_saved.samplerStates, key)) {
                        m_device->GetSamplerState(stage, D3DSAMPLERSTATETYPE(state), &current);
                        Saved::Add(m_saved.samplerStates, key, current);
                    }
                }
            }
        }
    }

    void RestoreState()
    {
        if (!m_saved.active)
            return;
        // The lists are sorted by state number, so states come back in that order, not in the
        // order passes set them.
        for (auto [state, value] : m_saved.renderStates)
            m_device->SetRenderState(D3DRENDERSTATETYPE(state), value);
        for (auto [key, value] : m_saved.samplerStates)
            m_device->SetSamplerState(key.first, D3DSAMPLERSTATETYPE(key.second), value);
        if (m_saved.shaders) {
            m_device->SetVertexShader(m_saved.vertex.Get());
            m_device->SetPixelShader(m_saved.pixel.Get());
        }
        // Clearing makes a second restore, from End and then the destructor, do nothing.
        m_saved.Clear();
    }

    // What a Begin found, in lists sorted by state that keep their storage from one frame to the next.
    struct Saved {
        template <class Key>
        using List = std::vector<std::pair<Key, DWORD>>;

        bool active = false;
        bool shaders = false;
        List<DWORD> renderStates;
        List<std::pair<DWORD, DWORD>> samplerStates;
        TComRef<IDirect3DVertexShader9> vertex;
        TComRef<IDirect3DPixelShader9> pixel;

        template <class Key>
        static bool Has(const List<Key>& list, const Key& key)
        {
            // Pairs compare by key first, and a probe value of 0 sorts at or before any entry with
            // that key, so lower_bound lands on it when present.
            const auto at = std::lower_bound(list.begin(), list.end(), std::make_pair(key, DWORD(0)));
            return at != list.end() && at->first == key;
        }
        template <class Key>
        static void Add(List<Key>& list, const Key& key, DWORD value)
        {
            // Inserting at the lower bound keeps the list sorted, which Has depends on.
            list.insert(std::lower_bound(list.begin(), list.end(), std::make_pair(key, DWORD(0))), {key, value});
        }
        void Clear()
        {
            active = false;
            shaders = false;
            renderStates.clear();
            samplerStates.clear();
            vertex.Reset();
            pixel.Reset();
        }
    };

    // Declared first so that it is released last, after everything the device made for the effect.
    TComRef<IDirect3DDevice9> m_device;
    CompiledEffect m_effect;
    std::vector<TComRef<IDirect3DBaseTexture9>> m_textures;  // per parameter; null for non-textures
    // The floats of the value being set, kept so that setting values every frame allocates nothing.
    std::vector<float> m_values;
    // Device shaders per pass, filled by CreateShaders.
    std::map<const EffectPass*, Shaders> m_shaders;
    EffectTechnique* m_technique = nullptr;
    // Non-null only between BeginPass and EndPass; CommitChanges requires it.
    EffectPass* m_pass = nullptr;
    bool m_inBegin = false;
    // Begin's flags, read by SaveState.
    DWORD m_flags = 0;
    Saved m_saved;
};

HRESULT CreateEffect(IDirect3DDevice9* device, const std::string& text, const std::string& name,
                     const D3DXMACRO* defines, ID3DXInclude* include, LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect,
                     LPD3DXBUFFER* errors)
{
    // Both outputs are cleared first, so a failure never leaves old pointers in them.
    if (errors != nullptr)
        *errors = nullptr;
    if (effect != nullptr)
        *effect = nullptr;
    // A non-null effect pool fails the call.
    if (device == nullptr || effect == nullptr || pool != nullptr)
        return D3DERR_INVALIDCALL;
    EffectSource source;
    source.text = text;
    source.name = name;
    source.include = include;
    // Defines end at the first entry with a null name; a null Definition becomes an empty string.
    for (const D3DXMACRO* d = defines; d != nullptr && d->Name != nullptr; ++d)
        source.defines.emplace_back(d->Name, d->Definition != nullptr ? d->Definition : "");
    CompiledEffect compiled;
    std::string messages;
    if (!CompileEffect(source, compiled, messages)) {
        if (errors != nullptr)
            *errors = MakeTextBuffer(messages);
        return E_FAIL;
    }
    // When the device refuses a shader below, the effect is released with created as the function
    // returns, and nothing is handed out.
    auto created = TComRef<Effect>::Adopt(new (std::nothrow) Effect(device, std::move(compiled)));
    if (!created)
        return E_OUTOFMEMORY;
    HRESULT hr = created->CreateShaders();
    if (FAILED(hr)) {
        // The message names the source label in the same form as compiler errors.
        if (errors != nullptr)
            *errors = MakeTextBuffer(name + ": error X3000: the device refused a shader of the effect\n");
        return hr;
    }
    *effect = created.Detach();
    return S_OK;
}

// Keeps what follows the last slash of either kind: "shaders/water.fx" gives "water.fx".
std::string FileLabel(const char* path)
{
    std::string name(path);
    size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

}  // namespace Platform::D3DX

using namespace Platform::D3DX;

HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                         LPD3DXBUFFER* ppCompilationErrors)
{
    if (pSrcData == nullptr)
        return D3DERR_INVALIDCALL;
    // Exactly SrcDataLen bytes; the text need not end in a zero.
    std::string text(static_cast<const char*>(pSrcData), SrcDataLen);
    return CreateEffect(pDevice, text, "memory", pDefines, pInclude, pPool, ppEffect, ppCompilationErrors);
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                                  LPD3DXBUFFER* ppCompilationErrors)
{
    if (pSrcFile == nullptr)
        return D3DERR_INVALIDCALL;
    FILE* file = Platform::OpenFile(pSrcFile, "rb");
    // A file that cannot be opened gives D3DXERR_INVALIDDATA.
    if (file == nullptr)
        return D3DXERR_INVALIDDATA;
    std::string text;
    char chunk[65536];
    size_t got;
    // Reads in 64 KiB chunks until fread gives 0, so a read error also just ends the text.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return CreateEffect(pDevice, text, FileLabel(pSrcFile), pDefines, pInclude, pPool, ppEffect, ppCompilationErrors);
}

HRESULT D3DXCreateEffectFromResourceA(IDirect3DDevice9* pDevice, HMODULE hSrcModule, LPCSTR pSrcResource,
                                      const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTPOOL pPool,
                                      LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors)
{
    if (pSrcResource == nullptr)
        return D3DERR_INVALIDCALL;
    // Resources are looked up as RT_RCDATA only.
    HRSRC found = FindResourceA(hSrcModule, pSrcResource, RT_RCDATA);
    HGLOBAL loaded = found != nullptr ? LoadResource(hSrcModule, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return D3DXERR_INVALIDDATA;
    // The resource size bounds the text; no terminating zero is needed.
    std::string text(static_cast<const char*>(data), SizeofResource(hSrcModule, found));
    // An integer resource id has no name to show, so messages say memory.
    std::string label = IS_INTRESOURCE(pSrcResource) ? "memory" : FileLabel(pSrcResource);
    return CreateEffect(pDevice, text, label, pDefines, pInclude, pPool, ppEffect, ppCompilationErrors);
}
