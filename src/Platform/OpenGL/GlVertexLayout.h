// Vertex layouts as the renderer feeds them to OpenGL: made from a vertex declaration or an FVF code, with
// how OpenGL reads each Direct3D element type.
#pragma once

#include "Platform/D3D9/D3D9Structs.h"
#include "Platform/D3D9/D3D9Types.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace Platform::GL {

// A vertex element reduced to what attribute set-up needs.
struct GlVertexElement {
    uint8_t stream;
    uint16_t offset;
    uint8_t type;   // D3DDECLTYPE
    uint8_t usage;  // D3DDECLUSAGE
    uint8_t usageIndex;
};

// A vertex layout (from a declaration or an FVF code) with what the fixed-function key needs of it.
struct GlVertexLayout {
    std::vector<GlVertexElement> elements;
    bool pretransformed = false;
    bool hasNormal = false;
    bool hasColor0 = false;
    bool hasColor1 = false;
    bool hasPointSize = false;
    uint8_t blendWeights = 0;
    uint8_t texSizes[8] = {};  // components of each texture coordinate set, 0 = absent
};

// The layout an FVF code describes; empty elements for an invalid code.
GlVertexLayout LayoutFromFvf(DWORD fvf);
GlVertexLayout LayoutFromElements(const D3DVERTEXELEMENT9* elements);
// Bytes of one element of a D3DDECLTYPE.
UINT DeclTypeSize(uint8_t type);

// How glVertexAttribPointer reads an element type (size GL_BGRA for D3DCOLOR's byte order).
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};
// False for a type OpenGL cannot read as it stands (the packed 10-bit types) or no type at all.
bool DeclTypeFormat(uint8_t type, AttributeFormat& format);

}  // namespace Platform::GL
