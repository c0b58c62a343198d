/*
 * Tests CPath through each of its builders: straight lines, arcs, custom point lists that become
 * polylines or splines depending on how many points they hold, round paths about a centre,
 * intermediate paths that join another path, and routes over a WalkableSurface. Most checks walk a
 * path with GetPositionAtDistance. It takes the distance by reference, and a looping path writes
 * the wrapped value back into it. It answers false at or past the end, yet lines and polylines
 * still set the end point while arcs leave the output untouched. Nearest-position, end-within and
 * blocked-ahead queries run on finished paths. Surface builds fail until SetSurface is given a
 * generated surface, which PathOverSurfaceTest builds over 8 x 8 flat ground.
 */
#include "Scene/Navigation/Path.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Scene/GroundFixture.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scene/SceneTestSupport.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

// Tolerance for every position and length check unless a test gives its own.
constexpr float kPathTolerance = 1e-3f;

// Distance in the x-y plane only, so round paths are checked for radius apart from their height.
float HorizontalDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Every position farther out than `x` along +x is taken.
class TakenBeyond : public IPositionOccupancy {
public:
    explicit TakenBeyond(float x) : m_x(x) {}
    // Strictly greater, so the position at exactly m_x itself counts as free.
    bool IsPositionOccupied(const D3DXVECTOR3& position) const override { return position.x > m_x; }

private:
    float m_x;
};

}  // namespace

TEST(PathTest, PolylineDistancesInterpolateAndReportTheEnd)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)}));
    ASSERT_EQ(CPath::kPolyline, path.GetKind());
    EXPECT_FLOAT_EQ(10.0f, path.GetLength());

    struct Case {
        float distance;
        float x;
        bool within;
    };
    // 4 lies inside; 0 is the start and answers true; 10, the exact end, already answers false; 12
    // answers false with the point held at x = 10.
    for (const Case& c : {Case{4, 4, true}, Case{0, 0, true}, Case{10, 10, false}, Case{12, 10, false}}) {
        float d = c.distance;
        D3DXVECTOR3 point(-1, -1, -1);
        EXPECT_EQ(c.within, path.GetPositionAtDistance(d, point)) << c.distance;
        SceneTest::ExpectNear(D3DXVECTOR3(c.x, 0, 0), point, kPathTolerance);
        // A single straight piece keeps direction +x at every distance, including past the end.
        SceneTest::ExpectNear(D3DXVECTOR3(1, 0, 0), path.GetDirection(), kPathTolerance);
        // Without looping the caller's distance comes back unchanged.
        EXPECT_EQ(c.distance, d);
    }

    // Cumulative lengths run over every piece.
    ASSERT_TRUE(path.BuildCustomPathPolyline(
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 4, 0), D3DXVECTOR3(3, 4, 2), D3DXVECTOR3(3, 0, 2)}));
    // The pieces measure 5, 2 and 4, giving 11 in all.
    EXPECT_FLOAT_EQ(11.0f, path.GetLength());
    float d = 6;
    D3DXVECTOR3 point;
    ASSERT_TRUE(path.GetPositionAtDistance(d, point));
    // Distance 6 lies 1 into the second piece, (3, 4, 0) to (3, 4, 2), so the point is (3, 4, 1)
    // and the direction is +z.
    SceneTest::ExpectNear(D3DXVECTOR3(3, 4, 1), point, kPathTolerance);
    SceneTest::ExpectNear(D3DXVECTOR3(0, 0, 1), path.GetDirection(), kPathTolerance);
}

