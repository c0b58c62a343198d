/*
 * Tests the spline code through its public calls. CSpline turns added control points into curve
 * segments and answers lengths, points, directions and chord distances along them. CSplinePath
 * makes curves from the points it is given and feeds them into a spline. The draw calls are
 * checked against the lines a recording device captures. Adding a point marks a spline for
 * rebuilding, and a length or point query rebuilds it. Errors are captured by LogWatch and
 * compared as whole strings, so the exact spelling of each message matters, and so does the lack
 * of line feeds.
 */
#include "Scene/Navigation/Spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Scene/Geometry/GeometryTests.h"
#include "Scene/SceneTestSupport.h"
#include "Support/LogWatch.h"
#include "Support/RecordedStates.h"
#include "Support/RecordingDeviceFixture.h"

using TestSupport::LogWatch;

namespace {

// One tolerance for all exact-geometry checks; the table-interpolated walks use their own, looser
// bounds.
constexpr float kSplineTolerance = 1e-3f;

// Points are added in the order given, and no length or point is asked for, so the returned spline
// still waits to be rebuilt.
CSpline MakeSpline(std::initializer_list<D3DXVECTOR3> points)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : points) {
        spline.AddControlPoint(p);
    }
    return spline;
}

}  // namespace

TEST(SplineTest, TwoControlPointsMakeOneStraightSegmentWalkedEvenly)
{
    const D3DXVECTOR3 a(1, 2, 3), b(7, -6, 3);
    CSpline spline = MakeSpline({a, b});
    const float length = spline.GetLength();
    // From a to b is (6, -8, 0), whose length is sqrt(36 + 64) = 10.
    EXPECT_NEAR(10.0f, length, kSplineTolerance);
    ASSERT_EQ(1u, spline.GetSegments().size());
    // Control point distances add up along the curve, so the last one equals the whole length.
    EXPECT_FLOAT_EQ(length, spline.GetControlPoints().back().distance);

    // Both ends are sampled, including the exact length, which must still count as on the spline.
    for (const float d : {0.0f, 2.5f, 5.0f, 9.0f, length}) {
        D3DXVECTOR3 point;
        ASSERT_TRUE(spline.GetPointAtDistance(d, point)) << d;
        // On the line, and as far along as asked up to the ten-step table's interpolation.
        SceneTest::ExpectNear(a + (b - a) * (d / 10.0f), point, 5e-2f);
    }
    // On a straight line every query gives the same heading: (6, -8, 0) / 10 = (0.6, -0.8, 0).
    SceneTest::ExpectNear(D3DXVECTOR3(0.6f, -0.8f, 0), spline.GetDirection(), kSplineTolerance);
}

TEST(SplineTest, OneControlPointFailsAndLogsOnEveryAsk)
{
    CSpline spline = MakeSpline({D3DXVECTOR3(1, 1, 1)});
    LogWatch log;
    D3DXVECTOR3 point(5, 5, 5);
    // Asked twice so that the log shows one message per failed query, not one per spline.
    EXPECT_FALSE(spline.GetPointAtDistance(0, point));
    EXPECT_FALSE(spline.GetPointAtDistance(0, point));
    // A failed query leaves the output point as the caller set it.
    SceneTest::ExpectNear(D3DXVECTOR3(5, 5, 5), point, kSplineTolerance);
    // The text has no line feed of its own, so the two land on one line.
    EXPECT_EQ("Error: spline must have more than one point!Error: spline must have more than one point!",
              log.PlainText());
    // The failed queries did not clear the rebuild mark.
    EXPECT_TRUE(spline.NeedsRebuild());
}

