/*
 * Implements D3DX-style 4x4 float matrices: member operators plus free functions that each fill
 * the caller's pOut and return it, so calls can be chained. Matrices follow the row-vector
 * convention, in which a point is multiplied on the left and translation sits in the fourth row.
 * Determinant and inverse go through the GLM bridge, while the other functions compute entries
 * directly. Higher-level builders such as yaw-pitch-roll and the transformation composer are made
 * from the basic translation, scaling and rotation builders.
 */
#include <cmath>

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/D3DX/GlmBridge.h"

using Platform::D3DXGlm::FromGlm;
using Platform::D3DXGlm::ToGlm;

// Reads 16 floats in row-major order: values[i] goes to row i/4, column i%4, so values[6] lands in
// m[1][2]. The pointer must reach at least 16 floats.
D3DXMATRIX::D3DXMATRIX(const FLOAT* values)
{
    for (int i = 0; i < 16; ++i)
        m[i / 4][i % 4] = values[i];
}

D3DXMATRIX::D3DXMATRIX(FLOAT m11, FLOAT m12, FLOAT m13, FLOAT m14, FLOAT m21, FLOAT m22, FLOAT m23, FLOAT m24,
                       FLOAT m31, FLOAT m32, FLOAT m33, FLOAT m34, FLOAT m41, FLOAT m42, FLOAT m43, FLOAT m44)
    : D3DMATRIX{{{m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44}}}
{}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other)
{
    // Gives this*other, with this on the left. Passing this as both output and input works because
    // D3DXMatrixMultiply builds the product in a temporary first.
    D3DXMatrixMultiply(this, this, &other);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& other)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[row][column] += other.m[row][column];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& other)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[row][column] -= other.m[row][column];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f)
{
    for (auto& row : m)
        for (FLOAT& value : row)
            value *= f;
    return *this;
}

// Compares exactly with no tolerance, so any rounding residue makes two matrices unequal, and a
// NaN entry never compares equal.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (m[row][column] != other.m[row][column])
                return false;
    return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    *pOut = D3DXMATRIX(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* pM)
{
    D3DXMATRIX identity;
    // Uses the exact operator==, so a matrix that is only approximately the identity yields FALSE.
    return *pM == *D3DXMatrixIdentity(&identity) ? TRUE : FALSE;
}

