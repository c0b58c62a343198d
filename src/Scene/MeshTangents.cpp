// The tangent and skin streams of a mesh.
#include <cstring>

#include "Scene/Mesh.h"

// The tangent-space generator is not part of this build yet: a mesh that needs tangents gives up once and
// draws its bump passes with stream 1 empty.
void Mesh::PrepareTangents()
{
    m_tangentsGivenUp = true;
}

// Bone palettes are not resolved yet: no bone matrices, and the skin stream stays unset.
UINT Mesh::SetBoneMatrices(IDirect3DDevice9*, UINT stream)
{
    return stream;
}

void Mesh::CreateIndexBuffer16(const std::vector<uint32_t>& indices)
{
    // A holder of its own: shared copies that keep the old buffers keep the old numbering with them.
    m_indexData = std::make_shared<std::vector<uint16_t>>(indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        (*m_indexData)[i] = static_cast<uint16_t>(indices[i]);
    if (indices.empty()) {
        m_indexBuffer.reset();
        return;
    }
    const UINT bytes = UINT(indices.size() * sizeof(uint16_t));
    m_indexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(bytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                     D3DPOOL_DEFAULT, false, BufferName().c_str());
    std::memcpy(m_indexBuffer->GetData(true), m_indexData->data(), bytes);
}