TEST(SplineTest, CurvePassesThroughEveryControlPointAtItsDistance)
{
    CSpline spline = MakeSpline(
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4, 0, 0), D3DXVECTOR3(6, 3, 1), D3DXVECTOR3(6, 8, 2), D3DXVECTOR3(0, 9, 0)});
    const float length = spline.GetLength();
    // Five points give four segments, one for each pair of neighbours.
    EXPECT_EQ(4u, spline.GetSegments().size());
    EXPECT_FLOAT_EQ(length, spline.GetControlPoints().back().distance);
    // Each piece runs between two neighbouring points with the points beyond them as outer controls; the
    // end pieces take their end point twice.
    const auto& controls = spline.GetControlPoints();
    const size_t pieces[4][4] = {{0, 0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 4}};
    // Each segment's four curve points are compared with the control points that the table picks
    // for it.
    for (size_t k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            SceneTest::ExpectNear(spline.GetSegments()[k]->curve.GetPoint(i), controls[pieces[k][i]].position,
                                  kSplineTolerance);

    for (const CSpline::TControlPoint& control : spline.GetControlPoints()) {
        D3DXVECTOR3 point;
        ASSERT_TRUE(spline.GetPointAtDistance(control.distance, point));
        SceneTest::ExpectNear(control.position, point, kSplineTolerance);
    }
    D3DXVECTOR3 point;
    // Just before the start and just past the end are both refused.
    EXPECT_FALSE(spline.GetPointAtDistance(-0.01f, point));
    EXPECT_FALSE(spline.GetPointAtDistance(length + 0.01f, point));
}

TEST(SplineTest, CopiesShareSegmentsAndAddedPointsRebuild)
{
    CSpline spline = MakeSpline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(3, 4, 0)});
    // The segments are built before copying, so the copy receives built segments rather than a
    // pending rebuild.
    spline.GetLength();
    CSpline copy = spline;
    ASSERT_EQ(spline.GetSegments().size(), copy.GetSegments().size());
    // The copy holds the very same segment object, not an equal one.
    EXPECT_EQ(spline.GetSegments()[0].get(), copy.GetSegments()[0].get());

    // Only the copy is marked; its rebuild gives it three segments, and the original keeps its
    // two.
    copy.AddControlPoint(D3DXVECTOR3(0, 4, 0));
    EXPECT_TRUE(copy.NeedsRebuild());
    EXPECT_GT(copy.GetLength(), spline.GetLength());
    EXPECT_EQ(3u, copy.GetSegments().size());
    EXPECT_EQ(2u, spline.GetSegments().size());
}

TEST(SplineTest, SegmentAskedBeyondItsEndLogsTheFractionAndGivesItsEnd)
{
    // Its outer points repeat the inner ones, so the piece runs straight along x from 0 to 2.
    CatmullRomSegment segment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(2, 0, 0));
    segment.Build();
    LogWatch log;
    // A fraction past 1 still gives the end point, and the fraction is logged with six decimals.
    SceneTest::ExpectNear(D3DXVECTOR3(2, 0, 0), segment.GetPointAtFraction(1.5f), kSplineTolerance);
    EXPECT_EQ("Error! 1.500000", log.Messages().at(0));
}

TEST(SplineTest, ChordDistanceFindsThePointAtThatStraightDistance)
{
    CSpline spline = MakeSpline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)});
    D3DXVECTOR3 point;
    // From distance 2, at (2, 0, 0), a point 3 away in a straight line is at x = 5.
    ASSERT_TRUE(spline.GetPointAtChordDistance(2, 3, point));
    EXPECT_NEAR(5.0f, point.x, 2e-2f);
    // From distance 8 only 2 remain before (10, 0, 0), so asking for 5 gives the end.
    ASSERT_TRUE(spline.GetPointAtChordDistance(8, 5, point));
    SceneTest::ExpectNear(D3DXVECTOR3(10, 0, 0), point, kSplineTolerance);
}

TEST(SplinePathTest, FewerThanFourPointsHaveNoCurveAndOnlyTheLastPoint)
{
    CSplinePath path;
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0)}) {
        path.AddPoint(p);
    }
    LogWatch log;
    D3DXVECTOR3 point;
    // With only three points the path's spline holds one point, so this query fails with the
    // one-point message.
    EXPECT_FALSE(path.GetPositionAtDistance(0, point));
    EXPECT_TRUE(path.GetCurves().empty());
    ASSERT_EQ(1u, path.GetSpline().GetControlPoints().size());
    SceneTest::ExpectNear(D3DXVECTOR3(2, 0, 0), path.GetSpline().GetControlPoints()[0].position, kSplineTolerance);
    EXPECT_FALSE(path.GetCubicPoint(0, point));
    // The message must lead the log; other text may follow it.
    EXPECT_EQ(0u, log.PlainText().find("Error: spline must have more than one point!"));
}

