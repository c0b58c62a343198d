// A route that something follows by distance: asked for the position at a distance along it, a path gives
// the point and the direction of travel there. A path is a smooth spline through points, a polyline with
// cumulative lengths, a straight segment or a circular arc, chosen by how it was built: over a walkable
// surface from a position to a goal, through given points, around a centre, or as a smooth bend from one
// path onto another. A looping path wraps distances around its length.
#pragma once

#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Scene/Navigation/NodeGridPathSearch.h"
#include "Scene/Navigation/Spline.h"

class CDebugInfo;
class Object;
class WalkableSurface;

// Whether another unit stands at a position; the unit manager of the scene scripting answers it for the
// unit that follows the path.
class IPositionOccupancy {
public:
    virtual ~IPositionOccupancy() = default;
    virtual bool IsPositionOccupied(const D3DXVECTOR3& position) const = 0;
};

class CPath {
public:
    enum Kind { kNone = 0, kSpline = 1, kPolyline = 2, kSegment = 3, kArc = 4 };
    enum ArcSense { kClockwise = 1, kCounterclockwise = 2 };

    struct TPolylinePoint {
        float cumulativeLength = 0;
        D3DXVECTOR3 position{0, 0, 0};
    };

    // Over the surface's net, from a position to the node at the goal position and on to the goal itself.
    bool BuildPath(const D3DXVECTOR3& from, const D3DXVECTOR3& goal);
    bool BuildPathToNode(const D3DXVECTOR3& from, NetNode* goal);
    bool BuildPathBetweenNodes(NetNode* from, NetNode* to);
    bool BuildLinePath(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    bool BuildArcPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, ArcSense sense, float span);
    // A bend of eleven spline points from start to end around the centre.
    bool BuildRoundPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    bool BuildRoundPath(const D3DXVECTOR3& start, const Object* centre, const Object* end);
    // A polyline through two or three points, a spline through four or more.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    // One cubic curve from the point at `distance` on this path onto `other`, joining it `blend` further on
    // than its point nearest to the start; `outDistance` receives the distance on `other` where it joins.
    bool BuildIntermediatePath(float distance, CPath* other, float* outDistance, float blend);
    // A custom path through `count` even samples of the source.
    bool BuildFromPath(CPath& source, int count);

    // False at and beyond the end of a path that does not loop; a looping path wraps `distance` in place.
    bool GetPositionAtDistance(float& distance, D3DXVECTOR3& out);
    float GetLength();
    const D3DXVECTOR3& GetDirection() const { return m_currentDirection; }
    const D3DXVECTOR3& GetCurrentPosition() const { return m_currentPosition; }
    // The nearest of 31 even samples along the path.
    bool FindNearestPosition(D3DXVECTOR3& outPosition, float& outDistance, const D3DXVECTOR3& point);
    // Whether a position up to `lookAhead` along the path cannot be had or is taken by another unit.
    bool IsBlockedAhead(const IPositionOccupancy& occupancy, float lookAhead, int count);
    // Whether the path ends within `lookAhead`, looping or not.
    bool EndsWithin(float lookAhead, int count);
    void Reset();
    void DrawDebugInfo(CDebugInfo& overlay);

    void SetSurface(WalkableSurface* surface) { m_surface = surface; }
    bool GetCheckSurface() const { return m_checkSurface; }
    void SetCheckSurface(bool check) { m_checkSurface = check; }
    bool GetLoop() const { return m_loop; }
    void SetLoop(bool loop) { m_loop = loop; }
    void ClearLoop() { m_loop = false; }
    void SetSimplify(bool simplify) { m_simplify = simplify; }

    Kind GetKind() const { return m_kind; }
    const NodeRoute& GetNodes() const { return m_nodes; }
    const std::vector<TPolylinePoint>& GetPolyline() const { return m_polyline; }
    CSplinePath& GetSplinePath() { return m_splinePath; }

private:
    bool SplinePosition(float distance, D3DXVECTOR3& out);
    bool PolylinePosition(float distance, D3DXVECTOR3& out);
    bool SegmentPosition(float distance, D3DXVECTOR3& out);
    bool ArcPosition(float distance, D3DXVECTOR3& out);
    // The point `angle` along the arc from its start, without the span's bound.
    bool ArcPoint(float angle, D3DXVECTOR3& out);
    // The last point of the path, as a position that can be had (false only where the path has no end).
    bool EndPosition(D3DXVECTOR3& out);
    void SetPolyline(const std::vector<D3DXVECTOR3>& points);
    void AppendPolylinePoint(const D3DXVECTOR3& position);
    bool BuildFromPoints(const std::vector<D3DXVECTOR3>& points, bool polylineOnly, const char* failure);

    WalkableSurface* m_surface = nullptr;
    NodeRoute m_nodes;
    CSplinePath m_splinePath;
    std::vector<TPolylinePoint> m_polyline;
    D3DXVECTOR3 m_segmentEnd{0, 0, 0};
    D3DXVECTOR3 m_segmentStart{0, 0, 0};
    D3DXVECTOR3 m_currentPosition{0, 0, 0};
    D3DXVECTOR3 m_currentDirection{0, 0, 0};
    Kind m_kind = kNone;
    D3DXVECTOR3 m_arcCentre{0, 0, 0};
    float m_arcRadius = 0;
    float m_arcStartAngle = 0;
    float m_arcSpan = 0;
    ArcSense m_arcSense = kClockwise;
    bool m_checkSurface = true;
    bool m_loop = false;
    bool m_simplify = true;
};