TEST(PathTest, LoopingWrapsTheCallersDistance)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)}));
    path.SetLoop(true);
    float d = 25;
    D3DXVECTOR3 point;
    ASSERT_TRUE(path.GetPositionAtDistance(d, point));
    // 25 on a loop of length 10 wraps to 5, and the wrapped value is written back.
    EXPECT_FLOAT_EQ(5.0f, d);
    SceneTest::ExpectNear(D3DXVECTOR3(5, 0, 0), point, kPathTolerance);

    // Every build clears the loop.
    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 4, 0)));
    // Building a new path turns looping off even though SetLoop(true) came before.
    EXPECT_FALSE(path.GetLoop());

    // A looping path without length has nothing to wrap around.
    path.BuildLinePath(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1));
    path.SetLoop(true);
    d = 3;
    // With zero length there is nothing to wrap against, so the call answers false and leaves d at
    // 3.
    EXPECT_FALSE(path.GetPositionAtDistance(d, point));
    EXPECT_EQ(3.0f, d);
}

TEST(PathTest, StraightSegmentsStopAtTheirEnd)
{
    CPath path;
    // A zero-length segment still builds, but every distance answers false with the point at its
    // only position.
    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1)));
    for (float d : {0.0f, 1.0f, 50.0f}) {
        D3DXVECTOR3 point;
        EXPECT_FALSE(path.GetPositionAtDistance(d, point));
        SceneTest::ExpectNear(D3DXVECTOR3(1, 1, 1), point, kPathTolerance);
    }

    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 8, 6)));
    // (0, 8, 6) is 10 long, giving direction (0, 0.8, 0.6) and (0, 4, 3) halfway.
    EXPECT_FLOAT_EQ(10.0f, path.GetLength());
    SceneTest::ExpectNear(D3DXVECTOR3(0, 0.8f, 0.6f), path.GetDirection(), kPathTolerance);
    float d = 5;
    D3DXVECTOR3 point;
    EXPECT_TRUE(path.GetPositionAtDistance(d, point));
    SceneTest::ExpectNear(D3DXVECTOR3(0, 4, 3), point, kPathTolerance);
    d = 10;
    // The exact end answers false but still gives the end point.
    EXPECT_FALSE(path.GetPositionAtDistance(d, point));
    SceneTest::ExpectNear(D3DXVECTOR3(0, 8, 6), point, kPathTolerance);
}

TEST(PathTest, ArcsTurnAroundTheirCentreAndEndAtTheirSpan)
{
    const D3DXVECTOR3 centre(1, 1, 0);
    for (const CPath::ArcSense sense : {CPath::kClockwise, CPath::kCounterclockwise}) {
        CPath path;
        ASSERT_TRUE(path.BuildArcPath(D3DXVECTOR3(3, 1, 0), centre, sense, 2));
        const float radius = 2.02f;
        // The path is as long as the span of 2 times the radius the test expects.
        EXPECT_NEAR(2 * radius, path.GetLength(), kPathTolerance);

        float d = radius * D3DX_PI / 2;
        D3DXVECTOR3 point(0, 0, 7);
        // The output's z starts at 7 and comes back as 7, so only x and y are set along the arc.
        ASSERT_TRUE(path.GetPositionAtDistance(d, point));
        const float side = sense == CPath::kClockwise ? -1.0f : 1.0f;
        // A quarter turn from (3, 1) puts the point straight below the centre when clockwise and
        // straight above it when counterclockwise, and both head along -x there.
        SceneTest::ExpectNear(D3DXVECTOR3(1, 1 + side * radius, 7), point, kPathTolerance);
        SceneTest::ExpectNear(D3DXVECTOR3(-1, 0, 0), path.GetDirection(), kPathTolerance);

        for (float beyond : {path.GetLength(), path.GetLength() + 1}) {
            D3DXVECTOR3 unchanged(9, 9, 9);
            EXPECT_FALSE(path.GetPositionAtDistance(beyond, unchanged));
            // At or past its length an arc answers false and leaves the output point as it was.
            SceneTest::ExpectNear(D3DXVECTOR3(9, 9, 9), unchanged, kPathTolerance);
        }
    }
    CPath flat;
    // A start on the centre gives no radius, so the build fails.
    EXPECT_FALSE(flat.BuildArcPath(centre, centre, CPath::kClockwise, 1));
}

