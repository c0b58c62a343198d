/*
 * Geometry helpers for culling, lighting and cameras. A triangle is tested against a box by
 * mapping the box onto the unit cube at the origin and running an outcode test. Spheres, point
 * lights and rays are tested against axis-aligned boxes. Directions are converted to and from yaw
 * and pitch, which also lets two directions be interpolated. The rest covers normalisation,
 * building a view matrix, evaluating planes, extracting the six frustum planes from a matrix and
 * computing vertex offsets from an FVF code.
 */
#include "Scene/Geometry/GeometryTests.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// The triangle-cube test works on the cube of edge 1 centred at the origin with the face planes, the
// twelve edge bevels and the eight corner bevels as outcodes: a triangle whose three vertices share an
// outside bit lies wholly outside.
constexpr int kInside = 0;
constexpr int kOutside = 1;
// Used as the zero band in Sign3 and as the parallel limit in DiagonalHitsTriangle.
constexpr float kTolerance = 1e-4f;

// Returns one bit per face the point lies beyond; zero means inside the cube or on its surface.
// For example, (0.7, -0.6, 0) gives 0x01 | 0x08 = 0x09.
long FacePlane(const D3DXVECTOR3& p)
{
    long code = 0;
    if (p.x > 0.5f)
        code |= 0x01;
    if (p.x < -0.5f)
        code |= 0x02;
    if (p.y > 0.5f)
        code |= 0x04;
    if (p.y < -0.5f)
        code |= 0x08;
    if (p.z > 0.5f)
        code |= 0x10;
    if (p.z < -0.5f)
        code |= 0x20;
    return code;
}

// Sets bit i when the point lies beyond the plane that bevels one of the cube's edges at 45°. For
// example, (0.6, 0.6, 0) gives x + y = 1.2 and sets bit 0, while the cube's own edge point (0.5,
// 0.5, 0) gives exactly 1 and sets nothing.
long EdgeBevels(const D3DXVECTOR3& p)
{
    const float sums[12] = {p.x + p.y,  p.x - p.y,  -p.x + p.y, -p.x - p.y, p.x + p.z,  p.x - p.z,
                            -p.x + p.z, -p.x - p.z, p.y + p.z,  p.y - p.z,  -p.y + p.z, -p.y - p.z};
    long code = 0;
    for (int i = 0; i < 12; ++i)
        if (sums[i] > 1.0f)
            code |= 1L << i;
    return code;
}

// Each bit of i flips the sign of one axis, so the eight sums cover the eight corners. For
// example, (0.6, 0.6, 0.6) sums to 1.8 at i = 0.
long CornerBevels(const D3DXVECTOR3& p)
{
    long code = 0;
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 4) ? -p.x : p.x;
        const float y = (i & 2) ? -p.y : p.y;
        const float z = (i & 1) ? -p.z : p.z;
        if (x + y + z > 1.5f)
            code |= 1L << i;
    }
    return code;
}

// Whether the point at `alpha` along p1 → p2 lies within the face planes of `mask`.
long CheckPoint(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float alpha, long mask)
{
    const D3DXVECTOR3 point = p1 + alpha * (p2 - p1);
    return FacePlane(point) & mask;
}

// Whether the edge p1 → p2 crosses a face of the cube where one of its ends lies beyond that face.
int CheckLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, long outcodeDiff)
{
    const D3DXVECTOR3 d = p2 - p1;
    // The caller passes only ends with no shared bit, so for every face bit set here exactly one
    // end lies beyond that face. The divided coordinate therefore differs between the ends and the
    // alpha that is read is finite. Each mask leaves out the face's own bit, because the crossing
    // point lies on that face and rounding could set it. For example, p1 = (1, 0.2, 0) and p2 =
    // (-1, 0.2, 0) cross face 0x01 at alpha 0.25, at (0.5, 0.2, 0), which is inside.
    const struct {
        long bit;
        float alpha;
        long mask;
    } faces[] = {
        {0x01, (0.5f - p1.x) / d.x, 0x3e},  {0x02, (-0.5f - p1.x) / d.x, 0x3d}, {0x04, (0.5f - p1.y) / d.y, 0x3b},
        {0x08, (-0.5f - p1.y) / d.y, 0x37}, {0x10, (0.5f - p1.z) / d.z, 0x2f},  {0x20, (-0.5f - p1.z) / d.z, 0x1f},
    };
    for (const auto& face : faces)
        if ((outcodeDiff & face.bit) != 0 && CheckPoint(p1, p2, face.alpha, face.mask) == kInside)
            return kInside;
    return kOutside;
}

