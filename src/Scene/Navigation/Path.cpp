/*
 * A movement path of one kind at a time, spline, polyline, straight segment, arc or none, that
 * callers build and then follow by distance from its start. The Build methods set m_kind and the
 * data of that kind, some from routes over the walkable surface's grid; GetPositionAtDistance
 * dispatches on the kind, and its lookups also store the current position and, for most kinds, the
 * direction, which IsBlockedAhead, BuildIntermediatePath and later lookups read. A looping path
 * wraps distances past its length, and LoopSuspension turns that off where distances must run on
 * unwrapped. DrawDebugInfo draws whichever kind is set.
 */
#include "Scene/Navigation/Path.h"

#include <algorithm>
#include <cmath>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Object.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/Log.h"

namespace {

const D3DXCOLOR kBlue(0, 0, 255.0f, 255.0f);
const D3DXCOLOR kRed(255.0f, 0, 0, 255.0f);
const D3DXCOLOR kGreen(0, 255.0f, 0, 255.0f);

// Turns x and y counterclockwise by the angle in radians and keeps z: a quarter turn takes (1, 0,
// z) to (0, 1, z).
D3DXVECTOR3 TurnedAboutZ(const D3DXVECTOR3& v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

// Clears a path's loop flag for the life of the guard and restores it afterwards.
class LoopSuspension {
public:
    explicit LoopSuspension(CPath& path) : m_path(path), m_loop(path.GetLoop()) { path.ClearLoop(); }
    ~LoopSuspension() { m_path.SetLoop(m_loop); }
    LoopSuspension(const LoopSuspension&) = delete;
    LoopSuspension& operator=(const LoopSuspension&) = delete;

private:
    CPath& m_path;
    bool m_loop;
};

}  // namespace

// --- Following ---

bool CPath::GetPositionAtDistance(float& distance, D3DXVECTOR3& out)
{
    // distance goes by reference: on a looping path of length 10, a distance of 23 becomes 3 in
    // the caller's variable as well. Distances equal to the length, or negative, are not wrapped.
    if (m_kind != kNone && m_loop) {
        // A path without length has nothing to wrap around.
        const float length = GetLength();
        if (length > 0 && distance > length) {
            distance = std::fmod(distance, length);
        }
    }
    switch (m_kind) {
    case kSpline:
        return SplinePosition(distance, out);
    case kPolyline:
        return PolylinePosition(distance, out);
    case kSegment:
        return SegmentPosition(distance, out);
    case kArc:
        return ArcPosition(distance, out);
    case kNone:
        break;
    }
    return false;
}

bool CPath::SplinePosition(float distance, D3DXVECTOR3& out)
{
    const float length = m_splinePath.GetLength();
    const bool within = distance <= length;
    // Past the end the position is clamped to the end, yet the call answers false, so callers can
    // tell that they ran off the path.
    if (!m_splinePath.GetPositionAtDistance(within ? distance : length, out)) {
        return false;
    }
    m_currentPosition = out;
    m_currentDirection = m_splinePath.GetDirection();
    return within;
}

bool CPath::PolylinePosition(float distance, D3DXVECTOR3& out)
{
    if (m_polyline.empty()) {
        return false;
    }
    const size_t last = m_polyline.size() - 1;
    // Reaching the last cumulative length exactly counts as the end: the end point is given and
    // false returned.
    if (distance >= m_polyline[last].cumulativeLength) {
        out = m_currentPosition = m_polyline[last].position;
        if (last > 0) {
            m_currentDirection = Normalised(m_polyline[last].position - m_polyline[last - 1].position);
        }
        return false;
    }
    // Before the start there is no piece to follow: the start stands for it.
    if (distance < 0) {
        out = m_currentPosition = m_polyline[0].position;
        return false;
    }
    // Here 0 ≤ distance < last length, so the scan stops inside the list, and a.cumulativeLength ≤
    // distance < b.cumulativeLength keeps the denominator above zero even where points repeat.
    // With lengths 0, 4, 10 and distance 6, the piece runs from point 1 to point 2 and s = 2 / 6.
    size_t i = 1;
    while (m_polyline[i].cumulativeLength <= distance) {
        ++i;
    }
    const TPolylinePoint& a = m_polyline[i - 1];
    const TPolylinePoint& b = m_polyline[i];
    const float s = (distance - a.cumulativeLength) / (b.cumulativeLength - a.cumulativeLength);
    out = m_currentPosition = a.position + (b.position - a.position) * s;
    m_currentDirection = Normalised(b.position - a.position);
    return true;
}

bool CPath::SegmentPosition(float distance, D3DXVECTOR3& out)
{
    // A segment without length has no direction; the one stored before stays.
    if (m_segmentStart == m_segmentEnd) {
        out = m_currentPosition = m_segmentStart;
        return false;
    }
    const float length = Distance(m_segmentStart, m_segmentEnd);
    const D3DXVECTOR3 unit = (m_segmentEnd - m_segmentStart) / length;
    // Distances at or past the length clamp to the end and answer false.
    const bool within = length > distance;
    D3DXVECTOR3 result = m_segmentStart + unit * (within ? distance : length);
    if (m_checkSurface && m_surface) {
        // Only the height matters here: off the ground the point stays where it was.
        m_surface->IsValidPosition(result.x, result.y, &result);
    }
    out = m_currentPosition = result;
    return within;
}

bool CPath::ArcPosition(float distance, D3DXVECTOR3& out)
{
    // The distance becomes an angle in radians: a span of π on radius 2 ends at distance 2π.
    const float a = distance / m_arcRadius;
    // The negated test also fails a NaN angle; the end of the span fails here too, which is why
    // EndPosition calls ArcPoint directly.
    if (!(a < m_arcSpan)) {
        return false;
    }
    return ArcPoint(a, out);
}

bool CPath::ArcPoint(float a, D3DXVECTOR3& out)
{
    const float angle = m_arcSense == kClockwise ? m_arcStartAngle - a : m_arcStartAngle + a;
    const float x = m_arcCentre.x + m_arcRadius * std::cos(angle);
    const float y = m_arcCentre.y + m_arcRadius * std::sin(angle);
    // The height comes in through out, so callers seed it before the call.
    const D3DXVECTOR3 flat(x, y, out.z);
    out = flat;
    // When the surface rejects the point, the flat point goes back with false, and the current
    // position and direction stay as they were.
    if (m_checkSurface && m_surface && !m_surface->IsValidPosition(x, y, &out)) {
        out = flat;
        return false;
    }
    m_currentPosition = out;
    const float dx = x - m_arcCentre.x, dy = y - m_arcCentre.y;
    // The tangent is the radius turned a quarter turn in the sense of travel.
    m_currentDirection = Normalised(m_arcSense == kClockwise ? D3DXVECTOR3(dy, -dx, 0) : D3DXVECTOR3(-dy, dx, 0));
    return true;
}

float CPath::GetLength()
{
    switch (m_kind) {
    case kSpline:
        return m_splinePath.GetLength();
    case kPolyline:
        return m_polyline.empty() ? 0.0f : m_polyline.back().cumulativeLength;
    case kSegment:
        return Distance(m_segmentStart, m_segmentEnd);
    case kArc:
        return m_arcSpan * m_arcRadius;
    case kNone:
        break;
    }
    return 0;
}

bool CPath::FindNearestPosition(D3DXVECTOR3& outPosition, float& outDistance, const D3DXVECTOR3& point)
{
    const float length = GetLength();
    D3DXVECTOR3 nearest(0, 0, 0);
    float nearestDistance = 0;
    float nearestGap = 0;
    // Thirty-one samples at thirtieths of the length; ties keep the earlier sample. Each lookup
    // also moves this path's current position and direction.
    for (int i = 0; i <= 30; ++i) {
        float d = static_cast<float>(i) * length / 30.0f;
        // Seeding with the segment start gives arc samples their height.
        D3DXVECTOR3 sample = m_segmentStart;
        // The last sample is the end itself, which only a spline answers as a position along the way.
        if (!(i == 30 ? EndPosition(sample) : GetPositionAtDistance(d, sample))) {
            return false;
        }
        const float gap = Distance(sample, point);
        if (i == 0 || gap < nearestGap) {
            nearest = sample;
            nearestDistance = d;
            nearestGap = gap;
        }
    }
    outPosition = nearest;
    outDistance = nearestDistance;
    return true;
}

bool CPath::EndPosition(D3DXVECTOR3& out)
{
    float length = GetLength();
    switch (m_kind) {
    case kPolyline:
        // A polyline or segment looked up at its full length answers false although it sets the
        // end, so success is judged by whether there is any shape.
        PolylinePosition(length, out);
        return !m_polyline.empty();
    case kSegment:
        SegmentPosition(length, out);
        return !(m_segmentStart == m_segmentEnd);
    case kArc:
        // The full span, which ArcPosition would refuse.
        return ArcPoint(m_arcSpan, out);
    default:
        return GetPositionAtDistance(length, out);
    }
}

bool CPath::IsBlockedAhead(const IPositionOccupancy& occupancy, float lookAhead, int count)
{
    // A negative look-ahead counts as blocked.
    if (lookAhead < 0) {
        return true;
    }
    if (count < 1) {
        return false;
    }
    // Samples lie at even steps counted from the path's start, up to the shorter of its length and
    // the look-ahead: length 20, look-ahead 5 and count 5 give 1, 2, 3, 4 and 5. A sample the path
    // cannot place counts as blocked.
    const float step = std::min(GetLength(), lookAhead) / static_cast<float>(count);
    for (int i = 1; i <= count; ++i) {
        float d = static_cast<float>(i) * step;
        D3DXVECTOR3 position = m_currentPosition;
        if (!GetPositionAtDistance(d, position) || occupancy.IsPositionOccupied(position)) {
            return true;
        }
    }
    return false;
}

bool CPath::EndsWithin(float lookAhead, int count)
{
    if (lookAhead < 0) {
        return true;
    }
    if (count < 1) {
        return false;
    }
    // Without the suspension a looping path would wrap the samples and never run out. When the
    // look-ahead passes the length, the last sample lies at the length itself, where a polyline,
    // segment or arc answers false.
    LoopSuspension suspended(*this);
    const float step = std::min(GetLength(), lookAhead) / static_cast<float>(count);
    for (int i = 1; i <= count; ++i) {
        float d = static_cast<float>(i) * step;
        D3DXVECTOR3 position = m_currentPosition;
        if (!GetPositionAtDistance(d, position)) {
            return true;
        }
    }
    return false;
}

void CPath::Reset()
{
    // The loop flag and the segment and arc data are kept.
    m_kind = kNone;
    m_nodes.clear();
    m_polyline.clear();
    m_splinePath.Clear();
}

// --- Building ---

void CPath::AppendPolylinePoint(const D3DXVECTOR3& position)
{
    // The first point starts at 0 and each later one adds its distance from the one before: points
    // (0,0,0), (3,4,0) and (3,4,12) get 0, 5 and 17.
    const float length =
        m_polyline.empty() ? 0.0f : m_polyline.back().cumulativeLength + Distance(m_polyline.back().position, position);
    m_polyline.push_back({length, position});
}

void CPath::SetPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_kind = kPolyline;
    m_polyline.clear();
    for (const D3DXVECTOR3& point : points) {
        AppendPolylinePoint(point);
    }
}

