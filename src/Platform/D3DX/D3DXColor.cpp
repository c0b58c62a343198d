/*
 * Converts D3DXCOLOR to and from packed ARGB words and provides the D3DX color helpers, each of
 * which writes its result to pOut and returns it.
 */
#include "Platform/D3DX/D3DXMath.h"

namespace {

// Takes the 8-bit channel at shift and scales it to 0..1: 0x80 gives 128/255, about 0.502.
FLOAT ByteToChannel(DWORD argb, int shift)
{
    return static_cast<FLOAT>((argb >> shift) & 0xff) / 255.0f;
}

// Written so that a NaN channel fails the "above 0" test and becomes 0 rather than reaching the integer
// conversion, which has no defined result for it.
DWORD ChannelToByte(FLOAT channel)
{
    if (channel >= 1.0f)
        return 0xff;
    if (!(channel > 0.0f))
        return 0;
    // Rounds to nearest: 0.5 gives 127.5, plus 0.5, so 128.
    return static_cast<DWORD>(channel * 255.0f + 0.5f);
}

}  // namespace

// Alpha is the top byte, then red, green and blue, the same order operator DWORD packs them in.
D3DXCOLOR::D3DXCOLOR(DWORD argb)
    : D3DCOLORVALUE{ByteToChannel(argb, 16), ByteToChannel(argb, 8), ByteToChannel(argb, 0), ByteToChannel(argb, 24)}
{}

D3DXCOLOR::operator DWORD() const
{
    return (ChannelToByte(a) << 24) | (ChannelToByte(r) << 16) | (ChannelToByte(g) << 8) | ChannelToByte(b);
}

D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* pOut, const D3DXCOLOR* pC)
{
    *pOut = D3DXCOLOR(1.0f - pC->r, 1.0f - pC->g, 1.0f - pC->b, pC->a);
    return pOut;
}

D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2)
{
    *pOut = *pC1 + *pC2;
    return pOut;
}

D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2)
{
    *pOut = *pC1 - *pC2;
    return pOut;
}

D3DXCOLOR* D3DXColorScale(D3DXCOLOR* pOut, const D3DXCOLOR* pC, FLOAT s)
{
    *pOut = *pC * s;
    return pOut;
}

D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2)
{
    *pOut = D3DXCOLOR(pC1->r * pC2->r, pC1->g * pC2->g, pC1->b * pC2->b, pC1->a * pC2->a);
    return pOut;
}

D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2, FLOAT s)
{
    *pOut = *pC1 + (*pC2 - *pC1) * s;
    return pOut;
}