TEST(PathTest, CustomPathsChooseTheirKindByPointCount)
{
    CPath path;
    const std::vector<D3DXVECTOR3> four{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(4, 2, 0),
                                        D3DXVECTOR3(4, 4, 0)};
    // Three points make a polyline and four make a spline.
    ASSERT_TRUE(path.BuildCustomPath({four[0], four[1], four[2]}));
    EXPECT_EQ(CPath::kPolyline, path.GetKind());
    ASSERT_TRUE(path.BuildCustomPath(four));
    EXPECT_EQ(CPath::kSpline, path.GetKind());

    D3DXVECTOR3 point;
    float d = 0;
    ASSERT_TRUE(path.GetPositionAtDistance(d, point));
    SceneTest::ExpectNear(four[0], point, kPathTolerance);
    d = path.GetLength();
    // Unlike a polyline, a spline answers true at exactly its length.
    ASSERT_TRUE(path.GetPositionAtDistance(d, point));
    SceneTest::ExpectNear(four[3], point, kPathTolerance);
    d = path.GetLength() + 1;
    EXPECT_FALSE(path.GetPositionAtDistance(d, point));
    SceneTest::ExpectNear(four[3], point, kPathTolerance);

    LogWatch log;
    EXPECT_FALSE(path.BuildCustomPath({four[0]}));
    EXPECT_FALSE(path.BuildCustomPathPolyline({}));
    // A failed build leaves the path with no kind, and each failure logs its own message.
    EXPECT_EQ(CPath::kNone, path.GetKind());
    EXPECT_EQ((std::vector<std::string>{
                  "Error at function CPath::BuildCustomPath not enough points, must be at least 2.",
                  "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2."}),
              log.Messages());
}

TEST(PathTest, RoundPathsBendAroundTheCentreWithGrowingRadius)
{
    const D3DXVECTOR3 centre(5, 5, 2);
    struct Case {
        D3DXVECTOR3 start, end;
        float r1, r2;
    };
    const Case cases[] = {
        {D3DXVECTOR3(8, 5, 2), D3DXVECTOR3(5, 8, 2), 3, 3},
        {D3DXVECTOR3(5, 4, 2), D3DXVECTOR3(7, 5, 2), 1, 2},
    };
    for (const Case& c : cases) {
        CPath path;
        ASSERT_TRUE(path.BuildRoundPath(c.start, centre, c.end));
        const std::vector<D3DXVECTOR3>& points = path.GetSplinePath().GetPoints();
        // Eleven points, meaning ten even steps from start to end.
        ASSERT_EQ(11u, points.size());
        SceneTest::ExpectNear(c.start, points.front(), kPathTolerance);
        SceneTest::ExpectNear(c.end, points.back(), kPathTolerance);
        float previousAngle = std::atan2(c.start.y - centre.y, c.start.x - centre.x);
        for (size_t i = 1; i < 10; ++i) {
            const float share = static_cast<float>(i) / 10;
            // The radius blends linearly from r1 to r2; in the second case it goes from 1 at (5,
            // 4) to 2 at (7, 5).
            EXPECT_NEAR((1 - share) * c.r1 + share * c.r2, HorizontalDistance(points[i], centre), kPathTolerance);
            EXPECT_NEAR(2.0f, points[i].z, kPathTolerance);
            // Both bends are a quarter turn counterclockwise, in even steps.
            const float angle = std::atan2(points[i].y - centre.y, points[i].x - centre.x);
            // Ten steps of pi / 20 make the quarter turn; std::remainder folds each angle
            // difference into one turn so the jump at plus or minus pi does no harm.
            EXPECT_NEAR(D3DX_PI / 20, std::remainder(angle - previousAngle, 2 * D3DX_PI), kPathTolerance);
            previousAngle = angle;
        }
    }
    CPath path;
    EXPECT_FALSE(path.BuildRoundPath(D3DXVECTOR3(0, 0, 0), nullptr, nullptr));
}

