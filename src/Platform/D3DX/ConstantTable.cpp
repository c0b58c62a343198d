/*
 * Builds the ID3DXConstantTable handed back with a compiled shader. MakeConstantTable pairs each
 * non-static global of the source with the compiled global that carries its register, keeps the
 * numeric ones and the samplers, and hands them to ConstantTable. Each entry holds its value in an
 * EffectParameter, so the setters use the effect code's WriteParameterFloats to lay values into
 * registers, then send that entry's registers to the device. Every setter ends as a float array:
 * booleans become 1 or 0, integers are converted, and vectors and matrices are flattened by their
 * shape. A handle is the address of an entry or else a name.
 */
#include "Platform/D3DX/ConstantTable.h"

#include "Platform/D3DX/EffectCompiler.h"
#include "Platform/Win32/ResultCodes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace Platform::D3DX {

namespace {

// One entry of the table; desc.Name points into value.name, so an entry must not move once the
// table holds it.
struct Constant {
    EffectParameter value;  // registers and shape, as an effect keeps a parameter
    D3DXCONSTANT_DESC desc{};
};

class ConstantTable final : public CUnknownImpl<ID3DXConstantTable, IID_ID3DXConstantTable> {
public:
    ConstantTable(DWORD version, std::vector<std::unique_ptr<Constant>> constants)
        : m_version(version), m_constants(std::move(constants))
    {
        // Points each description's name at the string its entry owns; the entries live behind
        // unique_ptr, so their strings stay put however the vector changes.
        for (auto& c : m_constants)
            c->desc.Name = c->value.name.c_str();
    }

    // The table has no bytes of its own to hand out.
    LPVOID GetBufferPointer() override { return nullptr; }
    DWORD GetBufferSize() override { return 0; }
    // Version is the token given to MakeConstantTable; the count is the number of kept constants.
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override
    {
        if (desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = D3DXCONSTANTTABLE_DESC{"Quillmere HLSL", m_version, UINT(m_constants.size())};
        return D3D_OK;
    }
    HRESULT GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, UINT* count) override
    {
        Constant* c = Find(handle);
        if (c == nullptr)
            return D3DERR_INVALIDCALL;
        // The description is written only when the caller gave no count or room for at least one;
        // count always comes back as 1, since each constant has one description.
        if (desc != nullptr && (count == nullptr || *count >= 1))
            *desc = c->desc;
        if (count != nullptr)
            *count = 1;
        return D3D_OK;
    }
    UINT GetSamplerIndex(D3DXHANDLE handle) override
    {
        Constant* c = Find(handle);
        // Only sampler entries have a sampler index; anything else gives UINT(-1).
        return c != nullptr && c->desc.RegisterSet == D3DXRS_SAMPLER ? c->desc.RegisterIndex : UINT(-1);
    }
    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override
    {
        // Only top-level constants are indexed; any parent handle gives null, as
        // GetConstantElement always does.
        return parent == nullptr && index < m_constants.size() ? Handle(m_constants[index].get()) : nullptr;
    }
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        return parent == nullptr && name != nullptr ? Handle(Find(name)) : nullptr;
    }
    D3DXHANDLE GetConstantElement(D3DXHANDLE, UINT) override { return nullptr; }