bool CPath::BuildPathToNode(const D3DXVECTOR3& from, NetNode* goal)
{
    // Kind and loop are cleared first, so any failure below leaves no path to follow.
    m_kind = kNone;
    m_loop = false;
    if (!goal || !m_surface || !m_surface->IsInitialised()) {
        return false;
    }
    // The net form appends, so the node list is emptied here.
    m_nodes.clear();
    if (!NodeGridPathSearch::FindPathFromPosition(m_surface->GetNet(), from, goal, m_nodes, m_simplify)) {
        return false;
    }
    const size_t n = m_nodes.size();
    if (n >= 6) {
        // The start node and the goal node are left out: the curve sets out from the position itself, and the
        // goal follows from the caller.
        m_kind = kSpline;
        m_splinePath.Clear();
        m_splinePath.AddPoint(from);
        for (size_t i = 1; i + 1 < n; ++i) {
            m_splinePath.AddPoint(m_nodes[i]->GetPosition());
        }
        return true;
    }
    // The polyline starts at the position itself and then passes every route node, the start node
    // and the goal included.
    std::vector<D3DXVECTOR3> points{from};
    for (const NetNode* node : m_nodes) {
        points.push_back(node->GetPosition());
    }
    SetPolyline(points);
    return true;
}

bool CPath::BuildPath(const D3DXVECTOR3& from, const D3DXVECTOR3& goal)
{
    m_loop = false;
    NetNode* goalNode = m_surface ? m_surface->GetNodeAt(goal.x, goal.y) : nullptr;
    if (!goalNode || !BuildPathToNode(from, goalNode)) {
        return false;
    }
    // The goal point takes the goal node's height.
    const D3DXVECTOR3 goalPoint(goal.x, goal.y, goalNode->GetZ());
    if (m_kind == kPolyline) {
        const D3DXVECTOR3& node = goalNode->GetPosition();
        const float horizontal = std::hypot(goalPoint.x - node.x, goalPoint.y - node.y);
        // The node list ends at the goal node, so the last polyline point is that node, and only
        // the horizontal gap to the goal point is added to the length.
        m_polyline.push_back({m_polyline.back().cumulativeLength + horizontal, goalPoint});
    } else {
        m_splinePath.AddPoint(goalPoint);
    }
    return true;
}