TEST(SplinePathTest, EmptyPathBuildsNothing)
{
    CSplinePath path;
    // Building with no points leaves an empty spline of length zero rather than failing loudly.
    path.Build();
    EXPECT_TRUE(path.GetSpline().GetControlPoints().empty());
    EXPECT_EQ(0.0f, path.GetLength());
    D3DXVECTOR3 point;
    EXPECT_FALSE(path.GetPositionAtDistance(0, point));
}

TEST(SplinePathTest, FourPointsMakeOneCubicFromFirstToFourth)
{
    CSplinePath path;
    const D3DXVECTOR3 points[] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(6, 3, 0),
                                  D3DXVECTOR3(6, 6, 1)};
    for (const D3DXVECTOR3& p : points) {
        path.AddPoint(p);
    }
    ASSERT_EQ(1u, path.GetCurves().size());
    const float chain = path.GetChainLength();
    // The curve bends through (3, 0) and (6, 3), so its chain is longer than the straight line
    // from the first point to the fourth.
    EXPECT_GT(chain, Distance(points[0], points[3]));

    D3DXVECTOR3 point;
    ASSERT_TRUE(path.GetCubicPoint(chain, point));
    SceneTest::ExpectNear(points[3], point, kSplineTolerance);

    const float length = path.GetLength();
    // The spline's measured length must come within 5% of the chain length.
    EXPECT_NEAR(chain, length, 0.05f * chain);
    ASSERT_TRUE(path.GetPositionAtDistance(0, point));
    SceneTest::ExpectNear(points[0], point, kSplineTolerance);
    ASSERT_TRUE(path.GetPositionAtDistance(length, point));
    SceneTest::ExpectNear(points[3], point, kSplineTolerance);
    // One tenth past the length is off the path.
    EXPECT_FALSE(path.GetPositionAtDistance(length + 0.1f, point));
}

TEST(SplinePathTest, FifthPointContinuesFromTheMiddleOfTheNewestCurve)
{
    CSplinePath path;
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4, 0, 0), D3DXVECTOR3(8, 4, 0), D3DXVECTOR3(8, 8, 0),
                                 D3DXVECTOR3(4, 12, 0)}) {
        path.AddPoint(p);
    }
    ASSERT_EQ(2u, path.GetCurves().size());
    const CSplinePath::TCubic& first = path.GetCurves()[0];
    const CSplinePath::TCubic& second = path.GetCurves()[1];
    // The second curve starts at half of the first curve's end distance, so the two cover that
    // stretch together.
    EXPECT_FLOAT_EQ(first.endDistance / 2, second.startDistance);
    EXPECT_FLOAT_EQ(second.endDistance, path.GetChainLength());
    // The curve point at one half of the first curve: (A + 3B + 3C + D) / 8.
    SceneTest::ExpectNear(D3DXVECTOR3(5.5f, 2.5f, 0), second.p0, kSplineTolerance);
    SceneTest::ExpectNear(D3DXVECTOR3(8, 8, 0), second.p2, kSplineTolerance);
    SceneTest::ExpectNear(D3DXVECTOR3(4, 12, 0), second.p3, kSplineTolerance);

    // Tangent-continuous where the new curve takes over.
    D3DXVECTOR3 before, after, point;
    // Headings are read 0.2 before and 0.01 after the start of the second curve; a dot product
    // above 0.99 means they nearly agree.
    ASSERT_TRUE(path.GetCubicPoint(second.startDistance - 0.2f, point));
    before = path.GetDirection();
    ASSERT_TRUE(path.GetCubicPoint(second.startDistance + 0.01f, point));
    after = path.GetDirection();
    EXPECT_GT(D3DXVec3Dot(&before, &after), 0.99f);
    // Where both curves cover a distance the newer one holds: at its end the first curve is at (8, 8), the
    // second has not reached it.
    ASSERT_TRUE(path.GetCubicPoint(first.endDistance, point));
    const D3DXVECTOR3 shortOf = point - D3DXVECTOR3(8, 8, 0);
    EXPECT_GT(D3DXVec3Length(&shortOf), 0.5f);

    D3DXVECTOR3 end;
    // The path's full length ends on the fifth point.
    ASSERT_TRUE(path.GetPositionAtDistance(path.GetLength(), end));
    SceneTest::ExpectNear(D3DXVECTOR3(4, 12, 0), end, kSplineTolerance);
}