    HRESULT SetDefaults(IDirect3DDevice9* device) override
    {
        if (device == nullptr)
            return D3DERR_INVALIDCALL;
        // Sends each numeric constant's current registers; samplers have no float registers to
        // send.
        for (auto& c : m_constants)
            if (IsNumeric(c->value))
                Send(device, *c);
        return D3D_OK;
    }
    HRESULT SetValue(IDirect3DDevice9* device, D3DXHANDLE handle, LPCVOID data, UINT bytes) override
    {
        Constant* c = Numeric(device, handle);
        if (c == nullptr || data == nullptr)
            return D3DERR_INVALIDCALL;
        // Whole floats only, so 10 bytes set two values; for non-float constants the bytes are
        // read as INTs and converted.
        std::vector<float> values(bytes / sizeof(float));
        if (c->value.type == D3DXPT_FLOAT) {
            std::memcpy(values.data(), data, values.size() * sizeof(float));
        } else {
            std::vector<INT> integers(values.size());
            std::memcpy(integers.data(), data, integers.size() * sizeof(INT));
            std::copy(integers.begin(), integers.end(), values.begin());
        }
        return Write(device, *c, values);
    }
    HRESULT SetBool(IDirect3DDevice9* device, D3DXHANDLE handle, BOOL b) override
    {
        return SetBoolArray(device, handle, &b, 1);
    }
    HRESULT SetBoolArray(IDirect3DDevice9* device, D3DXHANDLE handle, const BOOL* values, UINT count) override
    {
        if (values == nullptr)
            return D3DERR_INVALIDCALL;
        // Booleans become 1.0 or 0.0 and then take the float path.
        std::vector<float> floats(count);
        std::transform(values, values + count, floats.begin(), [](BOOL b) { return b ? 1.0f : 0.0f; });
        return SetFloatArray(device, handle, floats.data(), count);
    }
    HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE handle, INT n) override
    {
        return SetIntArray(device, handle, &n, 1);
    }
    HRESULT SetIntArray(IDirect3DDevice9* device, D3DXHANDLE handle, const INT* values, UINT count) override
    {
        if (values == nullptr)
            return D3DERR_INVALIDCALL;
        // The range constructor converts each INT to float: 3 becomes 3.0.
        std::vector<float> floats(values, values + count);
        return SetFloatArray(device, handle, floats.data(), count);
    }
    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE handle, FLOAT f) override
    {
        return SetFloatArray(device, handle, &f, 1);
    }
    HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE handle, const FLOAT* values, UINT count) override
    {
        Constant* c = Numeric(device, handle);
        if (c == nullptr || values == nullptr)
            return D3DERR_INVALIDCALL;
        return Write(device, *c, std::vector<float>(values, values + count));
    }
    HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXVECTOR4* vector) override
    {
        return SetVectorArray(device, handle, vector, 1);
    }
    HRESULT SetVectorArray(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXVECTOR4* vectors, UINT count) override
    {
        Constant* c = Numeric(device, handle);
        // Only vectors and arrays of them, which have one row.
        if (c == nullptr || vectors == nullptr || c->value.rows != 1)
            return D3DERR_INVALIDCALL;
        // Each element takes as many components of its vector as it has.
        std::vector<float> values;
        // A float3 takes x, y and z of each D3DXVECTOR4, so two vectors give six floats.
        for (UINT i = 0; i < count; ++i)
            values.insert(values.end(), &vectors[i].x, &vectors[i].x + c->value.columns);
        return Write(device, *c, values);
    }
    HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXMATRIX* matrix) override
    {
        return SetMatrices(device, handle, matrix, 1, false);
    }
    HRESULT SetMatrixArray(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXMATRIX* matrices, UINT count) override
    {
        return SetMatrices(device, handle, matrices, count, false);
    }
    HRESULT SetMatrixTranspose(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXMATRIX* matrix) override
    {
        return SetMatrices(device, handle, matrix, 1, true);
    }