long Sign3(const D3DXVECTOR3& a)
{
    // Bits 4, 2 and 1 mean a component is not clearly positive; bits 32, 16 and 8 mean it is not
    // clearly negative. A component near zero sets both bits.
    return (a.x < kTolerance ? 4 : 0) | (a.x > -kTolerance ? 32 : 0) | (a.y < kTolerance ? 2 : 0) |
           (a.y > -kTolerance ? 16 : 0) | (a.z < kTolerance ? 1 : 0) | (a.z > -kTolerance ? 8 : 0);
}

int PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3 t[3])
{
    // A cheap per-axis rejection comes first: a point outside the triangle's bounding box on any
    // axis is outside.
    for (int axis = 0; axis < 3; ++axis) {
        const float value = (&p.x)[axis];
        const float a = (&t[0].x)[axis], b = (&t[1].x)[axis], c = (&t[2].x)[axis];
        if (value > std::max({a, b, c}) || value < std::min({a, b, c}))
            return kOutside;
    }
    const long sign12 = Sign3(Cross(t[0] - t[1], t[0] - p));
    const long sign23 = Sign3(Cross(t[1] - t[2], t[1] - p));
    const long sign31 = Sign3(Cross(t[2] - t[0], t[2] - p));
    // The three cross products share a sign bit only when the point lies on the same side of all
    // three edges.
    return (sign12 & sign23 & sign31) == 0 ? kOutside : kInside;
}

// Whether the cube's diagonal in direction (1, sy, sz) meets the triangle's plane inside the cube and
// inside the triangle.
bool DiagonalHitsTriangle(const D3DXVECTOR3& normal, float d, float sy, float sz, const D3DXVECTOR3 t[3])
{
    // Putting (x, sy·x, sz·x) into normal·p = d gives x = d / denominator. A denominator near zero
    // means the diagonal runs parallel to the plane.
    const float denominator = normal.x + sy * normal.y + sz * normal.z;
    if (std::fabs(denominator) <= kTolerance)
        return false;
    const float x = d / denominator;
    const D3DXVECTOR3 hit(x, sy * x, sz * x);
    // Every coordinate of the hit has magnitude |x|, so |x| ≤ 0.5 keeps the hit within the cube.
    return std::fabs(x) <= 0.5f && PointInTriangle(hit, t) == kInside;
}

}  // namespace

int TriangleCubeIntersection(const D3DXVECTOR3 t[3])
{
    long tests[3];
    // One vertex with a zero face code lies in the cube, which settles the test at once.
    for (int i = 0; i < 3; ++i)
        if ((tests[i] = FacePlane(t[i])) == kInside)
            return kInside;
    // The bit sets grow from faces to edge bevels to corner bevels, and each stage rejects a
    // triangle whose three vertices share an outside bit. Edge bits land at 8–19 and corner bits
    // at 24–31.
    if ((tests[0] & tests[1] & tests[2]) != 0)
        return kOutside;
    for (int i = 0; i < 3; ++i)
        tests[i] |= EdgeBevels(t[i]) << 8;
    if ((tests[0] & tests[1] & tests[2]) != 0)
        return kOutside;
    for (int i = 0; i < 3; ++i)
        tests[i] |= CornerBevels(t[i]) << 24;
    if ((tests[0] & tests[1] & tests[2]) != 0)
        return kOutside;

    const int edges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    // Only edges whose ends share no bit can cross the cube, and such an edge is checked at each
    // face it passes.
    for (const auto& edge : edges)
        if ((tests[edge[0]] & tests[edge[1]]) == 0 &&
            CheckLine(t[edge[0]], t[edge[1]], tests[edge[0]] | tests[edge[1]]) == kInside)
            return kInside;

    // A triangle larger than the cube can pass through it with no vertex and no edge inside; then
    // its plane meets one of the four diagonals, which are tested here.
    const D3DXVECTOR3 normal = Cross(t[0] - t[1], t[0] - t[2]);
    const float d = D3DXVec3Dot(&normal, &t[0]);
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& sign : signs)
        if (DiagonalHitsTriangle(normal, d, sign[0], sign[1], t))
            return kInside;
    return kOutside;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3 triangle[3])
{
    // Subtracting the centre and dividing by the size on each axis maps the box onto the unit
    // cube. For example, box (0,0,0)–(2,4,2) maps the vertex (2, 4, 1) to (0.5, 0.5, 0), which
    // lies on the surface and so counts as inside.
    const D3DXVECTOR3 centre = (boxMin + boxMax) * 0.5f;
    const D3DXVECTOR3 size = boxMax - boxMin;
    D3DXVECTOR3 mapped[3];
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR3 p = triangle[i] - centre;
        mapped[i] = D3DXVECTOR3(p.x / size.x, p.y / size.y, p.z / size.z);
    }
    return TriangleCubeIntersection(mapped) == kInside;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 triangle[3] = {a, b, c};
    // This overload takes boxMax first and reorders the corners for the three-argument form.
    return TriangleIntersectsBox(boxMin, boxMax, triangle);
}

bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius, const D3DXVECTOR3& centre)
{
    // Sums the squared distance from the centre to the nearest point of the box; a centre inside
    // the box adds nothing. For example, box 0–1 with centre (2, 0.5, 0.5) and radius 1 gives 1 ≤
    // 1, so touching counts.
    float distance = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = (&centre.x)[axis], low = (&boxMin.x)[axis], high = (&boxMax.x)[axis];
        if (c < low)
            distance += (c - low) * (c - low);
        else if (c > high)
            distance += (c - high) * (c - high);
    }
    return distance <= radius * radius;
}

bool LightReachesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius, const D3DXMATRIX& world,
                     const D3DXVECTOR3& lightPosition)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    // The box is in object space, so the light's centre and a point one radius away along world z
    // are moved into it. Their distance is the radius as scaled along that axis.
    const D3DXVECTOR3 edge = lightPosition + D3DXVECTOR3(0, 0, radius);
    D3DXVECTOR3 centre, edgeInObject;
    D3DXVec3TransformCoord(&centre, &lightPosition, &inverse);
    D3DXVec3TransformCoord(&edgeInObject, &edge, &inverse);
    const D3DXVECTOR3 span = edgeInObject - centre;
    return SphereIntersectsBox(boxMin, boxMax, D3DXVec3Length(&span), centre);
}

bool RayIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& origin,
                      const D3DXVECTOR3& direction)
{
    float entry = -FLT_MAX;
    float exit = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = (&origin.x)[axis], d = (&direction.x)[axis];
        const float low = (&boxMin.x)[axis], high = (&boxMax.x)[axis];
        if (IsNearlyZero(d)) {
            if (o < low || o > high)
                return false;
            // z is the last axis, so returning here gives the same result as leaving the loop.
            if (axis == 2)
                return true;
            continue;
        }
        if ((o < low && d < 0) || (o > high && d > 0))
            return false;
        float t1 = (low - o) / d, t2 = (high - o) / d;
        if (t1 > t2)
            std::swap(t1, t2);
        entry = std::max(entry, t1);
        exit = std::min(exit, t2);
        // Entry and exit are the ray parameters where the slabs overlap. An exit below zero means
        // the box lies behind the origin; an origin inside the box has entry below zero and still
        // hits.
        if (entry > exit || exit < 0)
            return false;
    }
    return true;
}

void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch)
{
    if (yaw) {
        const float horizontal = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        *yaw = horizontal > 0 ? std::asin(std::clamp(direction.y / horizontal, -1.0f, 1.0f)) : 0.0f;
        if (direction.x < 0)
            *yaw = D3DX_PI - *yaw;
    }
    if (pitch)
        *pitch = -std::asin(std::clamp(direction.z, -1.0f, 1.0f));
}

D3DXVECTOR3 AnglesToDirection(float yaw, float pitch)
{
    D3DXMATRIX turnDown, turnAround;
    // With row vectors the pitch turn about y comes first, taking x to (cos p, 0, -sin p). The
    // turn about z then gives (cos p cos y, cos p sin y, -sin p).
    D3DXMatrixRotationY(&turnDown, pitch);
    D3DXMatrixRotationZ(&turnAround, yaw);
    const D3DXMATRIX both = turnDown * turnAround;
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &x, &both);
    return out;
}

float LerpAngle(float a, float b, float t)
{
    float d = b - a;
    // Takes the shorter way round. For example, a = 0.1 and b = 6.0 give d = 5.9, which becomes
    // -(2π - 5.9) ≈ -0.38, so t = 0.5 gives about -0.09. The result is not wrapped back into
    // range.
    if (std::fabs(d) > D3DX_PI)
        d = std::copysign(2 * D3DX_PI - std::fabs(d), -d);
    return a + d * t;
}

