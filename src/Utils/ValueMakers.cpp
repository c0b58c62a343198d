/*
 * Builds D3DX vectors and colours from separate floats, one argument per component in order, by
 * forwarding to their constructors.
 */
#include "Utils/ValueMakers.h"

D3DXVECTOR2 MakeVector2(float x, float y)
{
    return D3DXVECTOR2(x, y);
}

D3DXVECTOR3 MakeVector3(float x, float y, float z)
{
    return D3DXVECTOR3(x, y, z);
}

D3DXVECTOR4 MakeVector4(float x, float y, float z, float w)
{
    return D3DXVECTOR4(x, y, z, w);
}

D3DXCOLOR MakeColor(float r, float g, float b, float a)
{
    return D3DXCOLOR(r, g, b, a);
}
