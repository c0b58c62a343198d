/*
 * Holds one effect constant's value for an owner, with its type fixed by the first successful
 * scalar, vector, matrix or texture set. Later sets of a different type are dropped. The array
 * setters instead replace the type outright, storing the caller's float pointer and a count
 * clamped to the array capacity. Dump writes the current value to g_Log in a form chosen by the
 * type.
 */
#include "Effects/EffectVariable.h"

#include <string>

#include "Utils/Log.h"

EffectVariable::EffectVariable(const char* name, const char* ownerName) : m_name(name), m_ownerName(ownerName)
{
    // m_matrix holds the identity until a SetMatrix call is accepted.
    D3DXMatrixIdentity(&m_matrix);
}

// While the type is TVUndefined, the first call claims it; after that, a call for another type
// returns false. Example: SetDWORD(3) then SetVector(v) leaves the type TVDWORD and drops the
// vector without logging.
bool EffectVariable::Accepts(EffectVariableType type)
{
    if (m_type == TVUndefined)
        m_type = type;
    return m_type == type;
}

void EffectVariable::SetDWORD(DWORD value)
{
    if (Accepts(TVDWORD))
        m_dword = value;
}

void EffectVariable::SetVector(const D3DXVECTOR4& vector)
{
    if (Accepts(TVVector))
        m_vector = vector;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& matrix)
{
    if (Accepts(TVMatrix))
        m_matrix = matrix;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (Accepts(TVTexture))
        m_texture = texture;
}

// These operators go through the setters, so the same type lock applies; they return *this even
// when the value was dropped.
EffectVariable& EffectVariable::operator=(DWORD value)
{
    SetDWORD(value);
    return *this;
}

EffectVariable& EffectVariable::operator=(const D3DXVECTOR4& vector)
{
    SetVector(vector);
    return *this;
}

EffectVariable& EffectVariable::operator=(const D3DXMATRIX& matrix)
{
    SetMatrix(matrix);
    return *this;
}

EffectVariable& EffectVariable::operator=(IDirect3DBaseTexture9* texture)
{
    SetTexture(texture);
    return *this;
}

// Example: with a capacity of 8, a count of 10 logs "(10 > 8)" with the owner and variable names,
// then returns 8.
DWORD EffectVariable::ClampToCapacity(DWORD count, const char* kind) const
{
    if (count <= m_arrayCapacity)
        return count;
    LogPrintf(&g_Log, "Error: constant %s array too big (%u > %u) [%s: %s]\n", kind, count, m_arrayCapacity,
              m_ownerName.c_str(), m_name.c_str());
    return m_arrayCapacity;
}

// Bypasses Accepts and overwrites m_type, so a variable of any type can become an array. Only the
// caller's pointer is kept, with 16 floats per matrix; Dump reads through it, so it must stay
// valid.
void EffectVariable::SetMatrixArray(const float* matrices, DWORD count)
{
    m_matrixCount = ClampToCapacity(count, "float4x4 matrix");
    m_matrixArray = matrices;
    m_type = TVMatrixArray;
}

void EffectVariable::SetVectorArray(const float* vectors, DWORD count)
{
    m_vectorCount = ClampToCapacity(count, "float4 vector");
    m_vectorArray = vectors;
    m_type = TVVectorArray;
}

// Four rows of four floats: the first after `firstPrefix`, the others after `indent`, the last closed by ')'.
void EffectVariable::DumpMatrix(const float* rows, const char* firstPrefix, const char* indent) const
{
    for (int row = 0; row < 4; ++row) {
        const float* r = rows + row * 4;
        const std::string prefix = row == 0 ? firstPrefix : indent;
        // The last row ends in ')' with no newline, so Dump leaves line breaks between variables
        // to its caller.
        const char* end = row == 3 ? ")" : "\n";
        LogPrintf(&g_Log, "%s%f, %f, %f, %f%s", prefix.c_str(), double(r[0]), double(r[1]), double(r[2]), double(r[3]),
                  end);
    }
}

void EffectVariable::Dump() const
{
    switch (m_type) {
    case TVUndefined:
        LogPrintf(&g_Log, "TVUndefined:?;");
        return;
    case TVDWORD:
        LogPrintf(&g_Log, "TVDWORD:%i", static_cast<int32_t>(m_dword));
        return;
    case TVVector:
        LogPrintf(&g_Log, "TVVector:(%f, %f, %f, %f)", double(m_vector.x), double(m_vector.y), double(m_vector.z),
                  double(m_vector.w));
        return;
    case TVMatrix:
        DumpMatrix(m_matrix, "TVMatrix:(", "          ");
        return;
    case TVTexture:
        LogPrintf(&g_Log, "TVTexture:(-----)");
        return;
    case TVMatrixArray:
        for (DWORD i = 0; i < m_matrixCount; ++i) {
            const std::string prefix = "TVMatrixArray[" + std::to_string(i) + "]:(";
            // "TVMatrixArray[0]:(" is 18 characters, matching the 18-space indent, so rows line up
            // for indexes 0 to 9; "TVMatrix:(" likewise matches its 10-space indent.
            DumpMatrix(m_matrixArray + i * 16, prefix.c_str(), "                  ");
        }
        return;
    case TVVectorArray:
        for (DWORD i = 0; i < m_vectorCount; ++i) {
            const float* v = m_vectorArray + i * 4;
            LogPrintf(&g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), double(v[0]), double(v[1]),
                      double(v[2]), double(v[3]));
        }
        return;
    }
    // Reached only for an m_type outside the handled cases.
    LogErrorHere();
}
