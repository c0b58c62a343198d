/*
 * Maps Direct3D 9 state values and primitive types to OpenGL enums by linear search in small
 * constant tables, substituting a fixed default when a value has no entry. Find does the search,
 * and Translate adds the fallback for the one-to-one tables. Blend factors carry two OpenGL forms
 * per entry, so BlendFactor calls Find directly. ColorToFloats splits a packed colour into four
 * normalized floats.
 */
#include "Platform/OpenGL/GlStateValues.h"

#include "Platform/D3D9/D3D9States.h"

#include <algorithm>
#include <iterator>

namespace Platform::GL {

namespace {

struct SValue {
    DWORD d3d;
    GLenum gl;
};

// The table's entry for a Direct3D value; null when it has none.
template <class Entry, size_t N>
const Entry* Find(const Entry (&table)[N], DWORD value)
{
    // Linear scan that returns the first entry whose d3d value matches; the largest table has
    // thirteen entries.
    const Entry* found =
        std::find_if(std::begin(table), std::end(table), [&](const Entry& e) { return e.d3d == value; });
    return found != std::end(table) ? found : nullptr;
}

template <size_t N>
GLenum Translate(const SValue (&table)[N], DWORD value, GLenum fallback)
{
    const SValue* found = Find(table, value);
    return found != nullptr ? found->gl : fallback;
}

struct SBlendFactor {
    DWORD d3d;
    GLenum color;
    GLenum alpha;
};

// The alpha column swaps each colour factor for its alpha counterpart: D3DBLEND_DESTCOLOR gives
// GL_DST_COLOR for the colour equation and GL_DST_ALPHA for the alpha one. Alpha-only factors
// repeat in both columns.
constexpr SBlendFactor kBlendFactors[] = {
    {D3DBLEND_ZERO, GL_ZERO, GL_ZERO},
    {D3DBLEND_ONE, GL_ONE, GL_ONE},
    {D3DBLEND_SRCCOLOR, GL_SRC_COLOR, GL_SRC_ALPHA},
    {D3DBLEND_INVSRCCOLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA},
    {D3DBLEND_SRCALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA},
    {D3DBLEND_INVSRCALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {D3DBLEND_DESTALPHA, GL_DST_ALPHA, GL_DST_ALPHA},
    {D3DBLEND_INVDESTALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
    {D3DBLEND_DESTCOLOR, GL_DST_COLOR, GL_DST_ALPHA},
    {D3DBLEND_INVDESTCOLOR, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_DST_ALPHA},
    {D3DBLEND_SRCALPHASAT, GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA_SATURATE},
    {D3DBLEND_BLENDFACTOR, GL_CONSTANT_COLOR, GL_CONSTANT_ALPHA},
    {D3DBLEND_INVBLENDFACTOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_ALPHA},
};

constexpr SValue kBlendEquations[] = {
    {D3DBLENDOP_ADD, GL_FUNC_ADD},
    {D3DBLENDOP_SUBTRACT, GL_FUNC_SUBTRACT},
    {D3DBLENDOP_REVSUBTRACT, GL_FUNC_REVERSE_SUBTRACT},
    {D3DBLENDOP_MIN, GL_MIN},
    {D3DBLENDOP_MAX, GL_MAX},
};

constexpr SValue kCompareFuncs[] = {
    {D3DCMP_NEVER, GL_NEVER},         {D3DCMP_LESS, GL_LESS},       {D3DCMP_EQUAL, GL_EQUAL},
    {D3DCMP_LESSEQUAL, GL_LEQUAL},    {D3DCMP_GREATER, GL_GREATER}, {D3DCMP_NOTEQUAL, GL_NOTEQUAL},
    {D3DCMP_GREATEREQUAL, GL_GEQUAL}, {D3DCMP_ALWAYS, GL_ALWAYS},
};

// The saturating operations are OpenGL's plain ones; Direct3D's wrapping ones are OpenGL's _WRAP forms.
constexpr SValue kStencilOps[] = {
    {D3DSTENCILOP_KEEP, GL_KEEP},      {D3DSTENCILOP_ZERO, GL_ZERO},      {D3DSTENCILOP_REPLACE, GL_REPLACE},
    {D3DSTENCILOP_INCRSAT, GL_INCR},   {D3DSTENCILOP_DECRSAT, GL_DECR},   {D3DSTENCILOP_INVERT, GL_INVERT},
    {D3DSTENCILOP_INCR, GL_INCR_WRAP}, {D3DSTENCILOP_DECR, GL_DECR_WRAP},
};

constexpr SValue kAddressModes[] = {
    {D3DTADDRESS_WRAP, GL_REPEAT},
    {D3DTADDRESS_MIRROR, GL_MIRRORED_REPEAT},
    {D3DTADDRESS_CLAMP, GL_CLAMP_TO_EDGE},
    {D3DTADDRESS_BORDER, GL_CLAMP_TO_BORDER},
    {D3DTADDRESS_MIRRORONCE, GL_MIRROR_CLAMP_TO_EDGE},
};

constexpr SValue kPrimitiveModes[] = {
    {D3DPT_POINTLIST, GL_POINTS},
    {D3DPT_LINELIST, GL_LINES},
    {D3DPT_LINESTRIP, GL_LINE_STRIP},
    {D3DPT_TRIANGLELIST, GL_TRIANGLES},
    {D3DPT_TRIANGLESTRIP, GL_TRIANGLE_STRIP},
    {D3DPT_TRIANGLEFAN, GL_TRIANGLE_FAN},
};

}  // namespace

GLenum BlendFactor(DWORD blend, bool forAlpha)
{
    const SBlendFactor* found = Find(kBlendFactors, blend);
    // An unknown factor yields GL_ONE for either channel, because forAlpha is never consulted.
    if (found == nullptr)
        return GL_ONE;
    return forAlpha ? found->alpha : found->color;
}

GLenum BlendEquation(DWORD op)
{
    return Translate(kBlendEquations, op, GL_FUNC_ADD);
}

GLenum CompareFunc(DWORD func)
{
    return Translate(kCompareFuncs, func, GL_ALWAYS);
}

GLenum StencilOp(DWORD op)
{
    return Translate(kStencilOps, op, GL_KEEP);
}

GLenum AddressMode(DWORD mode)
{
    return Translate(kAddressModes, mode, GL_REPEAT);
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    // The enum is widened to DWORD so the shared SValue tables can hold it; an unlisted type draws
    // as GL_TRIANGLES.
    return Translate(kPrimitiveModes, DWORD(type), GL_TRIANGLES);
}

void ColorToFloats(D3DCOLOR color, float out[4])
{
    // D3DCOLOR packs alpha, red, green and blue from the top byte down. For example, 0x80FF0000
    // gives red 1, green 0, blue 0 and alpha 128/255, about 0.502.
    out[0] = float((color >> 16) & 0xFF) / 255.0f;
    out[1] = float((color >> 8) & 0xFF) / 255.0f;
    out[2] = float(color & 0xFF) / 255.0f;
    // Shifting the 32-bit value by 24 leaves only its top byte, so alpha needs no mask.
    out[3] = float(color >> 24) / 255.0f;
}

}  // namespace Platform::GL