FLOAT D3DXMatrixDeterminant(const D3DXMATRIX* pM)
{
    return glm::determinant(ToGlm(*pM));
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    // The product is written to a temporary before being copied out, so pOut may be the same
    // object as pM1 or pM2.
    D3DXMATRIX product;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            product.m[row][column] = pM1->m[row][0] * pM2->m[0][column] + pM1->m[row][1] * pM2->m[1][column] +
                                     pM1->m[row][2] * pM2->m[2][column] + pM1->m[row][3] * pM2->m[3][column];
    *pOut = product;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    // Builds into a temporary so that an in-place transpose (pOut == pM) does not read entries it
    // has already overwritten.
    D3DXMATRIX transposed;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            transposed.m[row][column] = pM->m[column][row];
    *pOut = transposed;
    return pOut;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM)
{
    const glm::mat4 matrix = ToGlm(*pM);
    const FLOAT determinant = glm::determinant(matrix);
    if (pDeterminant)
        *pDeterminant = determinant;
    // Only an exact zero counts as singular, so nearly singular matrices are still inverted. On
    // failure pOut is left untouched, but *pDeterminant has already been written.
    if (determinant == 0.0f)
        return nullptr;
    *pOut = FromGlm(glm::inverse(matrix));
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z)
{
    // The offset goes in the fourth row, so a row vector (px,py,pz,1) times this matrix gives
    // (px+x, py+y, pz+z).
    D3DXMatrixIdentity(pOut);
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz)
{
    D3DXMatrixIdentity(pOut);
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT angle)
{
    // With the angle at pi/2, c=0 and s=1, so the second row becomes (0,0,1,0) and the y axis is
    // carried onto the z axis.
    const FLOAT c = std::cos(angle);
    const FLOAT s = std::sin(angle);
    *pOut = D3DXMATRIX(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT angle)
{
    const FLOAT c = std::cos(angle);
    const FLOAT s = std::sin(angle);
    *pOut = D3DXMATRIX(c, 0.0f, -s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, s, 0.0f, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT angle)
{
    const FLOAT c = std::cos(angle);
    const FLOAT s = std::sin(angle);
    *pOut = D3DXMATRIX(c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT angle)
{
    // The axis is normalized first, so any nonzero length gives the same rotation. t = 1 - cos is
    // the weight of the axis's outer product in the rotation formula.
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, pV);
    const FLOAT c = std::cos(angle);
    const FLOAT s = std::sin(angle);
    const FLOAT t = 1.0f - c;
    *pOut =
        D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0.0f, t * n.x * n.y - s * n.z,
                   t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0.0f, t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x,
                   t * n.z * n.z + c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ)
{
    // The quaternion is not normalized here, so only a unit quaternion gives a pure rotation
    // without scaling.
    const FLOAT x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    *pOut = D3DXMATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f,
                       2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f,
                       2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f, 0.0f, 0.0f,
                       0.0f, 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll)
{
    D3DXMATRIX rollMatrix, pitchMatrix, yawMatrix;
    D3DXMatrixRotationZ(&rollMatrix, roll);
    D3DXMatrixRotationX(&pitchMatrix, pitch);
    D3DXMatrixRotationY(&yawMatrix, yaw);
    *pOut = rollMatrix * pitchMatrix * yawMatrix;
    return pOut;
}

namespace {

// A null offset gives the identity. A sign of -1 builds the inverse translation that moves a
// center point to the origin.
D3DXMATRIX TranslationOrIdentity(const D3DXVECTOR3* offset, FLOAT sign)
{
    D3DXMATRIX matrix;
    if (offset)
        return *D3DXMatrixTranslation(&matrix, sign * offset->x, sign * offset->y, sign * offset->z);
    return *D3DXMatrixIdentity(&matrix);
}

// A null quaternion gives the identity, so the rotation step has no effect.
D3DXMATRIX RotationOrIdentity(const D3DXQUATERNION* rotation)
{
    D3DXMATRIX matrix;
    if (rotation)
        return *D3DXMatrixRotationQuaternion(&matrix, rotation);
    return *D3DXMatrixIdentity(&matrix);
}

D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    return *D3DXMatrixTranspose(&result, &matrix);
}

}  // namespace

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                     const D3DXQUATERNION* pScalingRotation, const D3DXVECTOR3* pScaling,
                                     const D3DXVECTOR3* pRotationCenter, const D3DXQUATERNION* pRotation,
                                     const D3DXVECTOR3* pTranslation)
{
    // A null pScaling leaves the scaling at the identity.
    D3DXMATRIX scaling;
    if (pScaling)
        D3DXMatrixScaling(&scaling, pScaling->x, pScaling->y, pScaling->z);
    else
        D3DXMatrixIdentity(&scaling);
    // The inverse of a rotation is its transpose.
    const D3DXMATRIX scalingRotation = RotationOrIdentity(pScalingRotation);
    // The steps are: move the scaling center to the origin, undo the scaling rotation, scale,
    // reapply the rotation, then move back. Rotation about its own center follows in the same way,
    // and translation is applied last.
    const D3DXMATRIX scalingPart = TranslationOrIdentity(pScalingCenter, -1.0f) * Transposed(scalingRotation) *
                                   scaling * scalingRotation * TranslationOrIdentity(pScalingCenter, 1.0f);
    const D3DXMATRIX rotationPart = TranslationOrIdentity(pRotationCenter, -1.0f) * RotationOrIdentity(pRotation) *
                                    TranslationOrIdentity(pRotationCenter, 1.0f);
    *pOut = scalingPart * rotationPart * TranslationOrIdentity(pTranslation, 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp)
{
    D3DXVECTOR3 zAxis, xAxis, yAxis;
    // The z axis points from eye to target, which is the left-handed view direction. If pUp is
    // parallel to it, the cross product is zero and the x axis has no defined direction.
    const D3DXVECTOR3 forward = *pAt - *pEye;
    D3DXVec3Normalize(&zAxis, &forward);
    D3DXVec3Cross(&xAxis, pUp, &zAxis);
    D3DXVec3Normalize(&xAxis, &xAxis);
    // yAxis is not normalized, because zAxis and xAxis are unit length and perpendicular, so their
    // cross product is already unit length.
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
    *pOut = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z, yAxis.z, zAxis.z,
                       0.0f, -D3DXVec3Dot(&xAxis, pEye), -D3DXVec3Dot(&yAxis, pEye), -D3DXVec3Dot(&zAxis, pEye), 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    // The 1 in _34 copies view z into w. For zn=1 and zf=101, depthScale=1.01, so z=1 maps to 0
    // and z=101 maps to (102.01-1.01)/101 = 1 after the divide. If zf equals zn, this divides by
    // zero.
    const FLOAT depthScale = zf / (zf - zn);
    *pOut = D3DXMATRIX(2.0f * zn / w, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f * zn / h, 0.0f, 0.0f, 0.0f, 0.0f, depthScale, 1.0f,
                       0.0f, 0.0f, -zn * depthScale, 0.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf)
{
    // fovy is the vertical angle in radians. With fovy=pi/2, tan(pi/4)=1, so yScale=1, and an
    // aspect of 2 gives xScale=0.5.
    const FLOAT yScale = 1.0f / std::tan(fovy / 2.0f);
    const FLOAT xScale = yScale / aspect;
    const FLOAT depthScale = zf / (zf - zn);
    *pOut = D3DXMATRIX(xScale, 0.0f, 0.0f, 0.0f, 0.0f, yScale, 0.0f, 0.0f, 0.0f, 0.0f, depthScale, 1.0f, 0.0f, 0.0f,
                       -zn * depthScale, 0.0f);
    return pOut;
}

// Depth maps as (z-zn)/(zf-zn), so zn goes to 0 and zf goes to 1, with no perspective divide since
// w stays 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    *pOut = D3DXMATRIX(2.0f / w, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / h, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f / (zf - zn), 0.0f, 0.0f,
                       0.0f, zn / (zn - zf), 1.0f);
    return pOut;
}

// With l=0 and r=800, x=0 maps to -1 and x=800 maps to 1. The y axis maps b to -1 and t to 1 in
// the same way.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf)
{
    *pOut = D3DXMATRIX(2.0f / (r - l), 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / (t - b), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f / (zf - zn),
                       0.0f, (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* pOut, const D3DXPLANE* pPlane)
{
    D3DXPLANE p;
    // The plane is normalized so that (a,b,c) is a unit normal. The matrix then subtracts twice
    // each point's signed distance along that normal; for example, the plane (0,1,0,0) flips y.
    D3DXPlaneNormalize(&p, pPlane);
    *pOut = D3DXMATRIX(1.0f - 2.0f * p.a * p.a, -2.0f * p.b * p.a, -2.0f * p.c * p.a, 0.0f, -2.0f * p.a * p.b,
                       1.0f - 2.0f * p.b * p.b, -2.0f * p.c * p.b, 0.0f, -2.0f * p.a * p.c, -2.0f * p.b * p.c,
                       1.0f - 2.0f * p.c * p.c, 0.0f, -2.0f * p.a * p.d, -2.0f * p.b * p.d, -2.0f * p.c * p.d, 1.0f);
    return pOut;
}
