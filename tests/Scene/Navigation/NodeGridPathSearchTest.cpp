/*
 * Tests the grid route search over nets of unit cells. It covers routes between grid points, ties
 * between equally near neighbours, the cases that answer false, thinning of routes, searching from
 * a free position, reachability logging, walkability of cells and straight lines, walking back
 * over labels, and the spline laid through a route. Most tests build a flat net with MakeFlatNet,
 * call a static NodeGridPathSearch function and compare the route as (row, column) pairs taken
 * from CellsOf. WalkBack and WalkBackStep read labels that the previous FindPath left on the
 * nodes, so they only make sense after a search on the same net; ResetLabels clears those labels.
 */
#include "Scene/Navigation/NodeGridPathSearch.h"

#include <gtest/gtest.h>

#include <utility>

#include "Scene/GroundFixture.h"
#include "Scene/Navigation/Spline.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

using Cell = std::pair<int, int>;

// A flat net of unit cells, `cells` each way, with the grid points listed left empty and the rest linked.
void MakeFlatNet(RegularNet& net, int cells, std::initializer_list<Cell> holes = {})
{
    // The net spans `cells` units each way with cells + 1 grid points per side, so 4 cells give 5
    // x 5 nodes one unit apart, which is what lets CellsOf read indices back from positions.
    net.Init(0, 0, static_cast<float>(cells), static_cast<float>(cells), cells + 1, cells + 1);
    for (int r = 0; r <= cells; ++r) {
        for (int c = 0; c <= cells; ++c) {
            net.CreateNode(0, r, c);
        }
    }
    // Holes are deleted before LinkNodes runs, so no link can lead into them.
    for (const Cell& hole : holes) {
        net.DeleteNode(hole.first, hole.second);
    }
    net.LinkNodes();
}

// Truncates each node's y to a row and its x to a column; this gives indices only for nets built
// from the origin with unit spacing, as MakeFlatNet builds them.
std::vector<Cell> CellsOf(const NodeRoute& route)
{
    std::vector<Cell> cells;
    for (const NetNode* node : route) {
        cells.emplace_back(static_cast<int>(node->GetPosition().y), static_cast<int>(node->GetPosition().x));
    }
    return cells;
}

}  // namespace

