/*
 * Checks that D3DXGetFVFVertexSize gives the byte size of each vertex format, by the named flags,
 * for the combinations in use and for the edge cases of blend weights, texture-coordinate set
 * sizes and absent elements.
 */
#include "MathExpect.h"

TEST(D3DXVertexFormat, SizesOfTheFormatsInUse)
{
    // As worked examples, the mixed sets take 12 + 4 + 12 + 16 = 44 bytes, and the size bits for
    // set 1 are ignored when only one set is present: 12 + 8 = 20.
    const struct {
        const char* name;
        DWORD fvf;
        UINT size;
    } cases[] = {
        {"screen text: XYZRHW | DIFFUSE | TEX1", 0x144, 28},
        {"screen quad: XYZRHW | TEX1", 0x104, 24},
        {"screen rectangle: XYZRHW | DIFFUSE", D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
        {"XYZ | DIFFUSE | TEX1", 0x142, 24},
        {"pack mesh: XYZ | NORMAL | TEX2", 0x212, 40},
        {"pack mesh: XYZ | NORMAL | TEX1", 0x112, 32},
        {"XYZ | NORMAL | DIFFUSE | TEX1", 0x152, 36},
        {"positions only", D3DFVF_XYZ, 12},
        {"bone records: XYZ | DIFFUSE", 0x42, 16},
        {"grass: XYZ | TEX1 | TEXCOORDSIZE3(0)", D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 24},
        {"tangents: TEX2 of four floats each", D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1), 32},
        {"mixed set sizes",
         D3DFVF_XYZ | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE4(2), 44},
        {"size bits of an absent set", D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(1), 20},
        {"skinned: XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1",
         D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 48},
        {"XYZB4 | LASTBETA_D3DCOLOR", D3DFVF_XYZB4 | D3DFVF_LASTBETA_D3DCOLOR, 28},
        {"XYZB1", D3DFVF_XYZB1, 16},
        {"XYZB2", D3DFVF_XYZB2, 20},
        {"XYZB3", D3DFVF_XYZB3, 24},
        {"XYZB5", D3DFVF_XYZB5, 32},
        {"XYZW", D3DFVF_XYZW, 16},
        {"every optional element",
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, 44},
        {"no position", D3DFVF_NORMAL | D3DFVF_TEX1, 20},
        {"empty", 0, 0},
    };
    // The case name is printed with any mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << c.name;
}

// The blur quads carry XYZRHW and zero to eight texture-coordinate pairs.
TEST(D3DXVertexFormat, PretransformedWithEachTextureCount)
{
    const DWORD textureCounts[] = {D3DFVF_TEX0, D3DFVF_TEX1, D3DFVF_TEX2, D3DFVF_TEX3, D3DFVF_TEX4,
                                   D3DFVF_TEX5, D3DFVF_TEX6, D3DFVF_TEX7, D3DFVF_TEX8};
    for (UINT n = 0; n <= 8; ++n)
        EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZRHW | textureCounts[n]), 16 + 8 * n) << n << " sets";
}
