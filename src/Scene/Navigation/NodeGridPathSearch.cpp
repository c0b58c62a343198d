/*
 * Breadth-first route search over a regular net's grid nodes, with route thinning and cell checks
 * beside it. FindPath resets every node's label, grows fronts outward from the start one link per
 * step through ExpandFront, and once the goal is labelled walks back over falling labels with
 * WalkBack and WalkBackStep. The net's labels, its two fronts and its goal flag are the state
 * these calls share, so a walk back only makes sense right after the search that set them. The
 * surface forms check that the surface is initialised and empty the output, then hand over to the
 * net forms.
 */
#include "Scene/Navigation/NodeGridPathSearch.h"

#include <algorithm>
#include <cfloat>

#include "Scene/Navigation/Spline.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/Log.h"

namespace {

float Distance(const NetNode* a, const NetNode* b)
{
    const D3DXVECTOR3 d = b->GetPosition() - a->GetPosition();
    return D3DXVec3Length(&d);
}

bool HasGridPoints(const RegularNet& net)
{
    // At least one cell each way; a net of 2 × 3 cells has 3 × 4 grid points, the range
    // ResetLabels walks.
    return net.GetCellsX() >= 1 && net.GetCellsY() >= 1;
}

}  // namespace

bool NodeGridPathSearch::FindPath(RegularNet& net, NetNode* from, NetNode* to, NodeRoute& out, bool simplify)
{
    if (!from || !to || from == to || !HasGridPoints(net)) {
        return false;
    }
    // Labels, fronts and the goal flag left by an earlier search are cleared first; the start gets
    // kStart rather than a step number.
    net.SetGoalReached(false);
    ResetLabels(net);
    net.GetCurrentFront().clear();
    net.GetNextFront().clear();
    net.GetCurrentFront().push_back(from);
    from->SetLabel(NetNode::kStart);
    // The loop ends when a step reaches nothing new, or when ExpandFront empties the front on
    // reaching the goal; each node's label is its link count from the start.
    for (int step = 1; !net.GetCurrentFront().empty(); ++step) {
        ExpandFront(net, step, to);
    }
    if (!net.IsGoalReached()) {
        return false;
    }
    NodeRoute route;
    if (!WalkBack(from, to, route)) {
        return false;
    }
    if (simplify) {
        SimplifyPath(net, route);
    }
    // Only on success is the route copied onto the end of `out`, so every failure leaves it as it
    // was.
    out.insert(out.end(), route.begin(), route.end());
    return true;
}

bool NodeGridPathSearch::FindPathFromPosition(RegularNet& net, const D3DXVECTOR3& position, NetNode* goal,
                                              NodeRoute& out, bool simplify)
{
    if (!goal) {
        return false;
    }
    // Standing on the goal already is a route of one node, although no direction leads anywhere from there.
    NetNode* start = position == goal->GetPosition() ? goal : net.GetNodeTowards(position, goal->GetPosition());
    if (!start) {
        return false;
    }
    // This also covers GetNodeTowards answering with the goal for a nearby position, since
    // FindPath refuses a route from a node to itself.
    if (start == goal) {
        out.push_back(goal);
        return true;
    }
    return FindPath(net, start, goal, out, simplify);
}

void NodeGridPathSearch::ExpandFront(RegularNet& net, int step, NetNode* goal)
{
    std::vector<NetNode*>& current = net.GetCurrentFront();
    std::vector<NetNode*>& next = net.GetNextFront();
    for (NetNode* node : current) {
        for (int i = 0; i < node->GetLinkCount(); ++i) {
            NetNode* target = node->GetLink(i).target;
            // Nodes labelled in an earlier step, or earlier in this one, are skipped, so each node
            // keeps the first and smallest step that reached it.
            if (!target || target->GetLabel() != NetNode::kUnvisited) {
                continue;
            }
            target->SetLabel(step);
            next.push_back(target);
            // Emptying both fronts stops FindPath's loop at once; the rest of the current front is
            // not expanded.
            if (target == goal) {
                current.clear();
                next.clear();
                net.SetGoalReached(true);
                return;
            }
        }
    }
    // The nodes labelled in this step become the front of the next.
    current.swap(next);
    next.clear();
}

void NodeGridPathSearch::ResetLabels(RegularNet& net)
{
    // Both bounds are inclusive: grid points run one past the cell counts in each direction.
    for (int r = 0; r <= net.GetCellsY(); ++r) {
        for (int c = 0; c <= net.GetCellsX(); ++c) {
            if (NetNode* node = net.GetNode(r, c)) {
                node->SetLabel(NetNode::kUnvisited);
            }
        }
    }
}

