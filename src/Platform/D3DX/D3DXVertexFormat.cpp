#include "Platform/D3DX/D3DXMath.h"

namespace {

UINT PositionSize(DWORD fvf)
{
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        return 12;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
        return 16;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        // Three floats of position and one 4-byte blend value per step; a "last beta" flag only changes how
        // the last of them is read, not its size.
        return 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);
    default:
        return 0;
    }
}

// Each of the first eight sets has two size bits: 0 two floats, 1 three, 2 four, 3 one. A format naming more
// sets than that has no size bits for the rest, which are read as pairs.
UINT TextureCoordinateSize(DWORD fvf, UINT set)
{
    static const UINT floatsByFormat[4] = {2, 3, 4, 1};
    if (set >= 8)
        return 4 * floatsByFormat[0];
    return 4 * floatsByFormat[(fvf >> (16 + 2 * set)) & 3];
}

}  // namespace

UINT D3DXGetFVFVertexSize(DWORD FVF)
{
    UINT size = PositionSize(FVF);
    if (FVF & D3DFVF_NORMAL)
        size += 12;
    if (FVF & D3DFVF_PSIZE)
        size += 4;
    if (FVF & D3DFVF_DIFFUSE)
        size += 4;
    if (FVF & D3DFVF_SPECULAR)
        size += 4;
    const UINT textureSets = (FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (UINT set = 0; set < textureSets; ++set)
        size += TextureCoordinateSize(FVF, set);
    return size;
}