bool CPath::BuildPathBetweenNodes(NetNode* from, NetNode* to)
{
    m_kind = kNone;
    m_loop = false;
    if (!to || !m_surface || !m_surface->IsInitialised() || !from || from == to) {
        return false;
    }
    m_nodes.clear();
    if (!NodeGridPathSearch::FindPath(m_surface->GetNet(), from, to, m_nodes, m_simplify) || m_nodes.size() <= 1) {
        return false;
    }
    std::vector<D3DXVECTOR3> points;
    for (const NetNode* node : m_nodes) {
        points.push_back(node->GetPosition());
    }
    // Unlike BuildPathToNode, the spline here keeps both end nodes, and five nodes already make
    // one.
    if (points.size() >= 5) {
        m_kind = kSpline;
        m_splinePath.Clear();
        for (const D3DXVECTOR3& point : points) {
            m_splinePath.AddPoint(point);
        }
    } else {
        SetPolyline(points);
    }
    return true;
}

bool CPath::BuildLinePath(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    m_kind = kSegment;
    m_loop = false;
    m_segmentStart = from;
    m_segmentEnd = to;
    // Equal ends leave the earlier direction in place.
    if (from != to) {
        m_currentDirection = Normalised(to - from);
    }
    return true;
}

bool CPath::BuildArcPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, ArcSense sense, float span)
{
    m_kind = kArc;
    m_loop = false;
    m_arcCentre = centre;
    m_segmentStart = start;
    m_arcSense = sense;
    m_arcSpan = span;
    DirectionToAngles(start - centre, &m_arcStartAngle, nullptr);
    // The radius lies 1% beyond the start: a start 10 from the centre gives radius 10.1. A start
    // on the centre gives 0 and false, with the kind already set to arc.
    m_arcRadius = Distance(start, centre) * 1.01f;
    return m_arcRadius > 0;
}