TEST(PathTest, IntermediatePathsJoinTheOtherPathFurtherOn)
{
    CPath from, onto;
    ASSERT_TRUE(from.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
    ASSERT_TRUE(onto.BuildCustomPath({D3DXVECTOR3(12, -4, 0), D3DXVECTOR3(12, 0, 0), D3DXVECTOR3(12, 4, 0),
                                      D3DXVECTOR3(12, 8, 0), D3DXVECTOR3(12, 12, 0)}));

    float joined = -1;
    // From distance 0 the path stays a segment and `joined` is left at -1.
    ASSERT_TRUE(from.BuildIntermediatePath(0, &onto, &joined, 0));
    EXPECT_EQ(-1.0f, joined);
    EXPECT_EQ(CPath::kSegment, from.GetKind());

    from.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
    // From 5 with a last argument of 3 the path becomes a spline of four points: the start at (5,
    // 0, 0), one unit on along the old direction, and a join on `onto`.
    ASSERT_TRUE(from.BuildIntermediatePath(5, &onto, &joined, 3));
    EXPECT_EQ(CPath::kSpline, from.GetKind());
    const std::vector<D3DXVECTOR3>& points = from.GetSplinePath().GetPoints();
    ASSERT_EQ(4u, points.size());
    SceneTest::ExpectNear(D3DXVECTOR3(5, 0, 0), points[0], kPathTolerance);
    SceneTest::ExpectNear(D3DXVECTOR3(6, 0, 0), points[1], kPathTolerance);
    D3DXVECTOR3 end;
    ASSERT_TRUE(onto.GetPositionAtDistance(joined, end));
    SceneTest::ExpectNear(end, points[3], kPathTolerance);
    // The join lies further along `onto`, above y = 0, not at its nearest point.
    EXPECT_GT(end.y, 0.0f);

    LogWatch log;
    // A null target path answers false and logs.
    EXPECT_FALSE(from.BuildIntermediatePath(0, nullptr, &joined, 1));
    EXPECT_EQ("Error at function CPath::BuildIntermediatePath, new path is null.", log.Messages().at(0));
}

TEST(PathTest, NearestPositionsAndLookAheads)
{
    CPath spline;
    ASSERT_TRUE(spline.BuildCustomPath(
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(6, 0, 0), D3DXVECTOR3(9, 0, 0)}));
    D3DXVECTOR3 nearest;
    float distance = -1;
    ASSERT_TRUE(spline.FindNearestPosition(nearest, distance, D3DXVECTOR3(9, 5, 0)));
    // From (9, 5) the spline's nearest point is its end, and the distance reported is the full
    // length.
    SceneTest::ExpectNear(D3DXVECTOR3(9, 0, 0), nearest, 1e-2f);
    EXPECT_NEAR(spline.GetLength(), distance, 1e-3f);

    // Polylines report their end with false; the search takes the end as its last sample all the same.
    CPath line;
    ASSERT_TRUE(line.BuildCustomPath({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)}));
    ASSERT_TRUE(line.FindNearestPosition(nearest, distance, D3DXVECTOR3(3, 1, 0)));
    SceneTest::ExpectNear(D3DXVECTOR3(3, 0, 0), nearest, kPathTolerance);
    EXPECT_NEAR(3.0f, distance, kPathTolerance);
    // Past the polyline's end the search clamps to (10, 0) at distance 10.
    ASSERT_TRUE(line.FindNearestPosition(nearest, distance, D3DXVECTOR3(15, 1, 0)));
    SceneTest::ExpectNear(D3DXVECTOR3(10, 0, 0), nearest, kPathTolerance);
    EXPECT_NEAR(10.0f, distance, kPathTolerance);

    // Observed outcomes on the length-10 line: (5, 5) is false, (20, 5) and (-1, 5) are true, a
    // look-ahead of 0 is false; after looping (20, 5) stays true.
    EXPECT_FALSE(line.EndsWithin(5, 5));
    EXPECT_TRUE(line.EndsWithin(20, 5));
    EXPECT_TRUE(line.EndsWithin(-1, 5));
    EXPECT_FALSE(line.EndsWithin(20, 0));
    line.SetLoop(true);
    EXPECT_TRUE(line.EndsWithin(20, 5));
    EXPECT_TRUE(line.GetLoop());

    line.SetLoop(false);
    // Nothing beyond x = 6 lies within 5 ahead of distance 5, but 4 ahead of distance 8 reaches x
    // = 12; past the end the call answers true, and a look-ahead of 0 answers false.
    EXPECT_FALSE(line.IsBlockedAhead(TakenBeyond(6), 5, 5));
    EXPECT_TRUE(line.IsBlockedAhead(TakenBeyond(6), 8, 4));
    EXPECT_TRUE(line.IsBlockedAhead(TakenBeyond(100), 20, 4));
    EXPECT_FALSE(line.IsBlockedAhead(TakenBeyond(0), 5, 0));
}