TEST(SplineTest, CoincidentControlPointsGiveThatPointWithoutErrors)
{
    const D3DXVECTOR3 a(3, 4, 5), b(9, 4, 5);
    // A spline on one point only, and one whose first two points are the same.
    const D3DXVECTOR3 origin(0, 0, 0);
    // Two equal points make a spline of length zero; the repeated a makes a zero-length first
    // piece in front of a real one.
    CSpline still = MakeSpline({origin, origin});
    CSpline doubled = MakeSpline({a, a, b});
    LogWatch log;
    EXPECT_EQ(0.0f, still.GetLength());
    D3DXVECTOR3 point(1, 1, 1);
    // Distance 0 on the zero-length spline succeeds and overwrites the point with the origin.
    ASSERT_TRUE(still.GetPointAtDistance(0, point));
    SceneTest::ExpectNear(origin, point, kSplineTolerance);
    for (const auto& segment : still.GetSegments())
        EXPECT_FALSE(std::isnan(segment->curve.GetLength()));

    const float length = doubled.GetLength();
    ASSERT_TRUE(std::isfinite(length));
    // Steps of a twentieth of the length; float steps may stop short of the end, so the end is
    // checked on its own below.
    for (float d = 0; d <= length; d += length / 20) {
        ASSERT_TRUE(doubled.GetPointAtDistance(d, point)) << d;
        EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) << d;
    }
    ASSERT_TRUE(doubled.GetPointAtDistance(length, point));
    SceneTest::ExpectNear(b, point, kSplineTolerance);
    // None of these degenerate pieces logs anything.
    EXPECT_EQ("", log.PlainText());

    // Every fraction of a piece that stays on one point is that point.
    CatmullRomSegment segment(a, a, a, a);
    segment.Build();
    EXPECT_NEAR(0.0f, segment.GetLength(), 1e-4f);
    for (float f : {0.0f, 0.3f, 1.0f})
        SceneTest::ExpectNear(a, segment.GetPointAtFraction(f), kSplineTolerance);
    EXPECT_EQ("", log.PlainText());
}

namespace {

// The lines drawn on a recording device, as pairs of points.
class SplineDrawingTest : public ::testing::Test {
protected:
    // Each test gets a fresh recording device, so its call log starts empty.
    void SetUp() override { device = TestSupport::InstallRecordingDevice(); }
    void TearDown() override
    {
        // The managers go first, then the device is checked for release.
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(device);
    }

    // Every DrawPrimitiveUP call must be a single-line list with a stride of one vector; its first
    // two points are taken as the line.
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> Lines() const
    {
        std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> lines;
        for (const Platform::SRecordedCall& call : device->CallsTo("DrawPrimitiveUP")) {
            EXPECT_EQ(call.Arg(0), uint64_t{D3DPT_LINELIST});
            EXPECT_EQ(call.Arg(1), 1u);
            EXPECT_EQ(call.Arg(3), sizeof(D3DXVECTOR3));
            D3DXVECTOR3 points[2];
            // min keeps the copy inside a byte buffer shorter than two vectors.
            std::memcpy(points, call.Bytes(2).data(), std::min(sizeof(points), call.Bytes(2).size()));
            lines.emplace_back(points[0], points[1]);
        }
        return lines;
    }

    Platform::CRecordingDevice* device = nullptr;
};

}  // namespace