bool CPath::BuildRoundPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    m_kind = kSpline;
    m_loop = false;
    m_splinePath.Clear();
    const float r1 = Distance(centre, start), r2 = Distance(centre, end);
    const D3DXVECTOR3 ds = Normalised(start - centre), de = Normalised(end - centre);
    const float theta = std::atan2(CrossProductLength(de, ds), D3DXVec3Dot(&de, &ds));
    // The sign of the z part of ds × de: positive when the end lies counterclockwise of the start,
    // so the turn goes that way.
    const float sense = de.y * ds.x - de.x * ds.y > 0 ? 1.0f : -1.0f;
    m_splinePath.AddPoint(start);
    // Nine inner points at tenths of the turn, the radius blending linearly: at share 0.5 the
    // point lies halfway round at the mean of the two radii. With start and end the spline holds
    // 11 points.
    for (int i = 1; i <= 9; ++i) {
        const float share = static_cast<float>(i) / 10.0f;
        const float radius = (1 - share) * r1 + share * r2;
        m_splinePath.AddPoint(centre + TurnedAboutZ(ds, sense * share * theta) * radius);
    }
    m_splinePath.AddPoint(end);
    return true;
}

bool CPath::BuildRoundPath(const D3DXVECTOR3& start, const Object* centre, const Object* end)
{
    if (!centre || !end || centre == end) {
        return false;
    }
    return BuildRoundPath(start, centre->GetWorldPosition(), end->GetWorldPosition());
}

bool CPath::BuildFromPoints(const std::vector<D3DXVECTOR3>& points, bool polylineOnly, const char* failure)
{
    // Reset keeps the loop flag, so it is cleared here too; a failure leaves no path.
    Reset();
    m_loop = false;
    if (points.size() < 2) {
        LogPrintf(g_Log, "%s", failure);
        return false;
    }
    // Two or three points always make a polyline.
    if (polylineOnly || points.size() < 4) {
        SetPolyline(points);
        return true;
    }
    m_kind = kSpline;
    for (const D3DXVECTOR3& point : points) {
        m_splinePath.AddPoint(point);
    }
    return true;
}

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    return BuildFromPoints(points, false,
                           "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    return BuildFromPoints(points, true,
                           "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
}