TEST(PathTest, SurfaceBuildsNeedAnInitialisedSurface)
{
    CPath path;
    NetNode node(0, 0, 0);
    // Without any surface, and then with one never generated, every surface build fails and the
    // kind stays kNone.
    EXPECT_FALSE(path.BuildPath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 0)));
    WalkableSurface surface;
    path.SetSurface(&surface);
    EXPECT_FALSE(path.BuildPath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 0)));
    EXPECT_FALSE(path.BuildPathToNode(D3DXVECTOR3(0, 0, 0), &node));
    EXPECT_FALSE(path.BuildPathBetweenNodes(&node, &node));
    EXPECT_EQ(CPath::kNone, path.GetKind());
}

TEST(PathTest, NearestPositionsOnSegmentsAndArcsReachTheirEnd)
{
    D3DXVECTOR3 nearest;
    float distance = -1;
    CPath segment;
    ASSERT_TRUE(segment.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 6, 0)));
    ASSERT_TRUE(segment.FindNearestPosition(nearest, distance, D3DXVECTOR3(1, 2, 0)));
    SceneTest::ExpectNear(D3DXVECTOR3(0, 2, 0), nearest, kPathTolerance);
    // Beyond the segment's far end the nearest point clamps to (0, 6, 0) at distance 6.
    ASSERT_TRUE(segment.FindNearestPosition(nearest, distance, D3DXVECTOR3(0, 9, 0)));
    SceneTest::ExpectNear(D3DXVECTOR3(0, 6, 0), nearest, kPathTolerance);
    EXPECT_NEAR(6.0f, distance, kPathTolerance);
    // A segment without length has no position to give.
    CPath point;
    ASSERT_TRUE(point.BuildLinePath(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 1, 0)));
    EXPECT_FALSE(point.FindNearestPosition(nearest, distance, D3DXVECTOR3(0, 0, 0)));

    // A quarter arc counterclockwise from +x: the nearest to a point up the y axis is its end.
    CPath arc;
    ASSERT_TRUE(arc.BuildArcPath(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0), CPath::kCounterclockwise,
                                 static_cast<float>(M_PI / 2)));
    nearest = D3DXVECTOR3(0, 0, 0);
    ASSERT_TRUE(arc.FindNearestPosition(nearest, distance, D3DXVECTOR3(0, 5, 0)));
    // The quarter arc ends straight up the y axis at y = 1.01, the radius this arc is built with,
    // at distance equal to its length.
    SceneTest::ExpectNear(D3DXVECTOR3(0, 1.01f, 0), nearest, kPathTolerance);
    EXPECT_NEAR(arc.GetLength(), distance, kPathTolerance);
}

