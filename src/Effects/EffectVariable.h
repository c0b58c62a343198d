// One named, typed value of an effect. Passes hold no state values of their own: every state, texture,
// transform, shader choice and shader constant of a pass reads an EffectVariable at the moment the pass is
// applied, so materials, skinned meshes and the water change the look of an effect by setting variables.
//
// The first typed value fixes the variable's type, so that one name is never read as two kinds of value; a
// value of another kind is dropped silently. Only the array setters may change the type afterwards.
//
// Textures and arrays are borrowed: the variable only points at them, and whoever set them keeps them alive
// while a pass may read them. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"

enum EffectVariableType : uint32_t {
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

class EffectVariable {
public:
    EffectVariable(const char* name, const char* ownerName);

    // Copies every member, both names included; the copy shares the texture and the arrays.
    EffectVariable(const EffectVariable&) = default;
    EffectVariable& operator=(const EffectVariable&) = default;

    void SetOwnerName(const std::string& name) { m_ownerName = name; }
    const std::string& GetOwnerName() const { return m_ownerName; }
    std::string GetName() const { return m_name; }
    EffectVariableType GetType() const { return m_type; }

    // Each stores the value when the variable is still undefined or already of that kind.
    void SetDWORD(DWORD value);
    void SetVector(const D3DXVECTOR4& vector);
    void SetMatrix(const D3DXMATRIX& matrix);
    void SetTexture(IDirect3DBaseTexture9* texture);
    EffectVariable& operator=(DWORD value);
    EffectVariable& operator=(const D3DXVECTOR4& vector);
    EffectVariable& operator=(const D3DXMATRIX& matrix);
    EffectVariable& operator=(IDirect3DBaseTexture9* texture);

    DWORD GetDWORD() const { return m_dword; }
    // Addresses of the stored values, for handing them straight to the device.
    const D3DXVECTOR4* GetVector() const { return &m_vector; }
    const D3DXMATRIX* GetMatrix() const { return &m_matrix; }
    IDirect3DBaseTexture9* const* GetTexture() const { return &m_texture; }

    // Point the variable at `count` elements kept by the caller: 4x4 matrices of 16 floats, or float4
    // vectors. The type becomes the array kind whatever it was; a count above the capacity is logged and
    // cut to the capacity.
    void SetMatrixArray(const float* matrices, DWORD count);
    void SetVectorArray(const float* vectors, DWORD count);
    const float* GetMatrixArray() const { return m_matrixArray; }
    DWORD GetMatrixCount() const { return m_matrixCount; }
    const float* GetVectorArray() const { return m_vectorArray; }
    DWORD GetVectorCount() const { return m_vectorCount; }

    // The most elements an array may hold: set by the builder of a technique from the declared size of an
    // array constant (matrices for a matrix array, vectors for a vector array).
    void SetArrayCapacity(DWORD capacity) { m_arrayCapacity = capacity; }
    DWORD GetArrayCapacity() const { return m_arrayCapacity; }

    // Writes the value to the log.
    void Dump() const;

private:
    // True when a setter of `type` may store its value.
    bool Accepts(EffectVariableType type);
    DWORD ClampToCapacity(DWORD count, const char* kind) const;
    void DumpMatrix(const float* rows, const char* firstPrefix, const char* indent) const;

    DWORD m_dword = 0;
    D3DXVECTOR4 m_vector;
    D3DXMATRIX m_matrix;
    IDirect3DBaseTexture9* m_texture = nullptr;
    EffectVariableType m_type = TVUndefined;
    std::string m_name;
    std::string m_ownerName;
    const float* m_matrixArray = nullptr;
    DWORD m_matrixCount = 0;
    const float* m_vectorArray = nullptr;
    DWORD m_vectorCount = 0;
    DWORD m_arrayCapacity = 0;
};

// Techniques, the passes that read a variable and the code that sets it every frame share one object.
using EffectVariablePtr = std::shared_ptr<EffectVariable>;
