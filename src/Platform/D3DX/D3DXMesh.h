// The D3DX mesh optimisers: a vertex-cache-friendly order of a triangle list's faces, and a vertex order
// that follows the order in which the faces fetch their vertices. Both read a triangle list of 16-bit
// indices, or of 32-bit indices when b32BitIndices is TRUE, and refuse a null pointer or an index that is
// not below cVertices with D3DERR_INVALIDCALL, writing nothing.
#pragma once

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// pFaceRemap (cFaces entries) receives, for each face of the new order, the number of the face it was.
HRESULT D3DXOptimizeFaces(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices, DWORD* pFaceRemap);

// pVertexRemap (cVertices entries) receives, for each vertex, its position in the new order: vertex i moves
// to pVertexRemap[i], and an index k becomes pVertexRemap[k]. Vertices in the order the faces first use
// them, then the unused ones in their old order; the entries are a permutation of 0 to cVertices - 1.
HRESULT D3DXOptimizeVertices(LPCVOID pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices, DWORD* pVertexRemap);