bool NodeGridPathSearch::AllNodeReachable(RegularNet& net)
{
    net.BuildNodeList();
    const std::vector<NetNode*>& nodes = net.GetNodes();
    if (nodes.empty()) {
        LogPrintf(g_Log, "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    NodeRoute route;
    // Each target runs a full search from the first node, so the check costs one search per other
    // node.
    for (size_t i = 1; i < nodes.size(); ++i) {
        route.clear();
        if (!FindPath(net, nodes.front(), nodes[i], route, false)) {
            LogPrintf(g_Log, "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

void NodeGridPathSearch::SimplifyPath(const RegularNet& net, NodeRoute& route)
{
    // For cells of 1 × 1 the threshold is 3.
    const float threshold = 1.5f * (net.GetCellWidth() + net.GetCellHeight());
    size_t anchor = 0;
    size_t middle = 1;
    // middle stays anchor + 1 throughout and never reaches the last node, so both ends survive.
    // With 1 × 1 cells and nodes one apart on a line, nodes 0 and 2 lie 2 apart, so node 1 goes;
    // node 0 and old node 3 lie 3 apart, not below 3, so the anchor moves on.
    while (middle + 1 < route.size()) {
        if (Distance(route[anchor], route[middle + 1]) < threshold) {
            route.erase(route.begin() + static_cast<std::ptrdiff_t>(middle));
        } else {
            anchor = middle++;
        }
    }
}

bool NodeGridPathSearch::SimplifyPath(const RegularNet& net, NodeRoute& route, float factor)
{
    const float threshold = (net.GetCellWidth() + net.GetCellHeight()) * factor * 0.5f;
    bool removed = false;
    // After an erase the index still moves on, so the node kept at i is not compared again with
    // what now follows it. With factor 2 and 1 × 1 cells the threshold is 2.
    for (size_t i = 0; i + 2 < route.size(); ++i) {
        if (Distance(route[i], route[i + 2]) < threshold) {
            route.erase(route.begin() + static_cast<std::ptrdiff_t>(i + 1));
            removed = true;
        }
    }
    return removed;
}

bool NodeGridPathSearch::IsCellComplete(const RegularNet& net, const D3DXVECTOR3& point)
{
    int r, c;
    net.CellOf(point.x, point.y, &r, &c);
    return net.GetNode(r, c) && net.GetNode(r, c + 1) && net.GetNode(r + 1, c + 1) && net.GetNode(r + 1, c);
}

bool NodeGridPathSearch::IsStraightLineWalkable(const RegularNet& net, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                                                int steps)
{
    for (int k = 1; k <= steps; ++k) {
        // With steps 4 the samples lie a quarter, half, three quarters and the whole way along;
        // steps of zero or less test nothing and give true. Every sample keeps from's height.
        const float s = static_cast<float>(k) / static_cast<float>(steps);
        const D3DXVECTOR3 point(from.x + (to.x - from.x) * s, from.y + (to.y - from.y) * s, from.z);
        if (!IsCellComplete(net, point)) {
            return false;
        }
    }
    return true;
}

NetNode* NodeGridPathSearch::WalkBackStep(NetNode* start, NetNode* node)
{
    const int32_t wanted = node->GetLabel() - 1;
    NetNode* best = nullptr;
    float bestLength = FLT_MAX;
    for (int i = 0; i < node->GetLinkCount(); ++i) {
        const NetLink link = node->GetLink(i);
        // A link to the start ends the walk whatever label the start carries.
        if (link.target == start) {
            return start;
        }
        // Strictly shorter: of equally near neighbours the first link wins.
        if (link.target && link.target->GetLabel() == wanted && link.length < bestLength) {
            best = link.target;
            bestLength = link.length;
        }
    }
    return best;
}

bool NodeGridPathSearch::WalkBack(NetNode* start, NetNode* goal, NodeRoute& out)
{
    out.clear();
    // When start and goal are the same, the route is the start alone.
    for (NetNode* current = goal; current != start;) {
        out.push_back(current);
        // Labels fall by one each step, so a walk over stale labels ends too.
        current = current->GetLabel() > 0 ? WalkBackStep(start, current) : nullptr;
        if (!current) {
            out.clear();
            return false;
        }
    }
    out.push_back(start);
    // The nodes were gathered from the goal backwards.
    std::reverse(out.begin(), out.end());
    return true;
}

bool NodeGridPathSearch::FindPath(WalkableSurface& surface, NetNode* from, NetNode* to, NodeRoute& out, bool simplify)
{
    if (!surface.IsInitialised() || !from || !to || from == to) {
        return false;
    }
    out.clear();
    return FindPath(surface.GetNet(), from, to, out, simplify);
}

bool NodeGridPathSearch::FindPathFromPosition(WalkableSurface& surface, const D3DXVECTOR3& position, NetNode* goal,
                                              NodeRoute& out, bool simplify)
{
    if (!surface.IsInitialised()) {
        return false;
    }
    out.clear();
    return FindPathFromPosition(surface.GetNet(), position, goal, out, simplify);
}

bool NodeGridPathSearch::FindSplineThroughPath(WalkableSurface& surface, NetNode* from, NetNode* to, CSpline& spline,
                                               bool simplify)
{
    NodeRoute route;
    if (!FindPath(surface, from, to, route, simplify)) {
        return false;
    }
    // The spline is cleared only once a route is found.
    spline.Clear();
    for (const NetNode* node : route) {
        spline.AddControlPoint(node->GetPosition());
    }
    return true;
}