TEST(PathTest, IntermediatePathsJoinPolylinesSegmentsAndArcs)
{
    CPath line, segment, arc;
    ASSERT_TRUE(line.BuildCustomPath({D3DXVECTOR3(12, -4, 0), D3DXVECTOR3(12, 4, 0), D3DXVECTOR3(12, 12, 0)}));
    ASSERT_TRUE(segment.BuildLinePath(D3DXVECTOR3(12, -4, 0), D3DXVECTOR3(12, 12, 0)));
    ASSERT_TRUE(arc.BuildArcPath(D3DXVECTOR3(12, 0, 0), D3DXVECTOR3(20, 0, 0), CPath::kClockwise,
                                 static_cast<float>(M_PI / 2)));
    // The join must land on `onto` at the distance written to `joined`, whatever the kind of
    // `onto`.
    for (CPath* onto : {&line, &segment, &arc}) {
        CPath from;
        ASSERT_TRUE(from.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
        float joined = -1;
        ASSERT_TRUE(from.BuildIntermediatePath(5, onto, &joined, 2)) << onto->GetKind();
        EXPECT_EQ(CPath::kSpline, from.GetKind());
        D3DXVECTOR3 end;
        onto->GetPositionAtDistance(joined, end);
        SceneTest::ExpectNear(end, from.GetSplinePath().GetPoints().back(), kPathTolerance);
    }
}

// Paths over the net of a surface generated over flat ground of 8 x 8 unit cells.
class PathOverSurfaceTest : public SceneTest::GroundFixture {
protected:
    // `keep` is handed to the fixture's Ground with two cell indices; the default keeps every
    // cell.
    void Generate(const std::function<bool(int, int)>& keep = [](int, int) { return true; })
    {
        ASSERT_TRUE(m_surface.Generate(Ground(8, SceneTest::Flat, keep), 8, 8));
        m_path.SetSurface(&m_surface);
    }

    WalkableSurface m_surface;
    CPath m_path;
};

TEST_F(PathOverSurfaceTest, AShortRouteIsAPolylineFromThePositionOverItsNodesToTheGoal)
{
    Generate();
    const D3DXVECTOR3 from(0.2f, 0.2f, 0), goal(2.3f, 0.2f, 0);
    ASSERT_TRUE(m_path.BuildPath(from, goal));
    ASSERT_EQ(CPath::kPolyline, m_path.GetKind());
    const auto& polyline = m_path.GetPolyline();
    const NodeRoute& nodes = m_path.GetNodes();
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(m_surface.GetNodeAt(goal.x, goal.y), nodes.back());
    // The polyline is the start position, each route node in order, then the goal, so it has two
    // more points than the route.
    ASSERT_EQ(nodes.size() + 2, polyline.size());
    SceneTest::ExpectNear(from, polyline.front().position, kPathTolerance);
    SceneTest::ExpectNear(goal, polyline.back().position, kPathTolerance);
    for (size_t i = 1; i + 1 < polyline.size(); ++i) {
        SceneTest::ExpectNear(nodes[i - 1]->GetPosition(), polyline[i].position, kPathTolerance);
        EXPECT_GE(polyline[i].cumulativeLength, polyline[i - 1].cumulativeLength);
    }
    // The goal lies the horizontal distance from the goal node further on.
    EXPECT_NEAR(std::hypot(0.3f, 0.2f),
                polyline.back().cumulativeLength - polyline[polyline.size() - 2].cumulativeLength, kPathTolerance);
    float end = m_path.GetLength();
    D3DXVECTOR3 at;
    // At its full length a polyline answers false but sets the point to the goal.
    EXPECT_FALSE(m_path.GetPositionAtDistance(end, at));
    SceneTest::ExpectNear(goal, at, kPathTolerance);
}

TEST_F(PathOverSurfaceTest, ALongRouteIsASplineThatEndsAtTheGoal)
{
    Generate();
    // Simplifying is off so the route keeps enough nodes to become a spline.
    m_path.SetSimplify(false);
    const D3DXVECTOR3 from(0.5f, 0.5f, 0), goal(7.5f, 6.5f, 0);
    ASSERT_TRUE(m_path.BuildPath(from, goal));
    ASSERT_EQ(CPath::kSpline, m_path.GetKind());
    const NodeRoute& nodes = m_path.GetNodes();
    ASSERT_GE(nodes.size(), 6u);
    // The position, the route's inner nodes, and the goal point: the route's end nodes are left out.
    const std::vector<D3DXVECTOR3>& points = m_path.GetSplinePath().GetPoints();
    // The start position and goal take the place of the first and last route nodes, so the counts
    // match.
    ASSERT_EQ(nodes.size(), points.size());
    SceneTest::ExpectNear(from, points.front(), kPathTolerance);
    SceneTest::ExpectNear(nodes[1]->GetPosition(), points[1], kPathTolerance);
    SceneTest::ExpectNear(nodes[nodes.size() - 2]->GetPosition(), points[points.size() - 2], kPathTolerance);
    SceneTest::ExpectNear(goal, points.back(), kPathTolerance);
    D3DXVECTOR3 at;
    float start = 0;
    ASSERT_TRUE(m_path.GetPositionAtDistance(start, at));
    SceneTest::ExpectNear(from, at, 0.05f);
    float end = m_path.GetLength();
    ASSERT_TRUE(m_path.GetPositionAtDistance(end, at));
    SceneTest::ExpectNear(goal, at, 0.05f);
}

TEST_F(PathOverSurfaceTest, SixNodesMakeASplineAndFiveAPolyline)
{
    Generate();
    m_path.SetSimplify(false);
    const struct {
        float goalX;
        size_t nodes;
        int kind;
    } cases[] = {{5.2f, 5, CPath::kPolyline}, {6.2f, 6, CPath::kSpline}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        ASSERT_TRUE(m_path.BuildPath(D3DXVECTOR3(0.2f, 0.2f, 0), D3DXVECTOR3(c.goalX, 0.2f, 0)));
        // With simplifying off, the goal at x = 5.2 gives five route nodes and a polyline, while
        // 6.2 gives six and a spline.
        ASSERT_EQ(m_path.GetNodes().size(), c.nodes);
        EXPECT_EQ(m_path.GetKind(), c.kind);
    }
}

TEST_F(PathOverSurfaceTest, BuildingToANodeEndsAtThatNode)
{
    Generate();
    const D3DXVECTOR3 from(0.2f, 0.2f, 0);
    NetNode* near = m_surface.GetNode(0, 2);
    ASSERT_NE(nullptr, near);
    ASSERT_TRUE(m_path.BuildPathToNode(from, near));
    // A near node gives a polyline from the position to that node.
    ASSERT_EQ(CPath::kPolyline, m_path.GetKind());
    SceneTest::ExpectNear(from, m_path.GetPolyline().front().position, kPathTolerance);
    SceneTest::ExpectNear(near->GetPosition(), m_path.GetPolyline().back().position, kPathTolerance);

    NetNode* far = m_surface.GetNode(7, 7);
    m_path.SetSimplify(false);
    ASSERT_TRUE(m_path.BuildPathToNode(from, far));
    ASSERT_EQ(CPath::kSpline, m_path.GetKind());
    EXPECT_EQ(far, m_path.GetNodes().back());
    // The goal node itself is left for the caller to add.
    const NodeRoute& nodes = m_path.GetNodes();
    // For the spline the last point is the node before the goal node.
    SceneTest::ExpectNear(nodes[nodes.size() - 2]->GetPosition(), m_path.GetSplinePath().GetPoints().back(),
                          kPathTolerance);

    // A null node answers false and clears the kind to kNone.
    EXPECT_FALSE(m_path.BuildPathToNode(from, nullptr));
    EXPECT_EQ(CPath::kNone, m_path.GetKind());
}

TEST_F(PathOverSurfaceTest, AGoalFarFromAnyNodeCannotBeReached)
{
    // Only the left half of the ground: the right half has no nodes near the goal.
    Generate([](int x, int) { return x < 4; });
    // With only columns below 4 kept there is no node near the goal, so BuildPath fails.
    EXPECT_EQ(nullptr, m_surface.GetNodeAt(7.5f, 4.5f));
    EXPECT_FALSE(m_path.BuildPath(D3DXVECTOR3(0.5f, 0.5f, 0), D3DXVECTOR3(7.5f, 4.5f, 0)));
    EXPECT_EQ(CPath::kNone, m_path.GetKind());
}
