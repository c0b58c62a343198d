// Routes over the node grid of a walkable surface. The search is breadth-first: every link counts as one
// step, straight, diagonal or steep alike, so a route has the fewest links; among routes of that length the
// walk back from the goal takes the shortest link at each node. An optional thinning pass drops nodes whose
// neighbours on the route lie close together. The search works in the net's own labels and fronts, so only
// one search may run on a net at a time.
#pragma once

#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Scene/Navigation/RegularNet.h"

class CSpline;
class WalkableSurface;

using NodeRoute = std::vector<NetNode*>;

class NodeGridPathSearch {
public:
    // A route from `from` to `to`, both ends included, appended to `out` (which must be empty) in route
    // order. False when either node is null, both are the same, the net has no grid points or the goal lies
    // in a part of the net cut off from the start; `out` is then unchanged.
    static bool FindPath(RegularNet& net, NetNode* from, NetNode* to, NodeRoute& out, bool simplify);
    // A route from the grid node from which to set out from `position` towards the goal.
    static bool FindPathFromPosition(RegularNet& net, const D3DXVECTOR3& position, NetNode* goal, NodeRoute& out,
                                     bool simplify);
    // One breadth-first step: labels the unvisited targets of the current front with `step`.
    static void ExpandFront(RegularNet& net, int step, NetNode* goal);
    static void ResetLabels(RegularNet& net);
    // Whether every node of the net's flat list can be reached from its first node; logs when not.
    static bool AllNodeReachable(RegularNet& net);

    // The thinning of a found route: a node goes when the nodes around it on the route lie closer than
    // 1.5 (cell width + cell height); the first and last stay.
    static void SimplifyPath(const RegularNet& net, NodeRoute& route);
    // A coarser thinning with the threshold (cell width + cell height) * factor / 2, comparing every node
    // with the one two further on; true when it removed anything.
    static bool SimplifyPath(const RegularNet& net, NodeRoute& route, float factor);
    // Whether all four corner nodes of the cell holding the point exist.
    static bool IsCellComplete(const RegularNet& net, const D3DXVECTOR3& point);
    // Whether the cells at `steps` even steps from `from` to `to` (the end included, the start not) are all
    // complete.
    static bool IsStraightLineWalkable(const RegularNet& net, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                                       int steps);
    // Follows the labels an earlier search left from the goal back to the start; the route runs from start to
    // goal. False, with `out` emptied, when the labels do not lead back to the start.
    static bool WalkBack(NetNode* start, NetNode* goal, NodeRoute& out);
    // The start node when `node` links to it, else the linked node one label lower with the shortest link,
    // else null.
    static NetNode* WalkBackStep(NetNode* start, NetNode* node);

    // The surface's forms: false when the surface is not initialised; `out` is emptied before the search.
    static bool FindPath(WalkableSurface& surface, NetNode* from, NetNode* to, NodeRoute& out, bool simplify);
    static bool FindPathFromPosition(WalkableSurface& surface, const D3DXVECTOR3& position, NetNode* goal,
                                     NodeRoute& out, bool simplify);
    // On success the spline holds one control point per route node, in route order; on failure it is left as
    // it was.
    static bool FindSplineThroughPath(WalkableSurface& surface, NetNode* from, NetNode* to, CSpline& spline,
                                      bool simplify);
};
