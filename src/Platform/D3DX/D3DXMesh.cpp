#include "Platform/D3DX/D3DXMesh.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace {

using Triangle = std::array<uint32_t, 3>;

// The indices widened to 32 bits, or false when one of them names no vertex.
bool ReadIndices(LPCVOID indices, UINT faceCount, UINT vertexCount, BOOL is32Bit, std::vector<uint32_t>& out)
{
    const size_t count = size_t{faceCount} * 3;
    out.resize(count);
    if (is32Bit)
        std::copy_n(static_cast<const uint32_t*>(indices), count, out.begin());
    else
        std::copy_n(static_cast<const uint16_t*>(indices), count, out.begin());
    return std::all_of(out.begin(), out.end(), [vertexCount](uint32_t index) { return index < vertexCount; });
}

// A triangle rotated so that its smallest index comes first: the same face with the same winding, whichever
// corner the optimiser put first.
Triangle Canonical(const uint32_t* corners)
{
    const int first = static_cast<int>(std::min_element(corners, corners + 3) - corners);
    return {corners[first], corners[(first + 1) % 3], corners[(first + 2) % 3]};
}

}  // namespace

HRESULT D3DXOptimizeFaces(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices, DWORD* pFaceRemap)
{
    std::vector<uint32_t> indices;
    if (!pbIndices || !pFaceRemap || !ReadIndices(pbIndices, cFaces, cVertices, b32BitIndices, indices))
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> optimised(indices.size());
    meshopt_optimizeVertexCache(optimised.data(), indices.data(), indices.size(), cVertices);

    // The optimiser hands back indices, not face numbers: find each new triangle among the old faces. Equal
    // faces are interchangeable, so each takes the lowest unused number.
    std::map<Triangle, std::vector<DWORD>> facesByTriangle;
    for (UINT face = cFaces; face-- > 0;)
        facesByTriangle[Canonical(&indices[size_t{face} * 3])].push_back(face);
    std::vector<DWORD> remap(cFaces);
    for (UINT face = 0; face < cFaces; ++face) {
        auto found = facesByTriangle.find(Canonical(&optimised[size_t{face} * 3]));
        if (found == facesByTriangle.end() || found->second.empty())
            return E_FAIL;
        remap[face] = found->second.back();
        found->second.pop_back();
    }
    std::copy(remap.begin(), remap.end(), pFaceRemap);
    return D3D_OK;
}

HRESULT D3DXOptimizeVertices(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices, DWORD* pVertexRemap)
{
    std::vector<uint32_t> indices;
    if (!pbIndices || !pVertexRemap || !ReadIndices(pbIndices, cFaces, cVertices, b32BitIndices, indices))
        return D3DERR_INVALIDCALL;
    std::vector<uint32_t> remap(cVertices);
    DWORD next =
        static_cast<DWORD>(meshopt_optimizeVertexFetchRemap(remap.data(), indices.data(), indices.size(), cVertices));
    // Vertices no face uses are left unassigned by the optimiser; they keep their order after the used ones.
    for (uint32_t& entry : remap)
        if (entry == ~0u)
            entry = next++;
    std::copy(remap.begin(), remap.end(), pVertexRemap);
    return D3D_OK;
}
