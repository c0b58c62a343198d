// What a draw call's primitive type and count mean in vertices (or indices), for every device of this layer.
#pragma once

#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/Win32/WinTypes.h"

namespace Platform {

// Whether the value is one of the six primitive types a draw call takes.
constexpr bool IsPrimitiveType(D3DPRIMITIVETYPE type)
{
    return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN;
}

// The vertices (or indices) that `primitives` primitives of the type use; 0 for a value that is no
// primitive type. The count is UINT arithmetic, as the draw calls take it.
constexpr UINT PrimitiveVertexCount(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    default:
        return 0;
    }
}

}  // namespace Platform
