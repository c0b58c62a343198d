/*
 * Implements the 2-, 3- and 4-component D3DX vector functions: lengths, dot and cross products,
 * component-wise minimum and maximum, scaling, interpolation, normalisation and matrix transforms.
 * Each one writes through pOut and returns it, so calls can be nested. Lengths are built from dot
 * products: each Length is the square root of its LengthSq, which is the vector dotted with
 * itself. The three 3-component transforms all go through D3DXVec4Transform and differ only in the
 * w they append (1 for points, 0 for directions) and in whether they divide by the resulting w.
 */
#include <algorithm>
#include <cmath>

#include "Platform/D3DX/D3DXMath.h"

namespace {

// Scales by the reciprocal of the length; a zero vector stays zero instead of turning into NaNs, which would
// spread through every transform built from it.
FLOAT InverseLength(FLOAT lengthSquared)
{
    // For example (3, 4) has lengthSquared 25 and gives 0.2, so Normalize scales it to (0.6, 0.8);
    // the callers pass a vector dotted with itself, which is never negative.
    return lengthSquared > 0.0f ? 1.0f / std::sqrt(lengthSquared) : 0.0f;
}

}  // namespace

FLOAT D3DXVec2Length(const D3DXVECTOR2* pV)
{
    return std::sqrt(D3DXVec2LengthSq(pV));
}

FLOAT D3DXVec2LengthSq(const D3DXVECTOR2* pV)
{
    return D3DXVec2Dot(pV, pV);
}

FLOAT D3DXVec2Dot(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y;
}

// The sum is built in a temporary before the store, so pOut may be the same object as pV1 or pV2;
// the other Add, Subtract and Scale functions work the same way.
D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

// Each component is chosen on its own, so the result can match neither input, e.g. (1, 5) and (3,
// 2) give (1, 2).
D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = D3DXVECTOR2(std::min(pV1->x, pV2->x), std::min(pV1->y, pV2->y));
    return pOut;
}

D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2)
{
    *pOut = D3DXVECTOR2(std::max(pV1->x, pV2->x), std::max(pV1->y, pV2->y));
    return pOut;
}

D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, FLOAT s)
{
    *pOut = *pV * s;
    return pOut;
}

// s = 0 gives pV1 and s = 1 gives pV2; values outside 0 to 1 extrapolate along the line, e.g. s =
// 2 from (0, 0) to (1, 2) gives (2, 4).
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2, FLOAT s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

// The squared length is read before the store, so pOut may alias pV.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV)
{
    *pOut = *pV * InverseLength(D3DXVec2LengthSq(pV));
    return pOut;
}

FLOAT D3DXVec3Length(const D3DXVECTOR3* pV)
{
    return std::sqrt(D3DXVec3LengthSq(pV));
}

FLOAT D3DXVec3LengthSq(const D3DXVECTOR3* pV)
{
    return D3DXVec3Dot(pV, pV);
}

FLOAT D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

// Standard cross-product formula, e.g. (1, 0, 0) x (0, 1, 0) = (0, 0, 1); the result is built in a
// temporary, so pOut may alias either input.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
                        pV1->x * pV2->y - pV1->y * pV2->x);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(std::min(pV1->x, pV2->x), std::min(pV1->y, pV2->y), std::min(pV1->z, pV2->z));
    return pOut;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(std::max(pV1->x, pV2->x), std::max(pV1->y, pV2->y), std::max(pV1->z, pV2->z));
    return pOut;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, FLOAT s)
{
    *pOut = *pV * s;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, FLOAT s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    *pOut = *pV * InverseLength(D3DXVec3LengthSq(pV));
    return pOut;
}

// The point gets w = 1, so the matrix's fourth row (its translation) is added; the resulting w is
// left undivided.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 point(*pV, 1.0f);
    return D3DXVec4Transform(pOut, &point, pM);
}

