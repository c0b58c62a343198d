// The translations of Direct3D values into OpenGL's: every value Direct3D defines has an OpenGL value of
// its own, values it does not define fall back to the state's default, and vertex element types read as
// many bytes as they occupy.
#include "Platform/D3D9/D3D9States.h"
#include "Platform/OpenGL/GlStateValues.h"
#include "Platform/OpenGL/GlVertexLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Platform::GL {
namespace {

// One table row: a translation to check, the Direct3D values it must map to distinct OpenGL
// values, and the value every other input must yield.
struct TranslationCase {
    std::string name;
    std::function<GLenum(DWORD)> translate;
    // The test treats 0 as undefined, so no list here may contain 0.
    std::vector<DWORD> defined;
    // This must also be the translation of one of the defined values; the test checks that.
    GLenum fallback;
};

std::vector<TranslationCase> TranslationCases()
{
    return {
        {"blend factor (colour)",
         [](DWORD v) { return BlendFactor(v, false); },
         {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
          D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHASAT,
          D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR},
         GL_ONE},
        {"blend equation",
         BlendEquation,
         {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN, D3DBLENDOP_MAX},
         GL_FUNC_ADD},
        {"comparison",
         CompareFunc,
         {D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_NOTEQUAL,
          D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS},
         GL_ALWAYS},
        {"stencil operation",
         StencilOp,
         {D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO, D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT,
          D3DSTENCILOP_INVERT, D3DSTENCILOP_INCR, D3DSTENCILOP_DECR},
         GL_KEEP},
        {"address mode",
         AddressMode,
         {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER, D3DTADDRESS_MIRRORONCE},
         GL_REPEAT},
        {"primitive",
         [](DWORD v) { return PrimitiveMode(D3DPRIMITIVETYPE(v)); },
         {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN},
         GL_TRIANGLES},
    };
}

// Outputs of the defined values are collected in a set, so two values with the same output fail
// the insert. The inputs 0, 99 and 0x7fffffff must all give the fallback.
TEST(ValueTranslations, EachDefinedValueHasItsOwnAndOthersTheDefault)
{
    for (const TranslationCase& c : TranslationCases()) {
        // Tags each failure with the row's name, since all rows share one loop.
        SCOPED_TRACE(c.name);
        std::set<GLenum> seen;
        for (DWORD value : c.defined)
            EXPECT_TRUE(seen.insert(c.translate(value)).second) << "value " << value << " shares its translation";
        EXPECT_TRUE(seen.count(c.fallback)) << "the default is not among the defined values";
        for (DWORD undefined : {DWORD(0), DWORD(99), DWORD(0x7fffffff)})
            EXPECT_EQ(c.translate(undefined), c.fallback) << "value " << undefined;
    }
}

// Steps through every blend value from ZERO to INVBLENDFACTOR, not just the defined ones. The
// alpha translation must never give a colour factor. Where the colour translation is not a colour
// factor, both must agree: SRCALPHA gives the same factor either way.
TEST(ValueTranslations, AlphaReadsTheAlphaFormOfColourFactors)
{
    const std::set<GLenum> colourForms = {GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
                                          GL_ONE_MINUS_DST_COLOR, GL_CONSTANT_COLOR,      GL_ONE_MINUS_CONSTANT_COLOR};
    for (DWORD blend = D3DBLEND_ZERO; blend <= D3DBLEND_INVBLENDFACTOR; ++blend) {
        EXPECT_FALSE(colourForms.count(BlendFactor(blend, true))) << "factor " << blend;
        if (!colourForms.count(BlendFactor(blend, false))) {
            EXPECT_EQ(BlendFactor(blend, true), BlendFactor(blend, false)) << "factor " << blend;
        }
    }
}

// Bytes per component of an OpenGL attribute type. Any other type counts as one byte.
UINT GlTypeBytes(GLenum type)
{
    switch (type) {
    case GL_FLOAT:
        return 4;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
        return 2;
    default:
        return 1;
    }
}

TEST(ValueTranslations, ElementTypesReadWhatTheyOccupy)
{
    // std::to_string promotes the uint8_t to int, so the trace shows a number rather than a
    // character.
    for (uint8_t type = D3DDECLTYPE_FLOAT1; type < D3DDECLTYPE_UNUSED; ++type) {
        SCOPED_TRACE("D3DDECLTYPE " + std::to_string(type));
        AttributeFormat format{};
        const bool readable = DeclTypeFormat(type, format);
        EXPECT_EQ(readable, type != D3DDECLTYPE_UDEC3 && type != D3DDECLTYPE_DEC3N);
        // A lone texture-coordinate element at offset 0, so texSizes[0] is the component count the
        // layout reads for this type.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, type, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
        // Taken before the readable check, so layout building also runs for UDEC3 and DEC3N.
        const UINT components = LayoutFromElements(elements).texSizes[0];
        if (!readable) {
            EXPECT_EQ(DeclTypeSize(type), 4u);
            continue;
        }
        // GL_BGRA stands for four components, as for D3DCOLOR.
        EXPECT_EQ(components, format.size == GL_BGRA ? 4u : UINT(format.size));
        // FLOAT3, for example, reads 3 components of 4 bytes, which gives 12.
        EXPECT_EQ(DeclTypeSize(type), components * GlTypeBytes(format.type));
    }
}

}  // namespace
}  // namespace Platform::GL