// Diagonal links count as one link, so (0, 0) to (4, 4) takes four links along the diagonal rather
// than eight along the edges.
TEST(NodeGridPathSearchTest, RoutesTakeTheFewestLinksAndTheShortestOnTheWayBack)
{
    RegularNet net;
    MakeFlatNet(net, 4);
    struct Case {
        Cell from, to;
        std::vector<Cell> route;
    };
    const Case cases[] = {
        {{0, 0}, {0, 1}, {{0, 0}, {0, 1}}},
        {{0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{0, 0}, {0, 4}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {{4, 4}, {0, 0}, {{4, 4}, {3, 3}, {2, 2}, {1, 1}, {0, 0}}},
        // Two links either way; the straight link back from the goal is the shorter one.
        {{0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        NodeRoute route;
        ASSERT_TRUE(NodeGridPathSearch::FindPath(net, net.GetNode(c.from.first, c.from.second),
                                                 net.GetNode(c.to.first, c.to.second), route, false));
        EXPECT_EQ(c.route, CellsOf(route));
        // The goal's label holds the link count from the start; a route of five nodes leaves label
        // 4.
        EXPECT_EQ(static_cast<int>(c.route.size()) - 1, route.back()->GetLabel());
    }
}

// A hand-built square where both side nodes are one link from the start and one from the goal, so
// only the order of the goal's links can break the tie.
TEST(NodeGridPathSearchTest, EquallyNearNeighboursGoToTheFirstLink)
{
    for (const bool lowerFirst : {true, false}) {
        RegularNet net;
        net.Init(0, 0, 1, 1, 2, 2);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                net.CreateNode(0, r, c);
            }
        }
        NetNode* start = net.GetNode(0, 0);
        NetNode* right = net.GetNode(0, 1);
        NetNode* up = net.GetNode(1, 0);
        NetNode* goal = net.GetNode(1, 1);
        for (NetNode* side : {right, up}) {
            start->AddLink(side);
            side->AddLink(start);
            side->AddLink(goal);
        }
        // With lowerFirst the goal links `right` first and the route must pass through `right`;
        // otherwise it passes through `up`.
        goal->AddLink(lowerFirst ? right : up);
        goal->AddLink(lowerFirst ? up : right);

        NodeRoute route;
        ASSERT_TRUE(NodeGridPathSearch::FindPath(net, start, goal, route, false));
        EXPECT_EQ((NodeRoute{start, lowerFirst ? right : up, goal}), route);
    }
}

TEST(NodeGridPathSearchTest, CutOffGoalsEmptyNetsAndBadEndsAnswerFalse)
{
    RegularNet split;
    // Deleting the whole middle column leaves no link, diagonal or straight, between the left and
    // right columns.
    MakeFlatNet(split, 2, {{0, 1}, {1, 1}, {2, 1}});
    NodeRoute route;
    EXPECT_FALSE(NodeGridPathSearch::FindPath(split, split.GetNode(0, 0), split.GetNode(2, 2), route, true));
    EXPECT_TRUE(route.empty());
    // Start equal to goal answers false, as do null ends, and the route stays empty throughout.
    EXPECT_FALSE(NodeGridPathSearch::FindPath(split, split.GetNode(0, 0), split.GetNode(0, 0), route, true));
    EXPECT_FALSE(NodeGridPathSearch::FindPath(split, nullptr, split.GetNode(0, 0), route, true));
    EXPECT_FALSE(NodeGridPathSearch::FindPath(split, split.GetNode(0, 0), nullptr, route, true));
    EXPECT_TRUE(route.empty());

    // Nodes that belong to no grid point of the net are not searched.
    RegularNet empty;
    // Standalone nodes linked to each other but never created in `empty`, which has no grid points
    // at all.
    NetNode a(0, 0, 0), b(1, 0, 0);
    a.AddLink(&b);
    b.AddLink(&a);
    EXPECT_FALSE(NodeGridPathSearch::FindPath(empty, &a, &b, route, false));
    EXPECT_TRUE(route.empty());
}

TEST(NodeGridPathSearchTest, ThinningKeepsEveryOtherNodeOfARowAndBothEnds)
{
    RegularNet net;
    MakeFlatNet(net, 6);
    NodeRoute route;
    ASSERT_TRUE(NodeGridPathSearch::FindPath(net, net.GetNode(2, 0), net.GetNode(2, 6), route, true));
    // Seven nodes in a straight row thin to every other node, and both ends are kept: columns 0,
    // 2, 4, 6.
    EXPECT_EQ((std::vector<Cell>{{2, 0}, {2, 2}, {2, 4}, {2, 6}}), CellsOf(route));

    route.clear();
    ASSERT_TRUE(NodeGridPathSearch::FindPath(net, net.GetNode(2, 0), net.GetNode(2, 1), route, true));
    // A two-node route has nothing between its ends to drop.
    EXPECT_EQ(2u, route.size());

    // The coarser form compares each node with the one two further on.
    route = {net.GetNode(0, 0), net.GetNode(0, 1), net.GetNode(0, 2), net.GetNode(0, 3), net.GetNode(0, 4)};
    // With 2.5 the five nodes become three; the second call, with 0.5, on those three answers
    // false.
    EXPECT_TRUE(NodeGridPathSearch::SimplifyPath(net, route, 2.5f));
    EXPECT_EQ((std::vector<Cell>{{0, 0}, {0, 2}, {0, 4}}), CellsOf(route));
    EXPECT_FALSE(NodeGridPathSearch::SimplifyPath(net, route, 0.5f));
}

TEST(NodeGridPathSearchTest, SearchFromAPositionSetsOutFromTheCornerTowardsTheGoal)
{
    RegularNet net;
    MakeFlatNet(net, 4);
    NetNode* goal = net.GetNode(3, 3);
    NodeRoute route;
    ASSERT_TRUE(NodeGridPathSearch::FindPathFromPosition(net, goal->GetPosition(), goal, route, true));
    EXPECT_EQ(NodeRoute{goal}, route);

    route.clear();
    // (2.6, 2.6) lies in the cell whose far corner is the goal, so the route is the goal alone.
    ASSERT_TRUE(NodeGridPathSearch::FindPathFromPosition(net, D3DXVECTOR3(2.6f, 2.6f, 0), goal, route, false));
    EXPECT_EQ(NodeRoute{goal}, route);

    route.clear();
    ASSERT_TRUE(NodeGridPathSearch::FindPathFromPosition(net, D3DXVECTOR3(0.2f, 0.3f, 0), goal, route, false));
    // From (0.2, 0.3) the route starts at the corner (1, 1) facing the goal, not at (0, 0) nearest
    // the position.
    EXPECT_EQ((std::vector<Cell>{{1, 1}, {2, 2}, {3, 3}}), CellsOf(route));
    EXPECT_FALSE(NodeGridPathSearch::FindPathFromPosition(net, D3DXVECTOR3(0, 0, 0), nullptr, route, false));
}

TEST(NodeGridPathSearchTest, ReachabilityIsReportedInTheLog)
{
    RegularNet whole, split, empty;
    MakeFlatNet(whole, 3);
    MakeFlatNet(split, 2, {{0, 1}, {1, 1}, {2, 1}});
    LogWatch log;
    EXPECT_TRUE(NodeGridPathSearch::AllNodeReachable(whole));
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_FALSE(NodeGridPathSearch::AllNodeReachable(split));
    EXPECT_FALSE(NodeGridPathSearch::AllNodeReachable(empty));
    // The connected net logs nothing; the split net logs the warning and the empty net the error,
    // in call order.
    EXPECT_EQ((std::vector<std::string>{"Warning not all nodes are reachable.",
                                        "Error at RegularNet::AllNodeReachable nodes list is empty."}),
              log.Messages());
}

TEST(NodeGridPathSearchTest, CellsAndStraightLinesAreWalkableOnlyOverCompleteCells)
{
    RegularNet net;
    // The hole is row 2, column 3, the point at x = 3, y = 2, so each cell touching that point is
    // incomplete.
    MakeFlatNet(net, 4, {{2, 3}});
    EXPECT_TRUE(NodeGridPathSearch::IsCellComplete(net, D3DXVECTOR3(0.5f, 0.5f, 0)));
    EXPECT_FALSE(NodeGridPathSearch::IsCellComplete(net, D3DXVECTOR3(3.5f, 1.5f, 0)));
    // (4.5, 0.5) lies past the net's far edge at x = 4.
    EXPECT_FALSE(NodeGridPathSearch::IsCellComplete(net, D3DXVECTOR3(4.5f, 0.5f, 0)));

    const D3DXVECTOR3 from(0.5f, 0.5f, 0);
    EXPECT_TRUE(NodeGridPathSearch::IsStraightLineWalkable(net, from, D3DXVECTOR3(3.5f, 0.5f, 0), 6));
    // The line up to (3.5, 2.5) crosses cells that touch the hole; with 0 as the last argument the
    // same line answers true.
    EXPECT_FALSE(NodeGridPathSearch::IsStraightLineWalkable(net, from, D3DXVECTOR3(3.5f, 2.5f, 0), 6));
    EXPECT_TRUE(NodeGridPathSearch::IsStraightLineWalkable(net, from, D3DXVECTOR3(3.5f, 2.5f, 0), 0));
}

TEST(NodeGridPathSearchTest, WalkBackFollowsTheLabelsOfTheLastSearch)
{
    RegularNet net;
    MakeFlatNet(net, 3);
    NetNode* start = net.GetNode(0, 0);
    NetNode* goal = net.GetNode(3, 3);
    NodeRoute found, walked;
    ASSERT_TRUE(NodeGridPathSearch::FindPath(net, start, goal, found, false));
    ASSERT_TRUE(NodeGridPathSearch::WalkBack(start, goal, walked));
    EXPECT_EQ(found, walked);
    // One step back from (1, 1), labelled 1, reaches the start.
    EXPECT_EQ(start, NodeGridPathSearch::WalkBackStep(start, net.GetNode(1, 1)));

    // A node the last search never reached leads nowhere.
    NodeGridPathSearch::ResetLabels(net);
    EXPECT_FALSE(NodeGridPathSearch::WalkBack(start, goal, walked));
    EXPECT_TRUE(walked.empty());
}

TEST(NodeGridPathSearchTest, AnUninitialisedSurfaceAnswersFalseAndLeavesTheOutputs)
{
    WalkableSurface surface;
    NetNode a(0, 0, 0), b(1, 0, 0);
    a.AddLink(&b);
    b.AddLink(&a);
    // The route is preset to one node to show that failing calls leave it as it was.
    NodeRoute route{&a};
    EXPECT_FALSE(NodeGridPathSearch::FindPath(surface, &a, &b, route, false));
    EXPECT_FALSE(NodeGridPathSearch::FindPath(surface, &a, &a, route, false));
    EXPECT_FALSE(NodeGridPathSearch::FindPathFromPosition(surface, D3DXVECTOR3(0, 0, 0), &b, route, false));
    EXPECT_EQ(NodeRoute{&a}, route);

    CSpline spline;
    spline.AddControlPoint(D3DXVECTOR3(5, 5, 5));
    // The spline keeps its preset control point when the search fails.
    EXPECT_FALSE(NodeGridPathSearch::FindSplineThroughPath(surface, &a, &b, spline, false));
    ASSERT_EQ(1u, spline.GetControlPoints().size());
}

class SplineThroughPathTest : public SceneTest::GroundFixture {};

// Straight-line distance between two points in all three axes.
float Gap(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}

TEST_F(SplineThroughPathTest, TheSplineRunsThroughEveryRouteNode)
{
    WalkableSurface surface;
    ASSERT_TRUE(surface.Generate(Ground(6), 6, 6));
    NetNode* from = surface.GetNode(0, 0);
    NetNode* to = surface.GetNode(3, 5);
    NodeRoute route;
    ASSERT_TRUE(NodeGridPathSearch::FindPath(surface, from, to, route, false));

    CSpline spline;
    // A preset control point that must not survive, since the control points must match the route
    // one for one.
    spline.AddControlPoint(D3DXVECTOR3(9, 9, 9));
    ASSERT_TRUE(NodeGridPathSearch::FindSplineThroughPath(surface, from, to, spline, false));
    const auto& controls = spline.GetControlPoints();
    ASSERT_EQ(route.size(), controls.size());
    for (size_t i = 0; i < route.size(); ++i)
        EXPECT_EQ(route[i]->GetPosition(), controls[i].position) << i;
    // Walked by distance from the start node to the goal node.
    const D3DXVECTOR3 goal = to->GetPosition();
    D3DXVECTOR3 point;
    ASSERT_TRUE(spline.GetPointAtDistance(0, point));
    EXPECT_NEAR(0, Gap(point, from->GetPosition()), 1e-3f);
    ASSERT_TRUE(spline.GetPointAtDistance(spline.GetLength(), point));
    EXPECT_NEAR(0, Gap(point, goal), 1e-3f);
    // A curve through both ends can be no shorter than the straight line between them.
    EXPECT_GE(spline.GetLength(), Gap(goal, from->GetPosition()));
}
