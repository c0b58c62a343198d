// The node grid of a walkable surface: nodes at the points of a regular grid over the xy plane where the
// ground was found, each linked to its straight and diagonal neighbours, with the questions that things
// standing or moving on the ground ask of it and named collections of nodes.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DX.h"

class CDebugInfo;
class GeomObject;
class NetNode;
class RegularNet;

// A one-way link; the linking rule gives every link a twin in the opposite direction.
struct NetLink {
    float length = 0.0f;  // the 3D distance between the two nodes
    NetNode* target = nullptr;
};

class NetNode {
public:
    // The label of a node that a grid search has not reached.
    static constexpr int32_t kUnvisited = INT32_MAX;
    // The label of the node a grid search starts from.
    static constexpr int32_t kStart = -1;

    NetNode(float x, float y, float z) : m_position(x, y, z) {}

    // Appends a link to `other` with the distance between the two; a null `other` is ignored.
    void AddLink(NetNode* other);

    const D3DXVECTOR3& GetPosition() const { return m_position; }
    float GetZ() const { return m_position.z; }
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }
    // A link of length 0 to nothing for an index outside the links.
    NetLink GetLink(int index) const;

    // The grid search's mark: kUnvisited, kStart or the breadth-first step that reached the node.
    int32_t GetLabel() const { return m_label; }
    void SetLabel(int32_t label) { m_label = label; }

    float GetSpare() const { return m_spare; }
    void SetSpare(float spare) { m_spare = spare; }

private:
    D3DXVECTOR3 m_position;
    int32_t m_label = 0;
    std::vector<NetLink> m_links;
    float m_spare = FLT_MAX;
};

// A named subset of a net's nodes; nodes may appear more than once and are never removed.
class NodeCollection {
public:
    NodeCollection(const RegularNet* owner, std::string name) : m_owner(owner), m_name(std::move(name)) {}

    // Appends every node of the owner's flat list within `radius` (3D) of `position`, in list order.
    void AddNodes(float radius, const D3DXVECTOR3& position);
    // Collecting the nodes inside an object's box is not supported: logs so and adds nothing.
    void AddNodes(const GeomObject* areaBoundingBox);
    void AddNode(NetNode* node) { m_nodes.push_back(node); }
    // A node picked with the program's generator, or null for an empty collection.
    NetNode* GetRandomNode() const;

    const std::string& GetName() const { return m_name; }
    const std::vector<NetNode*>& GetNodes() const { return m_nodes; }

private:
    const RegularNet* m_owner;
    std::string m_name;
    std::vector<NetNode*> m_nodes;
};

// Rows run along y and columns along x: the node at (row r, column c) lies at origin + (c * cell width,
// r * cell height). The net owns its nodes; every node it made lives as long as the net, so references
// held by collections and paths stay valid.
class RegularNet {
public:
    RegularNet() = default;
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    // Sets the grid, empty; with fewer than two columns or rows no grid points exist.
    void Init(float originX, float originY, float sizeX, float sizeY, int columns, int rows);
    // A node at grid point (row, column) with height z, replacing one already there; ignored outside the
    // grid. Widens the net's height range.
    void CreateNode(float z, int row, int column);
    // Empties the grid point; the node itself stays allocated until the net goes.
    void DeleteNode(int row, int column);
    // Null outside the grid and at empty grid points.
    NetNode* GetNode(int row, int column) const;
    // Links every node to its four straight neighbours and to each diagonal one whose two shared edge
    // neighbours both exist.
    void LinkNodes();
    // Builds the flat list of nodes (row-major) on its first call; later changes to the grid are not
    // reflected in it.
    void BuildNodeList();

