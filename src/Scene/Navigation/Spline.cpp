/*
 * Measures, walks and draws curves by distance along them. A CSplinePath gathers points into a
 * chain of cubic Bezier curves and, on its first query after a change, resamples that chain into
 * the control points of its CSpline. The CSpline then lazily rebuilds into Catmull-Rom segments
 * that carry cumulative start and end distances. A distance query finds the segment holding it,
 * turns it into a fraction of that segment's length, and lets the segment's length table pick the
 * curve parameter. Each successful query also stores the direction there, which GetDirection reads
 * afterwards.
 */
#include "Scene/Navigation/Spline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Utils/Log.h"

namespace {

// Runs `draw` on the state manager's device set up for lines of one colour: the colour as texture factor
// through stage 0 alone, without blending, alpha test, texture or shaders, in world space; the states are
// undone afterwards.
template <class Draw>
void DrawInColor(const D3DXCOLOR& color, Draw draw)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states->GetDevice();
    // Without a device nothing is drawn and nothing is pushed, so the push and pop below stay
    // paired.
    if (!device)
        return;
    states->PushStates();
    states->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(color));
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(0, nullptr);
    device->SetPixelShader(nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    states->SetTransform(D3DTS_WORLD, &identity);
    draw(device);
    states->PopStates();
}

D3DXVECTOR3 Midpoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return (a + b) * 0.5f;
}

// Bernstein weights in double precision so that long chains keep their shape.
D3DXVECTOR3 CubicPoint(const CSplinePath::TCubic& c, float t)
{
    // At t = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125; at t = 0 only p0 counts and at t =
    // 1 only p3, so each curve runs from p0 to p3.
    const double s = t;
    const double r = 1.0 - s;
    const double w0 = r * r * r, w1 = 3.0 * s * r * r, w2 = 3.0 * s * s * r, w3 = s * s * s;
    return {static_cast<float>(w0 * c.p0.x + w1 * c.p1.x + w2 * c.p2.x + w3 * c.p3.x),
            static_cast<float>(w0 * c.p0.y + w1 * c.p1.y + w2 * c.p2.y + w3 * c.p3.y),
            static_cast<float>(w0 * c.p0.z + w1 * c.p1.z + w2 * c.p2.z + w3 * c.p3.z)};
}

float MeasureCubic(const CSplinePath::TCubic& c)
{
    // With kLengthSamples of 20 the step is 0.05: points at t = 0.05 to 0.95 plus the final chord
    // to p3 give 20 chords.
    const float step = 1.0f / CSplinePath::kLengthSamples;
    float length = 0;
    D3DXVECTOR3 previous = c.p0;
    for (int k = 1; k < CSplinePath::kLengthSamples; ++k) {
        const D3DXVECTOR3 point = CubicPoint(c, k * step);
        length += Distance(previous, point);
        previous = point;
    }
    return length + Distance(previous, c.p3);
}

// The point of the straight piece from `from` to `to` that lies `chord` away from `origin`, the piece
// starting inside that distance.
D3DXVECTOR3 ChordCrossing(const D3DXVECTOR3& origin, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float chord)
{
    const D3DXVECTOR3 a = to - from, b = from - origin;
    const float aa = D3DXVec3Dot(&a, &a), ab = D3DXVec3Dot(&a, &b), bb = D3DXVec3Dot(&b, &b);
    if (aa <= 0) {
        return to;
    }
    // Solves |b + s·a| = chord, the quadratic aa·s² + 2·ab·s + bb − chord² = 0, taking the larger
    // root; the discriminant is floored at zero and s kept within the piece. Example: origin
    // (0,0,0), from (1,0,0), to (3,0,0), chord 2 give aa 4, ab 2, bb 1, s = (−2 + 4) / 4 = 0.5,
    // the point (2,0,0).
    const float s = (-ab + std::sqrt(std::max(ab * ab - aa * (bb - chord * chord), 0.0f))) / aa;
    return from + a * std::clamp(s, 0.0f, 1.0f);
}

// Joins the points at a thousand even distances by arrows, starting from the curve's first point.
template <typename GetPosition>
void DrawCurve(CDebugInfo& overlay, const D3DXCOLOR& color, D3DXVECTOR3 previous, float length, GetPosition get)
{
    // Distances run from 0 to 0.999 of the length; a distance the getter rejects is skipped, and
    // the next arrow starts from the last accepted point.
    for (int i = 0; i < 1000; ++i) {
        D3DXVECTOR3 position;
        if (get(i * 0.001f * length, position)) {
            overlay.AddArrow(0.05f, previous, position, 0.02f, color);
            previous = position;
        }
    }
}

}  // namespace

float AngleBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // Both terms scale by the same product of lengths, so the angle lies in 0 to π for non-zero
    // vectors of any length: (1,0,0) and (0,1,0) give atan2(1, 0) = π/2.
    return std::atan2(CrossProductLength(a, b), D3DXVec3Dot(&a, &b));
}

float CrossProductLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return D3DXVec3Length(&cross);
}

float MeasureCatmullRom(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3)
{
    float length = 0;
    D3DXVECTOR3 previous = p1;
    // t takes 0.1, 0.15 … 1.0, so the first chord spans 0.1 of t and the rest 0.05; the bound just
    // above one keeps t near 1 when the repeated additions drift.
    for (float t = 0.1f; t < 1.000001f; t += 0.05f) {
        D3DXVECTOR3 point;
        D3DXVec3CatmullRom(&point, &p0, &p1, &p2, &p3, t);
        length += Distance(previous, point);
        previous = point;
    }
    return length;
}

float MeasureHermite(const D3DXVECTOR3& startPosition, const D3DXVECTOR3& startTangent, const D3DXVECTOR3& endPosition,
                     const D3DXVECTOR3& endTangent)
{
    float length = 0;
    D3DXVECTOR3 previous;
    D3DXVec3Hermite(&previous, &startPosition, &startTangent, &endPosition, &endTangent, 0.0f);
    for (int k = 1; k <= 100; ++k) {
        D3DXVECTOR3 point;
        D3DXVec3Hermite(&point, &startPosition, &startTangent, &endPosition, &endTangent, k * 0.01f);
        length += Distance(previous, point);
        previous = point;
    }
    return length;
}

// --- CatmullRomSegment ---

CatmullRomSegment::CatmullRomSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                     const D3DXVECTOR3& p3)
    : m_points{p0, p1, p2, p3}
{}

D3DXVECTOR3 CatmullRomSegment::Evaluate(float t) const
{
    D3DXVECTOR3 point;
    D3DXVec3CatmullRom(&point, &m_points[0], &m_points[1], &m_points[2], &m_points[3], t);
    return point;
}

void CatmullRomSegment::Build()
{
    // The table gets kSteps + 1 entries: entry i is the share of the length covered up to t = i /
    // kSteps, starting at 0.
    m_length = MeasureCatmullRom(m_points[0], m_points[1], m_points[2], m_points[3]);
    m_table.assign(1, 0.0f);
    // The negated test also catches a NaN length.
    if (!(m_length > 0)) {
        // A piece that stays on one point has no length to share out: fractions go evenly through t.
        for (int i = 1; i <= kSteps; ++i) {
            m_table.push_back(static_cast<float>(i) / kSteps);
        }
        return;
    }
    float covered = 0;
    D3DXVECTOR3 previous = m_points[1];
    for (int i = 1; i < kSteps; ++i) {
        const D3DXVECTOR3 point = Evaluate(static_cast<float>(i) / kSteps);
        covered += Distance(previous, point);
        previous = point;
        // Ten-chord sums are divided by the 19-chord length; the last entry is set to exactly one
        // so that every fraction up to one finds an entry.
        m_table.push_back(covered / m_length);
    }
    m_table.push_back(1.0f);
}

D3DXVECTOR3 CatmullRomSegment::GetPointAtFraction(float fraction)
{
    // Takes the first entry at or above the fraction; an unbuilt, empty table leaves the loop
    // without a match.
    for (int i = 1; i <= kSteps && i < static_cast<int>(m_table.size()); ++i) {
        if (fraction <= m_table[i]) {
            // Where the curve stands still for a step, the step's start stands for all of it.
            const float step = m_table[i] - m_table[i - 1];
            const float within = step > 0 ? (fraction - m_table[i - 1]) / step : 0.0f;
            // Example: entries 0.25 at i − 1 = 3 and 0.4 at i = 4 with fraction 0.31 give within
            // 0.4 and t = 3.4 / 10 = 0.34.
            const float t = (within + static_cast<float>(i - 1)) / kSteps;
            const D3DXVECTOR3 point = Evaluate(t);
            // Backward difference over 0.01 of t; at t = 0 this evaluates the polynomial at −0.01,
            // before the piece.
            m_direction = Normalised(point - Evaluate(t - 0.01f));
            return point;
        }
    }
    // A fraction above the last entry, or an unbuilt table, ends here: p2 is returned and the
    // direction keeps its old value.
    LogPrintf(g_Log, "Error! %f\n", fraction);
    return m_points[2];
}

