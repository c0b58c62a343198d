/*
 * Builds GlVertexLayout values, an element list plus summary flags, from either a terminated
 * D3DVERTEXELEMENT9 array or an FVF code. It also answers per-type size and attribute-format
 * queries from one table. LayoutFromFvf lays the FVF parts into stream 0 at running offsets in a
 * fixed order. LayoutFromElements copies the declaration's entries. Both then pass through
 * FinishLayout, which derives the flags from the element usages. A type that is not in the table
 * counts as four bytes of four components that OpenGL cannot read.
 */
#include "Platform/OpenGL/GlVertexLayout.h"

#include <algorithm>

namespace Platform::GL {

namespace {

// What the renderer knows of each element type; a type OpenGL cannot read has no format (size 0).
struct SDeclType {
    uint8_t type;
    UINT bytes;
    uint8_t components;
    // A format size of 0 marks a type glVertexAttribPointer cannot take; DeclTypeFormat tests only
    // this.
    AttributeFormat format;
};

constexpr SDeclType kDeclTypes[] = {
    {D3DDECLTYPE_FLOAT1, 4, 1, {1, GL_FLOAT, GL_FALSE}},
    {D3DDECLTYPE_FLOAT2, 8, 2, {2, GL_FLOAT, GL_FALSE}},
    {D3DDECLTYPE_FLOAT3, 12, 3, {3, GL_FLOAT, GL_FALSE}},
    {D3DDECLTYPE_FLOAT4, 16, 4, {4, GL_FLOAT, GL_FALSE}},
    {D3DDECLTYPE_D3DCOLOR, 4, 4, {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE}},
    {D3DDECLTYPE_UBYTE4, 4, 4, {4, GL_UNSIGNED_BYTE, GL_FALSE}},
    {D3DDECLTYPE_SHORT2, 4, 2, {2, GL_SHORT, GL_FALSE}},
    {D3DDECLTYPE_SHORT4, 8, 4, {4, GL_SHORT, GL_FALSE}},
    {D3DDECLTYPE_UBYTE4N, 4, 4, {4, GL_UNSIGNED_BYTE, GL_TRUE}},
    {D3DDECLTYPE_SHORT2N, 4, 2, {2, GL_SHORT, GL_TRUE}},
    {D3DDECLTYPE_SHORT4N, 8, 4, {4, GL_SHORT, GL_TRUE}},
    {D3DDECLTYPE_USHORT2N, 4, 2, {2, GL_UNSIGNED_SHORT, GL_TRUE}},
    {D3DDECLTYPE_USHORT4N, 8, 4, {4, GL_UNSIGNED_SHORT, GL_TRUE}},
    {D3DDECLTYPE_UDEC3, 4, 4, {0, 0, GL_FALSE}},
    {D3DDECLTYPE_DEC3N, 4, 4, {0, 0, GL_FALSE}},
    {D3DDECLTYPE_FLOAT16_2, 4, 2, {2, GL_HALF_FLOAT, GL_FALSE}},
    {D3DDECLTYPE_FLOAT16_4, 8, 4, {4, GL_HALF_FLOAT, GL_FALSE}},
};

// An unknown type counts as four bytes of four components that OpenGL cannot read.
constexpr SDeclType kUnknownDeclType = {D3DDECLTYPE_UNUSED, 4, 4, {0, 0, GL_FALSE}};

// Linear search over kDeclTypes; an unlisted code, including D3DDECLTYPE_UNUSED itself, resolves
// to kUnknownDeclType.
const SDeclType& DeclType(uint8_t type)
{
    const auto* found =
        std::find_if(std::begin(kDeclTypes), std::end(kDeclTypes), [&](const SDeclType& e) { return e.type == type; });
    return found != std::end(kDeclTypes) ? *found : kUnknownDeclType;
}

void FinishLayout(GlVertexLayout& layout)
{
    // Flags are only ever set, never cleared, and counts are overwritten, so when two elements
    // share a usage and index, the later one's counts win.
    for (const GlVertexElement& e : layout.elements) {
        // POSITIONT at any usage index marks the layout pretransformed, unlike the other checks,
        // which look at index 0 or 1.
        if (e.usage == D3DDECLUSAGE_POSITIONT)
            layout.pretransformed = true;
        if (e.usage == D3DDECLUSAGE_NORMAL && e.usageIndex == 0)
            layout.hasNormal = true;
        if (e.usage == D3DDECLUSAGE_COLOR && e.usageIndex == 0)
            layout.hasColor0 = true;
        if (e.usage == D3DDECLUSAGE_COLOR && e.usageIndex == 1)
            layout.hasColor1 = true;
        if (e.usage == D3DDECLUSAGE_PSIZE && e.usageIndex == 0)
            layout.hasPointSize = true;
        if (e.usage == D3DDECLUSAGE_BLENDWEIGHT && e.usageIndex == 0)
            layout.blendWeights = DeclType(e.type).components;
        // The index bound keeps texSizes' eight slots in range; sets 8 and above are left out of
        // the summary.
        if (e.usage == D3DDECLUSAGE_TEXCOORD && e.usageIndex < 8)
            layout.texSizes[e.usageIndex] = DeclType(e.type).components;
    }
}

}  // namespace

UINT DeclTypeSize(uint8_t type)
{
    return DeclType(type).bytes;
}

bool DeclTypeFormat(uint8_t type, AttributeFormat& format)
{
    const SDeclType& entry = DeclType(type);
    // On false, the caller's format is left as it was.
    if (entry.format.size == 0)
        return false;
    format = entry.format;
    return true;
}

GlVertexLayout LayoutFromFvf(DWORD fvf)
{
    GlVertexLayout layout;
    // Every FVF element sits in stream 0, packed one after another from offset 0 in the order
    // below, which is the order FVF vertices are stored in.
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        layout.elements.push_back({0, offset, type, usage, index});
        offset = uint16_t(offset + bytes);
    };
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    int betas = 0;
    switch (position) {
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        break;
    case D3DFVF_XYZRHW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
        break;
    case D3DFVF_XYZW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
        break;
    case D3DFVF_XYZB1:
        betas = 1;
        break;
    case D3DFVF_XYZB2:
        betas = 2;
        break;
    case D3DFVF_XYZB3:
        betas = 3;
        break;
    case D3DFVF_XYZB4:
        betas = 4;
        break;
    case D3DFVF_XYZB5:
        betas = 5;
        break;
    default:
        // A code with no position part, or one outside the listed forms, returns with no elements
        // and skips FinishLayout, so every flag stays at its default.
        return layout;
    }
    if (betas > 0) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        // Either last-beta flag means the final beta holds packed blend indices rather than a
        // weight. For example, D3DFVF_XYZB3 with D3DFVF_LASTBETA_UBYTE4 puts the position at 0,
        // FLOAT2 weights at 12 and UBYTE4 indices at 20.
        bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        int weights = lastIsIndices ? betas - 1 : betas;
        if (weights > 0)
            add(uint8_t(D3DDECLTYPE_FLOAT1 + std::min(weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0,
                uint16_t(weights * 4));
        if (lastIsIndices)
            add((fvf & D3DFVF_LASTBETA_D3DCOLOR) ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES,
                0, 4);
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    // Texture-coordinate sets past eight are ignored.
    int texCount = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (int i = 0; i < std::min(texCount, 8); ++i) {
        // Each set's size code sits in two bits starting at bit 16, so set 1 reads bits 18 and 19.
        // A code other than the 1-, 3- and 4-component forms gives two components.
        int sizeCode = int((fvf >> (16 + i * 2)) & 3);
        int components = sizeCode == D3DFVF_TEXTUREFORMAT1   ? 1
                         : sizeCode == D3DFVF_TEXTUREFORMAT3 ? 3
                         : sizeCode == D3DFVF_TEXTUREFORMAT4 ? 4
                                                             : 2;
        add(uint8_t(D3DDECLTYPE_FLOAT1 + components - 1), D3DDECLUSAGE_TEXCOORD, uint8_t(i), uint16_t(components * 4));
    }
    FinishLayout(layout);
    return layout;
}

GlVertexLayout LayoutFromElements(const D3DVERTEXELEMENT9* elements)
{
    GlVertexLayout layout;
    // Walks until an element whose Stream is 0xFF, the D3DDECL_END terminator. A null array yields
    // an empty layout that still goes through FinishLayout.
    for (const D3DVERTEXELEMENT9* e = elements; e != nullptr && e->Stream != 0xFF; ++e) {
        // Unused entries are dropped, so they count neither as attributes nor toward the flags.
        if (e->Type == D3DDECLTYPE_UNUSED)
            continue;
        layout.elements.push_back({uint8_t(e->Stream), e->Offset, e->Type, e->Usage, e->UsageIndex});
    }
    FinishLayout(layout);
    return layout;
}

}  // namespace Platform::GL
