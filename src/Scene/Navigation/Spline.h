// Curves that something follows by distance. A CSpline is a Catmull-Rom spline through control points whose
// segments are measured and re-mapped so that equal distances give equal steps along the curve. A
// CSplinePath turns a growing list of points into a smooth chain of cubic Bezier curves and resamples that
// chain at even spacing into the control points of its own CSpline.
#pragma once

#include <memory>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"

class CDebugInfo;

// One line from `from` to `to` on the device: position-only vertices, no vertex shader, one line-list
// primitive, with whatever other state the device holds.
void DrawLine3D(const D3DXVECTOR3& from, IDirect3DDevice9* device, const D3DXVECTOR3& to);

// The angle between two vectors, and the length of their cross product.
float AngleBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
float CrossProductLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

// Length of the Catmull-Rom curve from p1 to p2 by 19 chords; of the Hermite curve by 100.
float MeasureCatmullRom(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);
float MeasureHermite(const D3DXVECTOR3& startPosition, const D3DXVECTOR3& startTangent, const D3DXVECTOR3& endPosition,
                     const D3DXVECTOR3& endTangent);

// One Catmull-Rom piece from p1 (t = 0) to p2 (t = 1), with a table of the length covered at ten even steps
// of t so that a fraction of the length maps onto the curve evenly.
class CatmullRomSegment {
public:
    static constexpr int kSteps = 10;

    CatmullRomSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);

    void Build();
    // The point at a fraction (0 to 1) of the length; sets the direction.
    D3DXVECTOR3 GetPointAtFraction(float fraction);
    // Draws the curve on the state manager's device as `count` straight pieces of one colour.
    void DrawLines(int count, const D3DXCOLOR& color);

    float GetLength() const { return m_length; }
    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    const D3DXVECTOR3& GetPoint(int index) const { return m_points[index]; }

private:
    D3DXVECTOR3 Evaluate(float t) const;

    D3DXVECTOR3 m_points[4];
    float m_length = 0;
    std::vector<float> m_table;
    D3DXVECTOR3 m_direction{0, 0, 0};
};

// A Hermite piece with the same arc-length treatment; steps follow from its length and a spacing.
class HermiteSegment {
public:
    explicit HermiteSegment(float spacing = 1.0f) : m_spacing(spacing) {}

    void Set(const D3DXVECTOR3& startPosition, const D3DXVECTOR3& startTangent, const D3DXVECTOR3& endPosition,
             const D3DXVECTOR3& endTangent);
    void Build();
    // The point at a fraction of the length, searched from the last lookup on; the start when none fits.
    D3DXVECTOR3 GetPointAtFraction(float fraction, bool normaliseDirection = true);

    float GetLength() const { return m_length; }
    const D3DXVECTOR3& GetDirection() const { return m_direction; }

private:
    D3DXVECTOR3 Evaluate(float t) const;

    D3DXVECTOR3 m_startPosition{0, 0, 0};
    D3DXVECTOR3 m_startTangent{0, 0, 0};
    D3DXVECTOR3 m_endPosition{0, 0, 0};
    D3DXVECTOR3 m_endTangent{0, 0, 0};
    std::vector<float> m_table;
    int m_cursor = 0;
    unsigned m_steps = 0;
    float m_spacing;
    float m_length = 0;
    D3DXVECTOR3 m_direction{0, 0, 0};
};

class CSpline {
public:
    struct TControlPoint {
        float distance = 0;
        D3DXVECTOR3 position{0, 0, 0};
    };

    struct TSplineSegment {
        float startDistance = 0;
        float endDistance = 0;
        CatmullRomSegment curve;
    };

    void AddControlPoint(const D3DXVECTOR3& position);
    void Clear();
    void Rebuild();
    // Marks the spline for a rebuild on its next query, for owners that set the control points themselves.
    void MarkForRebuild() { m_needsRebuild = true; }

    bool GetPointAtDistance(float distance, D3DXVECTOR3& out);
    float GetLength();
    // The point whose straight distance from the point at `distance` is `chord`; the last control point when
    // the spline ends first.
    bool GetPointAtChordDistance(float distance, float chord, D3DXVECTOR3& out);

    void DrawDebugInfo(CDebugInfo& overlay, const D3DXCOLOR& color);
    // Draws, on the state manager's device, a line of `length` from the point at `distance` along the
    // spline's direction there; nothing for a distance off the spline.
    void DrawDirection(float distance, float length, const D3DXCOLOR& color);

    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    const std::vector<TControlPoint>& GetControlPoints() const { return m_controlPoints; }
    const std::vector<std::shared_ptr<TSplineSegment>>& GetSegments() const { return m_segments; }
    bool NeedsRebuild() const { return m_needsRebuild; }

private:
    std::vector<TControlPoint> m_controlPoints;
    D3DXVECTOR3 m_direction{0, 0, 0};
    // Copies of a spline share their segments.
    std::vector<std::shared_ptr<TSplineSegment>> m_segments;
    bool m_needsRebuild = true;
};

class CSplinePath {
public:
    struct TCubic {
        float startDistance = 0;
        float endDistance = 0;
        D3DXVECTOR3 p0, p1, p2, p3;
    };

    static constexpr int kLengthSamples = 20;

    void AddPoint(const D3DXVECTOR3& position);
    void Clear();
    void Build();
    bool GetPositionAtDistance(float distance, D3DXVECTOR3& out);
    float GetLength();
    // The point of the cubic chain itself at a distance; sets the direction.
    bool GetCubicPoint(float distance, D3DXVECTOR3& out);
    void SetResampleCount(int count);

    void DrawDebugInfo(CDebugInfo& overlay, const D3DXCOLOR& color);

    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    float GetChainLength() const { return m_chainLength; }
    const std::vector<D3DXVECTOR3>& GetPoints() const { return m_points; }
    const std::vector<TCubic>& GetCurves() const { return m_curves; }
    CSpline& GetSpline() { return m_spline; }

private:
    std::vector<D3DXVECTOR3> m_points;
    std::vector<TCubic> m_curves;
    float m_chainLength = 0;
    CSpline m_spline;
    bool m_built = false;
    int m_resampleCount = 3;
    D3DXVECTOR3 m_direction{0, 0, 0};
};