// Divides x, y and z by the transformed w to bring the point back to w = 1; with a projection
// matrix this is the perspective divide, e.g. w = 2 halves all three.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 result;
    D3DXVec3Transform(&result, pV, pM);
    *pOut = D3DXVECTOR3(result.x, result.y, result.z) / result.w;
    return pOut;
}

// With w = 0 the fourth row drops out, so only the upper 3 x 3 part applies and translation has no
// effect; the result is not renormalised, so a scaling matrix changes its length.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 direction(*pV, 0.0f);
    D3DXVECTOR4 result;
    D3DXVec4Transform(&result, &direction, pM);
    *pOut = D3DXVECTOR3(result.x, result.y, result.z);
    return pOut;
}

// Cubic Hermite weights: s = 0 gives h1 = 1 and the rest 0 (pV1), s = 1 gives h3 = 1 (pV2); pT1
// and pT2 are the tangents at those ends. At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pT1, const D3DXVECTOR3* pV2,
                             const D3DXVECTOR3* pT2, FLOAT s)
{
    const FLOAT s2 = s * s;
    const FLOAT s3 = s2 * s;
    const FLOAT h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const FLOAT h2 = s3 - 2.0f * s2 + s;
    const FLOAT h3 = -2.0f * s3 + 3.0f * s2;
    const FLOAT h4 = s3 - s2;
    *pOut = *pV1 * h1 + *pT1 * h2 + *pV2 * h3 + *pT2 * h4;
    return pOut;
}

// The curve runs from pV1 at s = 0 to pV2 at s = 1, with pV0 and pV3 only shaping the tangents.
// Before the halving, the weights are 0, 2, 0, 0 at s = 0 and 0, 0, 2, 0 at s = 1.
D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV0, const D3DXVECTOR3* pV1,
                                const D3DXVECTOR3* pV2, const D3DXVECTOR3* pV3, FLOAT s)
{
    const FLOAT s2 = s * s;
    const FLOAT s3 = s2 * s;
    const FLOAT k0 = -s3 + 2.0f * s2 - s;
    const FLOAT k1 = 3.0f * s3 - 5.0f * s2 + 2.0f;
    const FLOAT k2 = -3.0f * s3 + 4.0f * s2 + s;
    const FLOAT k3 = s3 - s2;
    *pOut = (*pV0 * k0 + *pV1 * k1 + *pV2 * k2 + *pV3 * k3) * 0.5f;
    return pOut;
}

FLOAT D3DXVec4Length(const D3DXVECTOR4* pV)
{
    return std::sqrt(D3DXVec4LengthSq(pV));
}

FLOAT D3DXVec4LengthSq(const D3DXVECTOR4* pV)
{
    return D3DXVec4Dot(pV, pV);
}

FLOAT D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z + pV1->w * pV2->w;
}

D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = D3DXVECTOR4(std::min(pV1->x, pV2->x), std::min(pV1->y, pV2->y), std::min(pV1->z, pV2->z),
                        std::min(pV1->w, pV2->w));
    return pOut;
}

D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    *pOut = D3DXVECTOR4(std::max(pV1->x, pV2->x), std::max(pV1->y, pV2->y), std::max(pV1->z, pV2->z),
                        std::max(pV1->w, pV2->w));
    return pOut;
}

D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, FLOAT s)
{
    *pOut = *pV * s;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2, FLOAT s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV)
{
    *pOut = *pV * InverseLength(D3DXVec4LengthSq(pV));
    return pOut;
}

// Treats v as a row vector times the matrix: each output component is the dot product of v with
// one matrix column, so the fourth row carries translation. v is copied first and the result is
// built whole before the store, so pOut may alias pV.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v = *pV;
    const D3DXMATRIX& m = *pM;
    *pOut = D3DXVECTOR4(
        v.x * m._11 + v.y * m._21 + v.z * m._31 + v.w * m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + v.w * m._42,
        v.x * m._13 + v.y * m._23 + v.z * m._33 + v.w * m._43, v.x * m._14 + v.y * m._24 + v.z * m._34 + v.w * m._44);
    return pOut;
}
