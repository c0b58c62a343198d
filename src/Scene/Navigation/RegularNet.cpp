/*
 * Builds and queries the node grid. Init sizes an empty grid of rows, CreateNode allocates nodes
 * into it and keeps each alive in m_made even after its grid point is emptied or the grid is set
 * again, LinkNodes joins neighbours, and BuildNodeList fixes the row-major flat list. Random
 * picks, list scans, collections by radius, far-outside nearest searches and debug drawing read
 * that list, so it must be built after the nodes are made. Position queries map a point to a grid
 * point through CellOf, and named collections are created on first use and hold pointers into the
 * net's nodes.
 */
#include "Scene/Navigation/RegularNet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

// Far enough out to lie beyond any grid, yet small enough that adding ring steps in int, or
// squaring it in int64, cannot overflow.
constexpr int kFarIndex = 1000000000;

NetNode* PickRandom(const std::vector<NetNode*>& nodes)
{
    if (nodes.empty())
        return nullptr;
    return nodes[static_cast<size_t>(Rand()) % nodes.size()];
}

}  // namespace

int TruncateToIndex(float value)
{
    // The negated comparison sends NaN here too, since every comparison with NaN is false; NaN is
    // not above zero, so it gives -kFarIndex. For example, 3.7 gives 3, -0.5 gives 0 and 2e9 gives
    // kFarIndex.
    if (!(std::fabs(value) < 1e9f))
        return value > 0.0f ? kFarIndex : -kFarIndex;
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------------
// NetNode

void NetNode::AddLink(NetNode* other)
{
    // Each call appends, so linking the same pair twice gives two links.
    if (other)
        m_links.push_back({Distance(m_position, other->m_position), other});
}

NetLink NetNode::GetLink(int index) const
{
    // Out of range gives a default link, whose target is null and length 0.
    if (index < 0 || index >= GetLinkCount())
        return {};
    return m_links[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------------------------------
// NodeCollection

void NodeCollection::AddNodes(float radius, const D3DXVECTOR3& position)
{
    // Reads the owner's flat list, so it finds nothing before BuildNodeList has run and misses
    // nodes created after it.
    for (NetNode* node : m_owner->GetNodes()) {
        if (Distance(node->GetPosition(), position) <= radius)
            m_nodes.push_back(node);
    }
}

void NodeCollection::AddNodes(const GeomObject*)
{
    LogPrintf(g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

NetNode* NodeCollection::GetRandomNode() const
{
    return PickRandom(m_nodes);
}

// ---------------------------------------------------------------------------------------------------
// RegularNet: the grid

// A grid set again starts afresh: the flat list and the height range are those of its own nodes. Nodes of
// the old grid stay allocated, so that references held elsewhere stay valid.
void RegularNet::Init(float originX, float originY, float sizeX, float sizeY, int columns, int rows)
{
    // m_made is not cleared, so nodes of the old grid outlive it; clearing the flag lets
    // BuildNodeList fill the list again.
    m_rows.clear();
    m_nodes.clear();
    m_nodeListBuilt = false;
    m_lowestZ = FLT_MAX;
    m_highestZ = -FLT_MAX;
    m_originX = originX;
    m_originY = originY;
    m_sizeX = sizeX;
    m_sizeY = sizeY;
    // The counts are of cells, one fewer than grid points: 5 columns over a size of 100 give 4
    // cells of width 25, with grid points at 0, 25, 50, 75 and 100.
    m_cellsX = columns - 1;
    m_cellsY = rows - 1;
    m_cellWidth = sizeX / static_cast<float>(columns - 1);
    m_cellHeight = sizeY / static_cast<float>(rows - 1);
    // Returning here leaves m_rows empty, so every GetNode and CreateNode call misses.
    if (columns < 2 || rows < 2)
        return;
    m_rows.assign(static_cast<size_t>(rows), std::vector<NetNode*>(static_cast<size_t>(columns), nullptr));
}

NetNode* RegularNet::GetNode(int row, int column) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return nullptr;
    const std::vector<NetNode*>& cells = m_rows[static_cast<size_t>(row)];
    if (column < 0 || static_cast<size_t>(column) >= cells.size())
        return nullptr;
    return cells[static_cast<size_t>(column)];
}

void RegularNet::CreateNode(float z, int row, int column)
{
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size() || column < 0 ||
        static_cast<size_t>(column) >= m_rows[static_cast<size_t>(row)].size())
        return;
    // With origin 0 and cell width 25, column 3 sits at x = 75.
    m_made.push_back(std::make_unique<NetNode>(m_originX + static_cast<float>(column) * m_cellWidth,
                                               m_originY + static_cast<float>(row) * m_cellHeight, z));
    // Replacing a node only overwrites the grid pointer; the old node stays in m_made.
    m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = m_made.back().get();
    // The height range only widens: deleting or replacing a node never narrows it.
    m_highestZ = std::max(m_highestZ, z);
    m_lowestZ = std::min(m_lowestZ, z);
}

void RegularNet::DeleteNode(int row, int column)
{
    // GetNode checks the bounds and that the grid point is filled before it is emptied.
    if (GetNode(row, column))
        m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = nullptr;
}

void RegularNet::LinkNodes()
{
    // Nothing is cleared first, so a second call gives every node a second set of links.
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        for (int c = 0; c < static_cast<int>(m_rows[static_cast<size_t>(r)].size()); ++c) {
            NetNode* node = GetNode(r, c);
            if (!node)
                continue;
            NetNode* below = GetNode(r - 1, c);
            NetNode* right = GetNode(r, c + 1);
            NetNode* above = GetNode(r + 1, c);
            NetNode* left = GetNode(r, c - 1);
            // Null neighbours are dropped by AddLink, so edge and hole nodes get fewer links.
            node->AddLink(below);
            node->AddLink(right);
            node->AddLink(above);
            node->AddLink(left);
            // A diagonal only where both nodes sharing an edge with it exist, so nothing cuts a hole's corner.
            if (below) {
                if (left)
                    node->AddLink(GetNode(r - 1, c - 1));
                if (right)
                    node->AddLink(GetNode(r - 1, c + 1));
            }
            if (above) {
                if (left)
                    node->AddLink(GetNode(r + 1, c - 1));
                if (right)
                    node->AddLink(GetNode(r + 1, c + 1));
            }
        }
    }
}

void RegularNet::BuildNodeList()
{
    // m_nodes is not cleared here; only Init resets it together with the flag.
    if (m_nodeListBuilt)
        return;
    m_nodeListBuilt = true;
    for (const std::vector<NetNode*>& row : m_rows)
        for (NetNode* node : row)
            if (node)
                m_nodes.push_back(node);
}

// With origin 0 and cell height 25, y = 60 gives 2.4, which is row 2; y = -10 gives -0.4, which
// truncates to row 0 rather than -1.
void RegularNet::CellOf(float x, float y, int* row, int* column) const
{
    *row = TruncateToIndex((y - m_originY) / m_cellHeight);
    *column = TruncateToIndex((x - m_originX) / m_cellWidth);
}

// ---------------------------------------------------------------------------------------------------
// RegularNet: finding nodes

NetNode* RegularNet::GetRandomNode()
{
    BuildNodeList();
    return PickRandom(m_nodes);
}

NetNode* RegularNet::GetRandomNodeInRange(float minDistance, float maxDistance, const D3DXVECTOR3& centre) const
{
    // c0 and r0 are the grid point of the centre's cell, so the distances below ignore where the
    // centre lies inside its cell.
    const int c0 = TruncateToIndex((centre.x - m_originX) * (1.0f / m_cellWidth));
    const int r0 = TruncateToIndex((centre.y - m_originY) * (1.0f / m_cellHeight));
    // The reach in whole cells along each axis, used for the box of grid points to scan.
    const float columnSpan = maxDistance / m_cellWidth;
    const float rowSpan = maxDistance / m_cellHeight;
    // Clamping to m_cellsX - 1 and m_cellsY - 1 leaves out the last column and row of grid points.
    const int firstColumn = std::max(0, TruncateToIndex(static_cast<float>(c0) - columnSpan));
    const int lastColumn = std::min(m_cellsX - 1, TruncateToIndex(static_cast<float>(c0) + columnSpan));
    const int firstRow = std::max(0, TruncateToIndex(static_cast<float>(r0) - rowSpan));
    const int lastRow = std::min(m_cellsY - 1, TruncateToIndex(static_cast<float>(r0) + rowSpan));

    std::vector<NetNode*> candidates;
    for (int c = firstColumn; c <= lastColumn; ++c) {
        for (int r = firstRow; r <= lastRow; ++r) {
            NetNode* node = GetNode(r, c);
            if (!node)
                continue;
            // The distance is between grid points, scaled by cell size, and ignores height. With
            // 10 by 10 cells, grid point (5, 5) and node (8, 5) are 30 apart.
            const float dy = static_cast<float>(r0 - r) * m_cellHeight;
            const float dx = static_cast<float>(c0 - c) * m_cellWidth;
            const float distance = std::sqrt(dy * dy + dx * dx);
            if (distance >= minDistance && distance <= maxDistance)
                candidates.push_back(node);
        }
    }
    return PickRandom(candidates);
}

NetNode* RegularNet::GetNearestInList(const D3DXVECTOR3& position) const
{
    NetNode* nearest = nullptr;
    float best = 0.0f;
    for (NetNode* node : m_nodes) {
        const float distance = Distance(node->GetPosition(), position);
        // The first node is taken whatever its distance, which is why best may start at zero.
        if (!nearest || distance < best) {
            nearest = node;
            best = distance;
        }
    }
    return nearest;
}

// Square rings of growing size around the point's grid point, each read top row, bottom row, then the
// two sides; the first node met wins, which is close but not always the nearest. Only the part of a ring
// inside the grid is visited (the rest holds no node), so a long search over a sparse grid stays cheap.
NetNode* RegularNet::SearchRings(int row, int column) const
{
    // Ring k reaches k + 1 steps from the grid point, so from inside the grid the ring numbered
    // lastRing reaches past every edge.
    const int lastRing = std::max(m_cellsX, m_cellsY);
    const int rowCount = static_cast<int>(m_rows.size());
    const int columnCount = m_cellsX + 1;
    for (int k = 0;; ++k) {
        // With k = 0 at row 4, column 4, the ring is the 3 by 3 square from rows and columns 3 to
        // 5; with k = 1 it is 5 by 5.
        const int side = 3 + 2 * k;
        const int top = row - 1 - k, bottom = top + side - 1;
        const int left = column - 1 - k, right = left + side - 1;
        const bool topInside = top >= 0 && top < rowCount, bottomInside = bottom >= 0 && bottom < rowCount;
        if (topInside || bottomInside) {
            for (int c = std::max(left, 0); c <= std::min(right, columnCount - 1); ++c) {
                if (NetNode* node = GetNode(top, c))
                    return node;
                if (NetNode* node = GetNode(bottom, c))
                    return node;
            }
        }
        const bool leftInside = left >= 0 && left < columnCount, rightInside = right >= 0 && right < columnCount;
        if (leftInside || rightInside) {
            // top + 1 to bottom - 1 skips the corners, which the row pass has already read.
            for (int r = std::max(top + 1, 0); r <= std::min(bottom - 1, rowCount - 1); ++r) {
                if (NetNode* node = GetNode(r, left))
                    return node;
                if (NetNode* node = GetNode(r, right))
                    return node;
            }
        }
        if (k + 1 > lastRing)
            return nullptr;
    }
}

NetNode* RegularNet::GetNearestNode(const D3DXVECTOR3& position) const
{
    int r, c;
    CellOf(position.x, position.y, &r, &c);
    // c equal to m_cellsX, the last column of grid points, also counts as outside here.
    if (r < 0 || r >= m_cellsY || c < 0 || c >= m_cellsX) {
        // Far outside, rings would take longer than looking at every node.
        const int64_t dr = r < 0 ? -int64_t{r} : int64_t{r} - m_cellsY;
        const int64_t dc = c < 0 ? -int64_t{c} : int64_t{c} - m_cellsX;
        const int64_t m = std::max(dr, dc);
        // With 100 listed nodes, a point 12 cells out gives 144 >= 100, so the list is scanned. An
        // empty list always takes this branch and gives null.
        if (m * m >= static_cast<int64_t>(m_nodes.size()))
            return GetNearestInList(position);
    }
    if (NetNode* node = GetNode(r, c))
        return node;
    return SearchRings(r, c);
}

NetNode* RegularNet::GetNodeTowards(const D3DXVECTOR3& position, const D3DXVECTOR3& target) const
{
    int r, c;
    CellOf(position.x, position.y, &r, &c);
    // The zero direction is turned away before its length becomes a divisor.
    const D3DXVECTOR3 way = target - position;
    if (way.x == 0.0f && way.y == 0.0f && way.z == 0.0f)
        return nullptr;
    const float wayLength = D3DXVec3Length(&way);
    NetNode* kept = nullptr;
    float keptScore = 0.0f;
    // The four corners of the cell, in this order, which decides ties.
    for (NetNode* node : {GetNode(r, c), GetNode(r, c + 1), GetNode(r + 1, c + 1), GetNode(r + 1, c)}) {
        if (!node)
            continue;
        const D3DXVECTOR3 toNode = node->GetPosition() - position;
        const float length = D3DXVec3Length(&toNode);
        // A node exactly at the position is returned at once, which also keeps length from being a
        // zero divisor.
        if (length == 0.0f)
            return node;
        // The cosine of the angle between the way to the node and the way to the target. Because
        // keptScore starts at 0, corners more than 90 degrees off are never kept, and one at
        // exactly 90 degrees is.
        const float score = D3DXVec3Dot(&toNode, &way) / (length * wayLength);
        // Ties go to the later corner.
        if (score >= keptScore) {
            kept = node;
            keptScore = score;
        }
    }
    // When no corner faces the target, or the cell has no nodes, the nearest node is taken
    // instead.
    return kept ? kept : GetNearestNode(position);
}

// ---------------------------------------------------------------------------------------------------
// RegularNet: collections and drawing

NodeCollection* RegularNet::AddNodeCollection(const std::string& name)
{
    // Names are not checked, so adding an existing name makes a second collection that
    // FindNodeCollection never returns.
    m_collections.push_back(std::make_unique<NodeCollection>(this, name));
    return m_collections.back().get();
}

NodeCollection* RegularNet::FindNodeCollection(const std::string& name) const
{
    for (const auto& collection : m_collections) {
        if (collection->GetName() == name)
            return collection.get();
    }
    return nullptr;
}

NodeCollection* RegularNet::FindOrAddNodeCollection(const std::string& name)
{
    NodeCollection* collection = FindNodeCollection(name);
    return collection ? collection : AddNodeCollection(name);
}

void RegularNet::AddNodeToCollection(const std::string& name, NetNode* node)
{
    FindOrAddNodeCollection(name)->AddNode(node);
}

void RegularNet::AddNodesToCollectionByPosition(float radius, const std::string& name, const D3DXVECTOR3& position)
{
    FindOrAddNodeCollection(name)->AddNodes(radius, position);
}

void RegularNet::AddNodesToCollectionByObject(const std::string& name, const GeomObject* object)
{
    // The box overload only logs, so this creates the collection if needed but leaves it
    // unchanged.
    FindOrAddNodeCollection(name)->AddNodes(object);
}

NetNode* RegularNet::GetRandomNodeFromCollection(const std::string& name) const
{
    const NodeCollection* collection = FindNodeCollection(name);
    return collection ? collection->GetRandomNode() : nullptr;
}

void RegularNet::DrawDebugInfo(CDebugInfo* overlay) const
{
    const D3DXCOLOR white(255.0f, 255.0f, 255.0f, 255.0f);
    // Links come in twin pairs, so each pair of linked nodes is drawn twice, once from each end.
    for (NetNode* node : m_nodes) {
        for (int i = 0; i < node->GetLinkCount(); ++i)
            overlay->AddLine(node->GetPosition(), node->GetLink(i).target->GetPosition(), white);
    }
}