private:
    ~ConstantTable() = default;

    // An entry's address is its handle.
    static D3DXHANDLE Handle(const Constant* c) { return reinterpret_cast<D3DXHANDLE>(c); }

    Constant* Find(D3DXHANDLE handle)
    {
        if (handle == nullptr)
            return nullptr;
        // Addresses are tried first; a handle that matches no address is then read as a
        // zero-terminated name and compared exactly.
        for (auto& c : m_constants)
            if (Handle(c.get()) == handle)
                return c.get();
        for (auto& c : m_constants)
            if (c->value.name == handle)
                return c.get();
        return nullptr;
    }
    Constant* Numeric(IDirect3DDevice9* device, D3DXHANDLE handle)
    {
        // A null device or a sampler entry gives null, which callers turn into D3DERR_INVALIDCALL.
        Constant* c = device != nullptr ? Find(handle) : nullptr;
        return c != nullptr && IsNumeric(c->value) ? c : nullptr;
    }

    HRESULT SetMatrices(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DXMATRIX* matrices, UINT count,
                        bool transpose)
    {
        Constant* c = Numeric(device, handle);
        if (c == nullptr || matrices == nullptr)
            return D3DERR_INVALIDCALL;
        // Row by row, each element taking the rows and columns it has.
        std::vector<float> values;
        // With 3 rows and 4 columns each matrix gives 12 floats, m[0][0..3], then m[1][0..3], then
        // m[2][0..3]; transpose reads m[col][r] instead, so each stored row comes from a column of
        // the given matrix.
        for (UINT i = 0; i < count; ++i)
            for (UINT r = 0; r < c->value.rows; ++r)
                for (UINT col = 0; col < c->value.columns; ++col)
                    values.push_back(transpose ? matrices[i].m[col][r] : matrices[i].m[r][col]);
        return Write(device, *c, values);
    }

    // The values go into the entry's register copy first, then the whole register range is sent,
    // so the device always gets complete float4 registers.
    HRESULT Write(IDirect3DDevice9* device, Constant& c, const std::vector<float>& values)
    {
        WriteParameterFloats(c.value, values.data(), values.size());
        return Send(device, c);
    }

    HRESULT Send(IDirect3DDevice9* device, const Constant& c) const
    {
        const float* data = c.value.registers.data();
        // Four floats per register: 12 floats give 3 registers starting at firstRegister.
        UINT first = UINT(c.value.firstRegister), count = UINT(c.value.registers.size() / 4);
        // A pixel shader version token has 0xFFFF in its upper 16 bits; any other token is sent as
        // vertex shader constants.
        bool pixel = (m_version >> 16) == 0xFFFF;
        return pixel ? device->SetPixelShaderConstantF(first, data, count)
                     : device->SetVertexShaderConstantF(first, data, count);
    }

    DWORD m_version;
    std::vector<std::unique_ptr<Constant>> m_constants;
};

D3DXCONSTANT_DESC NumericDesc(const EffectParameter& p)
{
    D3DXCONSTANT_DESC desc{};
    desc.RegisterSet = D3DXRS_FLOAT4;
    desc.RegisterIndex = UINT(p.firstRegister);
    desc.RegisterCount = UINT(p.registers.size() / 4);
    desc.Class = p.parameterClass;
    desc.Type = p.type;
    desc.Rows = p.rows;
    desc.Columns = p.columns;
    // Elements is at least 1 so a single value counts as one element; Bytes then multiplies
    // elements, rows, columns and 4, so a float4x4 array of 2 gives 128.
    desc.Elements = std::max(p.elements, 1u);
    desc.Bytes = desc.Elements * p.rows * p.columns * 4;
    return desc;
}

}  // namespace

ID3DXConstantTable* MakeConstantTable(DWORD version, const HlslTopLevel& source, const HlslTopLevel& compiled)
{
    // Where the compiled source put each global; integer and boolean ones under their register names.
    std::map<std::string, const HlslGlobal*> placed;
    for (const HlslGlobal& g : compiled.globals)
        if (!g.isStatic)
            placed[g.name.rfind("qmValue_", 0) == 0 ? g.name.substr(8) : g.name] = &g;
    std::vector<std::unique_ptr<Constant>> constants;
    for (const HlslGlobal& g : source.globals) {
        auto at = placed.find(g.name);
        // Skipped: static globals, globals the compiled text no longer has, and those given no
        // register (a negative number).
        if (g.isStatic || at == placed.end() || at->second->registerNumber < 0)
            continue;
        auto c = std::make_unique<Constant>();
        // When DescribeNumeric refuses a global, only sampler types are kept, each taking a single
        // register in the sampler set.
        if (DescribeNumeric(g, at->second->registerNumber, c->value)) {
            c->desc = NumericDesc(c->value);
        } else if (IsSamplerType(g.type)) {
            c->value.name = g.name;
            c->value.type = D3DXPT_SAMPLER;
            c->value.parameterClass = D3DXPC_OBJECT;
            c->desc.RegisterSet = D3DXRS_SAMPLER;
            c->desc.RegisterIndex = UINT(at->second->registerNumber);
            c->desc.RegisterCount = 1;
            c->desc.Class = D3DXPC_OBJECT;
            c->desc.Type = D3DXPT_SAMPLER;
            c->desc.Rows = c->desc.Columns = c->desc.Elements = 1;
            c->desc.Bytes = 4;
        } else {
            continue;
        }
        constants.push_back(std::move(c));
    }
    // If nothrow new fails, the constructor never runs, the collected constants are freed with the
    // vector, and the caller gets null.
    return new (std::nothrow) ConstantTable(version, std::move(constants));
}

}  // namespace Platform::D3DX