// Both angles come from DirectionToAngles, whose pitch AnglesToDirection turns back into the same z.
D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t)
{
    float fromYaw = 0, fromPitch = 0, toYaw = 0, toPitch = 0;
    DirectionToAngles(Normalised(from), &fromYaw, &fromPitch);
    DirectionToAngles(Normalised(to), &toYaw, &toPitch);
    return AnglesToDirection(LerpAngle(fromYaw, toYaw, t), LerpAngle(fromPitch, toPitch, t));
}

void SafeNormalize(D3DXVECTOR3* out, const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    // At or below FLT_EPSILON, out is left unchanged.
    if (length > FLT_EPSILON)
        *out = v / length;
}

void FastNormalize(D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    if (length == 0)
        return;
#if defined(__SSE__)
    const float estimate = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(length)));
#else
    const float estimate = 1.0f / length;
#endif
    // One Newton step refines the reciprocal estimate: e(2 - e·length). Without SSE the estimate
    // is already exact, and the step keeps it.
    v *= 2 * estimate - estimate * estimate * length;
}

D3DXVECTOR3 DivideVector(const D3DXVECTOR3& v, float s)
{
    return v * (1.0f / s);
}

bool IsNearlyZero(float x)
{
    return std::fabs(x) < 1e-5f;
}

D3DXMATRIX ViewFromAxes(const D3DXVECTOR3& zAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& xAxis,
                        const D3DXVECTOR3& eye)
{
    // The axes fill the columns and the last row holds -eye·axis, so the eye maps to the origin
    // and each axis to its unit direction. The parameters come in z, y, x order.
    return D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0, xAxis.y, yAxis.y, zAxis.y, 0, xAxis.z, yAxis.z, zAxis.z, 0,
                      -D3DXVec3Dot(&eye, &xAxis), -D3DXVec3Dot(&eye, &yAxis), -D3DXVec3Dot(&eye, &zAxis), 1);
}

float PlaneDotPoint(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    // Positive on the side the normal points to. The value is the distance only when (a, b, c) has
    // unit length.
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

int PlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    const float value = PlaneDotPoint(plane, point);
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}

bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point)
{
    for (int plane = 0; plane < 6; ++plane)
        if (PlaneDotPoint(planes[plane], point) < 0)
            return false;
    return true;
}

void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& m)
{
    const auto column = [&m](int j) { return D3DXPLANE(m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]); };
    const auto combine = [](const D3DXPLANE& p, const D3DXPLANE& q, float sign) {
        return D3DXPLANE(p.a + sign * q.a, p.b + sign * q.b, p.c + sign * q.c, p.d + sign * q.d);
    };
    // With row vectors and Direct3D clip space, the planes are, in order: left, right, top,
    // bottom, near (z ≥ 0) and far. Each points inward and is not normalised.
    const D3DXPLANE c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
    planes[0] = combine(c4, c1, 1);
    planes[1] = combine(c4, c1, -1);
    planes[2] = combine(c4, c2, -1);
    planes[3] = combine(c4, c2, 1);
    planes[4] = c3;
    planes[5] = combine(c4, c3, -1);
}

FvfLayout::FvfLayout(DWORD fvf)
{
    hasNormal = (fvf & D3DFVF_NORMAL) ? 1 : 0;
    // The texture set count sits in bits 8–11 of the code. Diffuse is flagged only when texture
    // coordinates exist.
    texCoordCount = static_cast<uint8_t>((fvf >> 8) & 15);
    const bool hasTexCoords = texCoordCount > 0;
    hasDiffuse = hasTexCoords && (fvf & D3DFVF_DIFFUSE) ? 1 : 0;
    // The position takes 12 bytes and a normal another 12; diffuse and specular colours take 4
    // bytes each before the texture coordinates. For example, XYZ | NORMAL | DIFFUSE | TEX1 gives
    // diffuseOffset 24 and texCoordOffset 28.
    diffuseOffset = hasNormal ? 24 : 12;
    texCoordOffset = hasNormal ? 24 : 12;
    if (hasTexCoords) {
        if (fvf & D3DFVF_DIFFUSE)
            texCoordOffset += 4;
        if (fvf & D3DFVF_SPECULAR)
            texCoordOffset += 4;
    }
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

D3DXVECTOR3 TransformNormal(const D3DXVECTOR3& v, const D3DXMATRIX& matrix)
{
    D3DXVECTOR3 out;
    // Transforms as a direction, so the matrix's translation is ignored.
    D3DXVec3TransformNormal(&out, &v, &matrix);
    return out;
}
