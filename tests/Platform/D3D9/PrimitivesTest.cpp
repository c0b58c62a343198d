#include <gtest/gtest.h>

#include "Platform/D3D9/D3D9Primitives.h"

namespace Platform {
namespace {

// Every device sizes its reads by this count, and a value that is no primitive type counts no vertices.
TEST(D3D9Primitives, VertexCountPerType)
{
    struct Case {
        D3DPRIMITIVETYPE type;
        UINT primitives;
        UINT vertices;
        bool valid;
    } cases[] = {
        {D3DPT_POINTLIST, 5, 5, true},      {D3DPT_LINELIST, 5, 10, true},      {D3DPT_LINESTRIP, 5, 6, true},
        {D3DPT_TRIANGLELIST, 5, 15, true},  {D3DPT_TRIANGLESTRIP, 5, 7, true},  {D3DPT_TRIANGLEFAN, 5, 7, true},
        {D3DPRIMITIVETYPE(0), 5, 0, false}, {D3DPRIMITIVETYPE(7), 5, 0, false}, {D3DPT_FORCE_DWORD, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(PrimitiveVertexCount(c.type, c.primitives), c.vertices);
        EXPECT_EQ(IsPrimitiveType(c.type), c.valid);
    }
}

}  // namespace
}  // namespace Platform