// --- HermiteSegment ---

void HermiteSegment::Set(const D3DXVECTOR3& startPosition, const D3DXVECTOR3& startTangent,
                         const D3DXVECTOR3& endPosition, const D3DXVECTOR3& endTangent)
{
    m_startPosition = startPosition;
    m_startTangent = startTangent;
    m_endPosition = endPosition;
    m_endTangent = endTangent;
}

D3DXVECTOR3 HermiteSegment::Evaluate(float t) const
{
    D3DXVECTOR3 point;
    D3DXVec3Hermite(&point, &m_startPosition, &m_startTangent, &m_endPosition, &m_endTangent, t);
    return point;
}

void HermiteSegment::Build()
{
    m_length = MeasureHermite(m_startPosition, m_startTangent, m_endPosition, m_endTangent);
    // Whole spacings that fit in the length, rounded down: length 7.5 with spacing 2 gives 3; a
    // spacing of zero or less, or a length under one spacing, gives none and an empty table.
    m_steps = m_spacing > 0 ? static_cast<unsigned>(m_length / m_spacing) : 0;
    m_table.clear();
    m_cursor = 0;
    if (m_steps == 0) {
        return;
    }
    float covered = 0;
    D3DXVECTOR3 previous = Evaluate(0);
    // Steps + 1 entries, the first zero; the last is a coarse chord sum over the 100-chord length
    // and need not reach one.
    for (unsigned i = 0; i <= m_steps; ++i) {
        const D3DXVECTOR3 point = Evaluate(static_cast<float>(i) / m_steps);
        covered += Distance(previous, point);
        previous = point;
        m_table.push_back(covered / m_length);
    }
}

D3DXVECTOR3 HermiteSegment::GetPointAtFraction(float fraction, bool normaliseDirection)
{
    const int intervals = static_cast<int>(m_table.size()) - 1;
    if (intervals < 1) {
        return m_startPosition;
    }
    // The last entry may fall short of one, so larger fractions are held at it to still find the
    // final interval.
    fraction = std::min(fraction, m_table.back());
    for (int n = 0; n < intervals; ++n) {
        // Starting at the last hit and wrapping around lets forward-moving queries match at once.
        const int i = (m_cursor + n) % intervals;
        if (m_table[i] <= fraction && fraction <= m_table[i + 1]) {
            // Example: entries 0.3 and 0.6 at i = 1 and 2 with 3 steps and fraction 0.45 give t =
            // (0.5 + 1) / 3 = 0.5.
            const float t = ((fraction - m_table[i]) / (m_table[i + 1] - m_table[i]) + i) / m_steps;
            m_cursor = i;
            const D3DXVECTOR3 point = Evaluate(t);
            m_direction = Evaluate(t + 0.001f) - point;
            if (normaliseDirection) {
                m_direction = Normalised(m_direction);
            }
            return point;
        }
    }
    // A negative fraction matches no interval: the start is returned and the direction keeps its
    // old value.
    return m_startPosition;
}

// --- CSpline ---

void CSpline::AddControlPoint(const D3DXVECTOR3& position)
{
    m_controlPoints.push_back({0.0f, position});
    m_needsRebuild = true;
}

void CSpline::Clear()
{
    m_controlPoints.clear();
    m_segments.clear();
}

void CSpline::Rebuild()
{
    m_segments.clear();
    const int n = static_cast<int>(m_controlPoints.size());
    // The flag stays set, so each later query tries again and logs again.
    if (n < 2) {
        LogPrintf(g_Log, "Error: spline must have more than one point!");
        return;
    }
    m_needsRebuild = false;
    float start = 0;
    // n points give n − 1 segments: with P0 to P3, segment 0 uses P0, P0, P1, P2 and segment 2
    // uses P1, P2, P3, P3.
    for (int k = 0; k + 1 < n; ++k) {
        // The end points are doubled as outer controls so that the curve passes through every point.
        auto segment = std::make_shared<TSplineSegment>(TSplineSegment{
            start, start,
            CatmullRomSegment(m_controlPoints[std::max(k - 1, 0)].position, m_controlPoints[k].position,
                              m_controlPoints[k + 1].position, m_controlPoints[std::min(k + 2, n - 1)].position)});
        segment->curve.Build();
        segment->endDistance = start + segment->curve.GetLength();
        // Point k + 1 records the cumulative end; the first point keeps the zero AddControlPoint
        // gave it.
        m_controlPoints[k + 1].distance = segment->endDistance;
        start = segment->endDistance;
        m_segments.push_back(std::move(segment));
    }
}