    // A node of the flat list picked with the program's generator, or null when it is empty.
    NetNode* GetRandomNode();
    // A node picked with the program's generator among those whose grid distance (from their indices, ignoring height) to
    // the cell of `centre` lies in [minDistance, maxDistance]; the last row and column never count.
    NetNode* GetRandomNodeInRange(float minDistance, float maxDistance, const D3DXVECTOR3& centre) const;
    // The node at the point's grid point or, failing that, the first found in growing rings around it; far
    // outside a small net, the truly nearest one. Null for a net without nodes.
    NetNode* GetNearestNode(const D3DXVECTOR3& position) const;
    // The corner of the point's cell that lies most nearly in the direction of `target`, else the nearest
    // node; null when the point is the target.
    NetNode* GetNodeTowards(const D3DXVECTOR3& position, const D3DXVECTOR3& target) const;

    float GetOriginX() const { return m_originX; }
    float GetOriginY() const { return m_originY; }
    float GetMaxX() const { return m_originX + m_sizeX; }
    float GetMaxY() const { return m_originY + m_sizeY; }
    float GetSizeX() const { return m_sizeX; }
    float GetSizeY() const { return m_sizeY; }
    float GetCellWidth() const { return m_cellWidth; }
    float GetCellHeight() const { return m_cellHeight; }
    int GetCellsX() const { return m_cellsX; }
    int GetCellsY() const { return m_cellsY; }
    float GetLowestZ() const { return m_lowestZ; }
    float GetHighestZ() const { return m_highestZ; }
    int GetNodeCount() const { return static_cast<int>(m_nodes.size()); }
    NetNode* GetNodeByIndex(int index) const { return m_nodes[static_cast<size_t>(index)]; }
    const std::vector<NetNode*>& GetNodes() const { return m_nodes; }

    // The working lists and the flag of the grid search.
    std::vector<NetNode*>& GetCurrentFront() { return m_currentFront; }
    std::vector<NetNode*>& GetNextFront() { return m_nextFront; }
    bool IsGoalReached() const { return m_goalReached; }
    void SetGoalReached(bool reached) { m_goalReached = reached; }

    NodeCollection* AddNodeCollection(const std::string& name);
    // The first collection of that exact name, or null.
    NodeCollection* FindNodeCollection(const std::string& name) const;
    size_t GetNodeCollectionCount() const { return m_collections.size(); }
    void AddNodeToCollection(const std::string& name, NetNode* node);
    void AddNodesToCollectionByPosition(float radius, const std::string& name, const D3DXVECTOR3& position);
    void AddNodesToCollectionByObject(const std::string& name, const GeomObject* object);
    // Null for an unknown or empty collection.
    NetNode* GetRandomNodeFromCollection(const std::string& name) const;
    void RemoveNodeCollections() { m_collections.clear(); }

    // Queues a white line on the overlay for every link.
    void DrawDebugInfo(CDebugInfo* overlay) const;

    // The grid point (row, column) whose cell holds (x, y), truncated toward zero; far-off or undefined
    // positions give indices far outside the grid rather than overflowing.
    void CellOf(float x, float y, int* row, int* column) const;

private:
    NodeCollection* FindOrAddNodeCollection(const std::string& name);
    NetNode* GetNearestInList(const D3DXVECTOR3& position) const;
    NetNode* SearchRings(int row, int column) const;

    std::vector<std::vector<NetNode*>> m_rows;
    std::vector<std::unique_ptr<NetNode>> m_made;
    bool m_nodeListBuilt = false;
    std::vector<NetNode*> m_nodes;
    float m_sizeX = 0.0f, m_sizeY = 0.0f;
    float m_cellHeight = 0.0f, m_cellWidth = 0.0f;
    float m_originX = 0.0f, m_originY = 0.0f;
    int32_t m_cellsY = 0, m_cellsX = 0;
    float m_lowestZ = FLT_MAX, m_highestZ = -FLT_MAX;
    std::vector<NetNode*> m_currentFront, m_nextFront;
    bool m_goalReached = false;
    std::vector<std::unique_ptr<NodeCollection>> m_collections;
};

// A float truncated toward zero to an index; NaN and magnitudes beyond a billion give -1e9 or 1e9, far
// outside any grid, so that index arithmetic cannot overflow.
int TruncateToIndex(float value);
