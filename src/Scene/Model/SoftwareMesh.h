// A CPU copy of the positions and normals of one mesh in one morph frame. A geometry object with several
// mesh frames keeps one per mesh and frame, shared by reference count with its copies, and its meshes blend
// two of them into their vertex buffers while a mesh-frame clip plays.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/RefCounter.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Model/MeshDescription.h"

// The first 24 bytes of a vertex: its position and, in the usual layouts, its normal.
struct SoftwareVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
};
static_assert(sizeof(SoftwareVertex) == 24, "a software vertex is the position and normal of a mesh vertex");

class SoftwareMesh : public RefCounter {
public:
    // One record per vertex of the description, read from the vertex as a mesh keeps it: skinned vertices
    // lose their blend data first, and a vertex shorter than 24 bytes gives a zero normal. Vertices that the
    // description's bytes do not hold whole are left out.
    explicit SoftwareMesh(const MeshDescription& description);

    const SoftwareVertex* GetVertices() const { return m_vertices.data(); }
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_vertices.size()); }

private:
    std::vector<SoftwareVertex> m_vertices;
};