bool CSpline::GetPointAtDistance(float distance, D3DXVECTOR3& out)
{
    if (m_needsRebuild) {
        Rebuild();
    }
    for (const auto& segment : m_segments) {
        // At a shared boundary the earlier segment matches; a distance below zero or past the last
        // end matches none and leaves `out` unchanged.
        if (segment->startDistance <= distance && distance <= segment->endDistance) {
            const float length = segment->endDistance - segment->startDistance;
            const float fraction = length > 0 ? (distance - segment->startDistance) / length : 0.0f;
            out = segment->curve.GetPointAtFraction(fraction);
            m_direction = segment->curve.GetDirection();
            return true;
        }
    }
    return false;
}

float CSpline::GetLength()
{
    if (m_needsRebuild) {
        Rebuild();
    }
    // With one point Rebuild assigns no distance, so the length reads zero.
    return m_controlPoints.empty() ? 0.0f : m_controlPoints.back().distance;
}

bool CSpline::GetPointAtChordDistance(float distance, float chord, D3DXVECTOR3& out)
{
    D3DXVECTOR3 origin;
    if (!GetPointAtDistance(distance, origin)) {
        return false;
    }
    if (chord <= 0) {
        out = origin;
        return true;
    }
    D3DXVECTOR3 previous = origin;
    // Example: chord 2 from distance 10 samples at 11.9, 12.0, 12.1 and on until a point lies 2 or
    // more away in a straight line; the result is then placed on the straight piece between that
    // sample and the one before, still inside.
    for (float d = distance + 0.95f * chord;; d += 0.05f * chord) {
        D3DXVECTOR3 point;
        if (!GetPointAtDistance(d, point)) {
            // For a positive chord the growing distance always runs off the end eventually; the
            // direction stays that of the last sample found on the spline.
            out = m_controlPoints.back().position;
            return true;
        }
        if (Distance(origin, point) >= chord) {
            out = ChordCrossing(origin, previous, point, chord);
            return true;
        }
        previous = point;
    }
}

void DrawLine3D(const D3DXVECTOR3& from, IDirect3DDevice9* device, const D3DXVECTOR3& to)
{
    const D3DXVECTOR3 vertices[2] = {from, to};
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZ);
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, sizeof(D3DXVECTOR3));
}

void CatmullRomSegment::DrawLines(int count, const D3DXCOLOR& color)
{
    DrawInColor(color, [this, count](IDirect3DDevice9* device) {
        // Fractions 0, 1/count … 1, as 0, 0.25, 0.5, 0.75, 1 for four pieces; a count of zero or
        // less draws nothing. Each call also rewrites the direction.
        D3DXVECTOR3 from = GetPointAtFraction(0);
        for (int i = 0; i < count; ++i) {
            const D3DXVECTOR3 to = GetPointAtFraction(static_cast<float>(i + 1) / static_cast<float>(count));
            DrawLine3D(from, device, to);
            from = to;
        }
    });
}

void CSpline::DrawDirection(float distance, float length, const D3DXCOLOR& color)
{
    D3DXVECTOR3 point;
    if (!GetPointAtDistance(distance, point))
        return;
    DrawInColor(color, [&](IDirect3DDevice9* device) { DrawLine3D(point, device, point + m_direction * length); });
}

void CSpline::DrawDebugInfo(CDebugInfo& overlay, const D3DXCOLOR& color)
{
    if (m_needsRebuild) {
        Rebuild();
    }
    if (m_controlPoints.empty()) {
        return;
    }
    DrawCurve(overlay, color, m_controlPoints.front().position, GetLength(),
              [this](float d, D3DXVECTOR3& p) { return GetPointAtDistance(d, p); });
}

// --- CSplinePath ---

