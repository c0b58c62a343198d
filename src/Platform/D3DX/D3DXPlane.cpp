/*
 * Plane arithmetic on D3DXPLANE coefficients a, b, c, d: a point p lies on the plane when a*p.x +
 * b*p.y + c*p.z + d is zero. The builders write through pOut and return it.
 */
#include <cmath>

#include "Platform/D3DX/D3DXMath.h"

FLOAT D3DXPlaneDot(const D3DXPLANE* pP, const D3DXVECTOR4* pV)
{
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d * pV->w;
}

FLOAT D3DXPlaneDotCoord(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    // Adds d to the normal's dot product. For the plane y = 2, (0, 1, 0, -2), the point (5, 3, 0)
    // gives 3 - 2 = 1, which is its signed distance when the normal has unit length.
    return D3DXPlaneDotNormal(pP, pV) + pP->d;
}

FLOAT D3DXPlaneDotNormal(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z;
}

D3DXPLANE* D3DXPlaneScale(D3DXPLANE* pOut, const D3DXPLANE* pP, FLOAT s)
{
    *pOut = *pP * s;
    return pOut;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP)
{
    // A zero normal gives the default-constructed plane instead of a division by zero; otherwise
    // all four coefficients are divided by the normal's length.
    const FLOAT lengthSquared = pP->a * pP->a + pP->b * pP->b + pP->c * pP->c;
    *pOut = lengthSquared > 0.0f ? *pP / std::sqrt(lengthSquared) : D3DXPLANE();
    return pOut;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal)
{
    *pOut = D3DXPLANE(pNormal->x, pNormal->y, pNormal->z, -D3DXVec3Dot(pPoint, pNormal));
    return pOut;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, const D3DXVECTOR3* pV3)
{
    const D3DXVECTOR3 edge1 = *pV2 - *pV1;
    const D3DXVECTOR3 edge2 = *pV3 - *pV1;
    const D3DXVECTOR3 point = *pV1;
    D3DXVECTOR3 normal;
    // The normal is (v2 - v1) x (v3 - v1), so the order of the three points decides which side it
    // faces.
    D3DXVec3Normalize(&normal, D3DXVec3Cross(&normal, &edge1, &edge2));
    return D3DXPlaneFromPointNormal(pOut, &point, &normal);
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 coefficients(pP->a, pP->b, pP->c, pP->d);
    D3DXVECTOR4 result;
    D3DXVec4Transform(&result, &coefficients, pM);
    *pOut = D3DXPLANE(result.x, result.y, result.z, result.w);
    return pOut;
}
