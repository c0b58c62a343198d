// Small geometric tests and conversions that the scene code shares: triangle against box, sphere against
// box, ray against box, directions and angles, frustum planes and the vertex layout of an FVF code.
#pragma once

#include <cstdint>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"

// 0 when the triangle touches or crosses the axis-aligned cube of edge 1 centred at the origin, 1 when it
// lies wholly outside. Corner and edge contacts count within a tolerance of 1e-4.
int TriangleCubeIntersection(const D3DXVECTOR3 triangle[3]);
// The same test against any axis-aligned box.
bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3 triangle[3]);
// The same with the box's corners the other way round and the corners of the triangle one by one.
bool TriangleIntersectsBox(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// Whether the sphere reaches the box.
bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius, const D3DXVECTOR3& centre);
// Whether a light of that range at a world position reaches an object's own box, measured in the object's
// space (so a scaled object scales the range too).
bool LightReachesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius, const D3DXMATRIX& world,
                     const D3DXVECTOR3& lightPosition);
// The slab test of a ray against a box; a ray that starts inside always hits.
bool RayIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& origin,
                      const D3DXVECTOR3& direction);

// Yaw about +Z from the x axis and pitch downwards, in radians; either output may be null. A vertical
// direction has yaw 0.
void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch);
// (1, 0, 0) turned down by pitch and then about +Z by yaw.
D3DXVECTOR3 AnglesToDirection(float yaw, float pitch);
// From angle a towards angle b (radians) along the shorter arc; t = 1 reaches b or b's turn by 2 pi.
float LerpAngle(float a, float b, float t);
// The direction a share t of the way from `from` to `to`, turning its yaw and its pitch along the shorter
// arcs; neither needs to be of unit length.
D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t);
// Leaves `out` unchanged when `v` is too short to normalise.
void SafeNormalize(D3DXVECTOR3* out, const D3DXVECTOR3& v);
// Scales `v` to unit length by a reciprocal estimate refined once (about 22 bits); a zero vector stays.
void FastNormalize(D3DXVECTOR3& v);
// v × (1 ÷ s).
D3DXVECTOR3 DivideVector(const D3DXVECTOR3& v, float s);
// |x| < 1e-5.
bool IsNearlyZero(float x);
// The view matrix of an eye whose x, y and z axes are given: the axes as its first three columns.
D3DXMATRIX ViewFromAxes(const D3DXVECTOR3& zAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& xAxis,
                        const D3DXVECTOR3& eye);
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// `v` at unit length, as D3DXVec3Normalize gives it.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v);
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// The direction turned by the matrix, its translation left out.
D3DXVECTOR3 TransformNormal(const D3DXVECTOR3& v, const D3DXMATRIX& matrix);

float PlaneDotPoint(const D3DXPLANE& plane, const D3DXVECTOR3& point);
// -1, 0 or 1 by the sign of the plane's value at the point.
int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point);
// Whether the point lies inside all six planes; a point on a plane counts as inside.
bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point);
// The six planes (left, right, top, bottom, near, far) of a view-projection matrix, unnormalised; a point
// lies inside a plane when the plane's value at it is positive.
void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& viewProjection);

// Where the elements of a position-first vertex lie (the position taken as three floats).
struct FvfLayout {
    explicit FvfLayout(DWORD fvf);

    uint8_t hasNormal = 0;
    uint8_t normalOffset = 12;
    uint8_t hasDiffuse = 0;  // recorded only for formats with texture coordinates
    uint8_t diffuseOffset = 12;
    uint8_t texCoordCount = 0;
    uint8_t texCoordOffset = 12;
};