TEST_F(SplineDrawingTest, ADirectionIsOneLineInTheColourAsTextureFactorWithItsStatesUndone)
{
    ASSERT_NE(device, nullptr);
    CSpline spline = MakeSpline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)});
    DWORD factorBefore = 0;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factorBefore);
    // Calls made while reading the factor are cleared, so only the draw's own calls are examined.
    device->ClearCalls();
    // The direction line starts at distance 5 and runs for length 2; the colour has channels
    // outside 0 to 1 on purpose.
    spline.DrawDirection(5, 2, D3DXCOLOR(1, 0.5f, -1, 2));
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    SceneTest::ExpectNear(lines[0].first, D3DXVECTOR3(5, 0, 0), 5e-2f);
    SceneTest::ExpectNear(lines[0].second - lines[0].first, D3DXVECTOR3(2, 0, 0), kSplineTolerance);
    // D3DXCOLOR clamps each channel to 0 to 1 and scales by 255: alpha 2 and red 1 give FF, green
    // 0.5 gives 80, blue -1 gives 00, so the value is 0xFFFF8000.
    EXPECT_EQ(TestSupport::LastSetBefore(*device, "DrawPrimitiveUP", "SetRenderState", {D3DRS_TEXTUREFACTOR}, 0),
              0xFFFF8000u);
    // Stage 0 outputs the texture factor unchanged, stage 1 is off, and blending is off during the
    // draw.
    EXPECT_EQ(TestSupport::StageStateAt(*device, "DrawPrimitiveUP", 0, D3DTSS_COLORARG1), DWORD{D3DTA_TFACTOR});
    EXPECT_EQ(TestSupport::StageStateAt(*device, "DrawPrimitiveUP", 0, D3DTSS_COLOROP), DWORD{D3DTOP_SELECTARG1});
    EXPECT_EQ(TestSupport::StageStateAt(*device, "DrawPrimitiveUP", 1, D3DTSS_COLOROP), DWORD{D3DTOP_DISABLE});
    EXPECT_EQ(TestSupport::RenderStateAt(*device, "DrawPrimitiveUP", D3DRS_ALPHABLENDENABLE), DWORD{FALSE});
    EXPECT_EQ(TestSupport::LastSetBefore(*device, "DrawPrimitiveUP", "SetFVF", {}, 0), DWORD{D3DFVF_XYZ});
    DWORD factorAfter = 0;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factorAfter);
    // The factor set for the draw is put back afterwards.
    EXPECT_EQ(factorAfter, factorBefore);

    device->ClearCalls();
    // Distance 10.5 is past the length of 10, so no line is drawn.
    spline.DrawDirection(10.5f, 2, D3DXCOLOR(1, 1, 1, 1));
    EXPECT_TRUE(Lines().empty()) << "beyond the end there is nothing to draw";
}

TEST_F(SplineDrawingTest, ASegmentIsDrawnAsJoinedStraightPieces)
{
    ASSERT_NE(device, nullptr);
    CSpline spline = MakeSpline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4, 4, 0), D3DXVECTOR3(8, 0, 0)});
    // Rebuilt by hand because the test reads segments without first asking for a length.
    spline.Rebuild();
    // Segment 1 runs between the middle point (4, 4) and the last point (8, 0).
    CatmullRomSegment& curve = spline.GetSegments()[1]->curve;
    device->ClearCalls();
    // Five pieces: the first starts on (4, 4), the last ends on (8, 0), and each starts where the
    // one before it ended.
    curve.DrawLines(5, D3DXCOLOR(0, 0, 1, 1));
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    SceneTest::ExpectNear(lines.front().first, D3DXVECTOR3(4, 4, 0), kSplineTolerance);
    SceneTest::ExpectNear(lines.back().second, D3DXVECTOR3(8, 0, 0), kSplineTolerance);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].first, lines[i - 1].second) << i;

    device->ClearCalls();
    // The device is passed between the start and the end point.
    DrawLine3D(D3DXVECTOR3(1, 2, 3), device, D3DXVECTOR3(4, 5, 6));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].second, D3DXVECTOR3(4, 5, 6));
    // The fixed-function pipeline is chosen by setting a null vertex shader.
    EXPECT_EQ(device->LastCall("SetVertexShader")->Arg(0), 0u);
}