bool CPath::BuildIntermediatePath(float distance, CPath* other, float* outDistance, float blend)
{
    if (!other) {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    // Seeding with the current position gives an arc lookup its height.
    D3DXVECTOR3 p0 = m_currentPosition;
    if (!GetPositionAtDistance(distance, p0)) {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get initial position on this "
                         "path.\n");
        return false;
    }
    // The direction the lookup just stored.
    const D3DXVECTOR3 t0 = m_currentDirection;
    D3DXVECTOR3 pn;
    float dn = 0;
    if (!other->FindNearestPosition(pn, dn, p0)) {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new "
                         "path.\n");
        return false;
    }
    // Without blending, the bridge is a straight segment to the nearest point.
    if (blend == 0) {
        return BuildLinePath(p0, pn);
    }
    // From here this path's earlier shape is gone. It becomes a four-point spline: p0, a handle a
    // third of the blend along the direction at p0, a handle a third of the blend back from p2,
    // and p2, which lies the blend distance further along the other path.
    Reset();
    m_loop = false;
    m_kind = kSpline;
    m_splinePath.AddPoint(p0);
    m_splinePath.AddPoint(p0 + t0 * (blend / 3));
    float d2 = dn + blend;
    D3DXVECTOR3 p2 = pn;
    // d2 goes by reference, so on a looping other path it may come back wrapped, and that is the
    // value the caller receives.
    if (!other->GetPositionAtDistance(d2, p2)) {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get additional position on new "
                         "path.\n");
        Reset();
        return false;
    }
    const D3DXVECTOR3 t2 = other->GetDirection();
    m_splinePath.AddPoint(p2 - t2 * (blend / 3));
    m_splinePath.AddPoint(p2);
    if (outDistance) {
        *outDistance = d2;
    }
    return true;
}

bool CPath::BuildFromPath(CPath& source, int count)
{
    if (count <= 2) {
        return false;
    }
    const float length = source.GetLength();
    std::vector<D3DXVECTOR3> samples;
    D3DXVECTOR3 sample = source.m_currentPosition;
    for (int i = 0; i < count; ++i) {
        // Both ends are sampled: count 5 on length 8 gives 0, 2, 4, 6 and 8. The lookups' answers
        // are ignored, so a sample the source cannot place repeats the one before it; the lookups
        // also move the source's current position.
        float d = static_cast<float>(i) * length / static_cast<float>(count - 1);
        source.GetPositionAtDistance(d, sample);
        samples.push_back(sample);
    }
    // A looping source closes the samples back onto the first.
    if (source.GetLoop()) {
        samples.push_back(samples.front());
    }
    // BuildCustomPath clears the loop flag, so the source's flag is set again after it.
    const bool loop = source.GetLoop();
    const bool built = BuildCustomPath(samples);
    m_loop = loop;
    return built;
}

// --- Drawing ---

void CPath::DrawDebugInfo(CDebugInfo& overlay)
{
    // The suspension keeps arc distances from wrapping while drawing.
    LoopSuspension suspended(*this);
    switch (m_kind) {
    case kSpline:
        if (!m_splinePath.GetPoints().empty()) {
            m_splinePath.DrawDebugInfo(overlay, kBlue);
            // Markers at the start and 0.01 short of the end.
            for (const float d : {0.0f, m_splinePath.GetLength() - 0.01f}) {
                D3DXVECTOR3 point;
                if (m_splinePath.GetPositionAtDistance(d, point)) {
                    overlay.AddPointMarker(1.0f, point, kRed);
                }
            }
        }
        break;
    case kPolyline:
        if (m_polyline.size() >= 2) {
            overlay.AddPointMarker(1.0f, m_polyline.front().position, kRed);
            for (size_t i = 1; i < m_polyline.size(); ++i) {
                // Pieces alternate blue and red.
                overlay.AddLine(m_polyline[i - 1].position, m_polyline[i].position, i % 2 ? kBlue : kRed);
            }
            overlay.AddPointMarker(1.0f, m_polyline.back().position, kRed);
        }
        break;
    case kSegment:
        overlay.AddLine(m_segmentStart, m_segmentEnd, kBlue);
        break;
    case kArc: {
        // Nine pieces of a tenth of the length each, from the start to nine tenths of the way
        // round.
        const float step = m_arcSpan * m_arcRadius / 10.0f;
        for (int i = 1; i <= 9; ++i) {
            float d0 = static_cast<float>(i - 1) * step, d1 = static_cast<float>(i) * step;
            D3DXVECTOR3 a = m_segmentStart, b = m_segmentStart;
            if (GetPositionAtDistance(d0, a) && GetPositionAtDistance(d1, b)) {
                overlay.AddLine(a, b, kGreen);
            }
        }
        break;
    }
    case kNone:
        break;
    }
}
