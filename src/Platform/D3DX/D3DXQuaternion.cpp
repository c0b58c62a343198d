/*
 * Quaternion helpers on D3DXQUATERNION, with x, y, z the vector part, w the scalar part and (0, 0,
 * 0, 1) the identity. The builders write through pOut and return it; the matrix conversion and
 * slerp go through the GlmBridge converters to glm.
 */
#include <cmath>

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/D3DX/GlmBridge.h"

using Platform::D3DXGlm::FromGlm;
using Platform::D3DXGlm::ToGlm;

// Passes this as both the output and the first operand, which Multiply allows; *this becomes the
// Hamilton product q * (*this).
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q)
{
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut)
{
    *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

BOOL D3DXQuaternionIsIdentity(const D3DXQUATERNION* pQ)
{
    return *pQ == D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f) ? TRUE : FALSE;
}

FLOAT D3DXQuaternionLength(const D3DXQUATERNION* pQ)
{
    return std::sqrt(D3DXQuaternionLengthSq(pQ));
}

FLOAT D3DXQuaternionLengthSq(const D3DXQUATERNION* pQ)
{
    return D3DXQuaternionDot(pQ, pQ);
}

FLOAT D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    return pQ1->x * pQ2->x + pQ1->y * pQ2->y + pQ1->z * pQ2->z + pQ1->w * pQ2->w;
}

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    *pOut = D3DXQUATERNION(-pQ->x, -pQ->y, -pQ->z, pQ->w);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    // The Hamilton product a * b with a = pQ2 and b = pQ1.
    const D3DXQUATERNION a = *pQ2;
    // Both inputs are copied before anything is written, so pOut may be the same object as either
    // operand.
    const D3DXQUATERNION b = *pQ1;
    *pOut =
        D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                       a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const FLOAT lengthSquared = D3DXQuaternionLengthSq(pQ);
    *pOut = lengthSquared > 0.0f ? *pQ / std::sqrt(lengthSquared) : D3DXQUATERNION();
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    // Computes the conjugate divided by the squared length: (0, 0, 0, 2) has squared length 4 and
    // inverse (0, 0, 0, 0.5). A zero quaternion gives the default-constructed value.
    const FLOAT lengthSquared = D3DXQuaternionLengthSq(pQ);
    D3DXQUATERNION conjugate;
    D3DXQuaternionConjugate(&conjugate, pQ);
    *pOut = lengthSquared > 0.0f ? conjugate / lengthSquared : D3DXQUATERNION();
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT angle)
{
    // The axis is normalised first, so its length does not matter: angle pi about (0, 0, 2) gives
    // (0, 0, sin(pi/2), cos(pi/2)) = (0, 0, 1, 0).
    D3DXVECTOR3 axis;
    D3DXVec3Normalize(&axis, pV);
    const FLOAT s = std::sin(angle / 2.0f);
    *pOut = D3DXQUATERNION(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
    return pOut;
}

// glm::quat_cast reads the rotation from the upper 3x3 of the converted matrix.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    *pOut = FromGlm(glm::quat_cast(ToGlm(*pM)));
    return pOut;
}

// Yaw turns about y, pitch about x and roll about z: with only yaw = pi the result is (0,
// sin(pi/2), 0, cos(pi/2)) = (0, 1, 0, 0).
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll)
{
    // The product yaw * pitch * roll of the three axis rotations, written out.
    const FLOAT sy = std::sin(yaw / 2.0f), cy = std::cos(yaw / 2.0f);
    const FLOAT sp = std::sin(pitch / 2.0f), cp = std::cos(pitch / 2.0f);
    const FLOAT sr = std::sin(roll / 2.0f), cr = std::cos(roll / 2.0f);
    *pOut = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                           cy * cp * cr + sy * sp * sr);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2, FLOAT t)
{
    *pOut = FromGlm(glm::slerp(ToGlm(*pQ1), ToGlm(*pQ2), t));
    return pOut;
}