void CSplinePath::AddPoint(const D3DXVECTOR3& position)
{
    m_built = false;
    m_points.push_back(position);
    // The fourth point makes the first curve, with all four points as its controls; fewer make
    // none.
    if (m_points.size() == 4) {
        TCubic first{0, 0, m_points[0], m_points[1], m_points[2], m_points[3]};
        first.endDistance = MeasureCubic(first);
        m_chainLength = first.endDistance;
        m_curves.push_back(first);
    } else if (m_points.size() >= 5) {
        // Split the newest curve at its middle and continue from there through the new point: the new curve
        // replaces the older one's second half and keeps the chain tangent-continuous.
        const TCubic last = m_curves.back();
        // De Casteljau at t = 0.5: Midpoint(abc, bcd) is the older curve's own middle point and
        // bcd the next control of its second half.
        const D3DXVECTOR3 ab = Midpoint(last.p0, last.p1), bc = Midpoint(last.p1, last.p2);
        const D3DXVECTOR3 cd = Midpoint(last.p2, last.p3);
        const D3DXVECTOR3 abc = Midpoint(ab, bc), bcd = Midpoint(bc, cd);
        // The middle point's distance is taken as halfway through the older curve's range: a range
        // of 4 to 10 gives 7.
        const float start = last.endDistance - (last.endDistance - last.startDistance) * 0.5f;
        TCubic next{start, start, Midpoint(abc, bcd), bcd, last.p3, position};
        next.endDistance = start + MeasureCubic(next);
        m_chainLength = next.endDistance;
        m_curves.push_back(next);
    }
}

void CSplinePath::Clear()
{
    m_points.clear();
    m_curves.clear();
    m_chainLength = 0;
    m_spline.Clear();
    m_built = false;
}

bool CSplinePath::GetCubicPoint(float distance, D3DXVECTOR3& out)
{
    // Before the fourth point there is no curve.
    if (m_points.size() < 4 || distance > m_chainLength || distance < 0) {
        return false;
    }
    // The newest curve covering a distance holds, as it replaced the second half of the one before.
    for (auto it = m_curves.rbegin(); it != m_curves.rend(); ++it) {
        if (it->startDistance <= distance && distance <= it->endDistance) {
            // t grows in proportion to the distance within the curve's range, not with arc length.
            const float t = (distance - it->startDistance) / (it->endDistance - it->startDistance);
            out = CubicPoint(*it, t);
            // At a curve's end this evaluates t = 1.01, beyond it.
            m_direction = Normalised(CubicPoint(*it, t + 0.01f) - out);
            return true;
        }
    }
    return false;
}

void CSplinePath::Build()
{
    m_spline.Clear();
    m_built = true;
    // CSpline::Clear leaves the flag alone, so it is set here even when no point is added below.
    m_spline.MarkForRebuild();
    // Without a point there is nothing to resample, not even a last point.
    if (m_points.empty()) {
        return;
    }
    if (!m_curves.empty() && m_resampleCount > 0) {
        // Example: chain 24 over 2 curves with a count of 3 gives step 4 and samples at 0, 4, 8,
        // 12, 16, since the loop stops once no more than one step remains; then the last point,
        // ending the chain at 24.
        const float step = m_chainLength / (static_cast<float>(m_curves.size()) * m_resampleCount);
        // A chain no longer than one step, such as one curve with a count of 1, gets only its last
        // point.
        if (m_chainLength > step) {
            D3DXVECTOR3 point = m_points.front();
            GetCubicPoint(0, point);
            m_spline.AddControlPoint(point);
            for (int k = 1; m_chainLength - k * step > step; ++k) {
                GetCubicPoint(k * step, point);
                m_spline.AddControlPoint(point);
            }
        }
    }
    // With fewer than four points this is the sole control point, so the spline has no segment,
    // its queries fail and its length is zero.
    m_spline.AddControlPoint(m_points.back());
}

bool CSplinePath::GetPositionAtDistance(float distance, D3DXVECTOR3& out)
{
    if (!m_built) {
        Build();
    }
    if (!m_spline.GetPointAtDistance(distance, out)) {
        return false;
    }
    m_direction = m_spline.GetDirection();
    return true;
}

float CSplinePath::GetLength()
{
    if (!m_built) {
        Build();
    }
    // The resampled spline's length, which can differ from the cubic chain's.
    return m_spline.GetLength();
}

void CSplinePath::SetResampleCount(int count)
{
    m_resampleCount = count;
    Build();
}

void CSplinePath::DrawDebugInfo(CDebugInfo& overlay, const D3DXCOLOR& color)
{
    if (!m_built) {
        Build();
    }
    // A built path holds at least its last point, so this returns only for a path with no points.
    if (m_spline.GetControlPoints().empty()) {
        return;
    }
    DrawCurve(overlay, color, m_spline.GetControlPoints().front().position, GetLength(),
              [this](float d, D3DXVECTOR3& p) { return GetPositionAtDistance(d, p); });
}
