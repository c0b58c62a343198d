#include "Scene/Model/SoftwareMesh.h"

#include <algorithm>
#include <cstring>

namespace {

// Position types that carry blend data after the position, and the last-beta flag; a mesh splits those 16
// bytes off, so what follows them is what it keeps behind the position.
constexpr DWORD kBlendFormatBits = 0x100C;
constexpr uint32_t kPositionSize = 12;
constexpr uint32_t kBlendDataSize = 16;

}  // namespace

SoftwareMesh::SoftwareMesh(const MeshDescription& description)
{
    const DWORD fvf = description.vertexFormat;
    const uint32_t stride = D3DXGetFVFVertexSize(fvf);
    const uint32_t restOffset = kPositionSize + ((fvf & kBlendFormatBits) ? kBlendDataSize : 0);
    if (stride < restOffset || description.vertexCount <= 0)
        return;
    const size_t held = description.vertices.size() / stride;
    const size_t count = std::min(held, static_cast<size_t>(description.vertexCount));
    const uint8_t* bytes = description.vertices.data();
    const size_t normalBytes = std::min<size_t>(sizeof(D3DXVECTOR3), stride - restOffset);
    m_vertices.assign(count, SoftwareVertex{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)});
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* vertex = bytes + i * stride;
        std::memcpy(&m_vertices[i].position, vertex, kPositionSize);
        std::memcpy(&m_vertices[i].normal, vertex + restOffset, normalBytes);
    }
}
