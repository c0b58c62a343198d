// The walkable ground of one scene object, its area object, sampled on a regular grid seen from above: a
// vertical ray at every grid point looks for the object's top and every hit becomes a node of the grid.
// The surface answers the height under a point, the node at or nearest to a point and random nodes near a
// centre, and can be kept in a surface file so that the rays need not be cast again. The file carries a
// hash of the object's geometry and is refused when the geometry has changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Scene/Navigation/RegularNet.h"

class CDebugInfo;
class GeomObject;

// Three words that change when an object's geometry changes; it only detects a change.
struct SurfaceHash {
    uint32_t a = 0x6A09E667u;
    uint32_t b = 0xBB67AE85u;
    uint32_t c = 0x3C6EF372u;

    // Folds the bit patterns of a position's x, y and z into a, b and c.
    void Fold(const D3DXVECTOR3& position);
    void Fold(const SurfaceHash& other);
    // The empty hash folded with the object-space vertex positions of every mesh of the object (none: empty).
    static SurfaceHash OfObject(const GeomObject* object);

    bool operator==(const SurfaceHash& other) const = default;
};

class WalkableSurface {
public:
    // The surface file: a header of 13 little-endian 32-bit words, then 20-byte node records to the end.
    static constexpr uint32_t kHeaderBytes = 52;
    static constexpr uint32_t kRecordBytes = 20;

    // Casts the rays over the area object's world box and builds the grid; at least one cell each way.
    bool Generate(GeomObject* area, int cellsX, int cellsY);
    // Reads a surface file for the area object from the main storage (the program's resources first). A
    // cells value of 0 accepts whatever grid the file holds. A failed load leaves the surface as it was, so
    // the caller can generate it instead.
    bool Load(const char* fileName, GeomObject* area, int cellsX, int cellsY);
    // Writes the surface file in the working folder, under the name with its folder parts made harmless.
    bool Save(const char* fileName) const;

    // The ground point at (x, y), interpolated over the triangle of its cell; false when a corner of the
    // cell has no node. An uninitialised surface accepts every point and leaves `out` unchanged.
    bool GetSurfacePoint(float x, float y, D3DXVECTOR3* out) const;
    // The node of the cell at (x, y) or of the first neighbouring grid point that has one.
    NetNode* GetNodeAt(float x, float y) const;
    NetNode* GetNode(int row, int column) const;
    // Whether something may stand at (x, y): over ground, or close enough to the nearest node. Over ground
    // `position` receives the ground point.
    bool IsValidPosition(float x, float y, D3DXVECTOR3* position) const;

    float GetOriginX() const { return m_net.GetOriginX(); }
    float GetOriginY() const { return m_net.GetOriginY(); }
    float GetMaxX() const { return m_net.GetMaxX(); }
    float GetMaxY() const { return m_net.GetMaxY(); }
    float GetMaxHeight() const { return m_initialised ? m_net.GetHighestZ() : 0.0f; }
    float GetMinHeight() const { return m_initialised ? m_net.GetLowestZ() : 0.0f; }

    NetNode* GetRandomNode();
    NetNode* GetRandomNodeInRange(float minDistance, float maxDistance, const D3DXVECTOR3& centre) const;

    // Objects whose ground is taken out of the grid when it is generated.
    void AddObstacle(GeomObject* object);
    void RemoveBlockedNodes();

    void DrawDebugInfo(CDebugInfo* overlay) const;

    bool IsInitialised() const { return m_initialised; }
    GeomObject* GetAreaObject() const { return m_area; }
    RegularNet& GetNet() { return m_net; }
    const RegularNet& GetNet() const { return m_net; }

    // The name a surface file is written under: every folder separator and control character becomes '_',
    // so that the file lands in the working folder; empty for a name that cannot be a file there.
    static std::string SafeFileName(const char* name);

private:
    bool ReadSurfaceFile(const std::vector<uint8_t>& data, GeomObject* area, int cellsX, int cellsY);
    void FinishNet(GeomObject* area);

    GeomObject* m_area = nullptr;
    bool m_initialised = false;
    std::vector<GeomObject*> m_obstacles;
    RegularNet m_net;
};
