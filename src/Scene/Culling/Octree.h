// Culling of the scene's static geometry against the current camera's frustum. The objects that never move
// are collected once, each with its world box, and sorted into a tree of boxes built to a fixed depth: an
// octree (eight children per node) or a quadtree (four, split in x and y only). Each frame the tree is walked
// against the six frustum planes; the objects of nodes wholly outside are marked as culled and skip drawing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DX.h"

struct SceneView;

class GeomObject;
class Object;
class Scene;

struct StaticObjectRecord {
    GeomObject* object = nullptr;
    D3DXVECTOR3 maxCorner{0, 0, 0};
    D3DXVECTOR3 minCorner{0, 0, 0};
};

class OctreeNode {
public:
    // Corner order: 0 (minX, minY, minZ), 1 (maxX, maxY, maxZ), 2 (minX, minY, maxZ), 3 (minX, maxY, maxZ),
    // 4 (maxX, minY, maxZ), 5 (maxX, minY, minZ), 6 (maxX, maxY, minZ), 7 (minX, maxY, minZ).
    void UpdateCorners();
    // Sets `visible` and `fullyInside` from the eight corners against the six planes.
    void TestFrustum(const D3DXPLANE planes[6]);
    // Removes the record from this node and its subtree.
    void RemoveRecord(const StaticObjectRecord* record);
    // This node and every node below it.
    int CountNodes() const;

    const D3DXVECTOR3& GetMaxCorner() const { return maxCorner; }
    const D3DXVECTOR3& GetMinCorner() const { return minCorner; }
    void SetMaxCorner(const D3DXVECTOR3& corner) { maxCorner = corner; }
    void SetMinCorner(const D3DXVECTOR3& corner) { minCorner = corner; }
    bool IsVisible() const { return visible; }
    bool IsFullyInside() const { return fullyInside; }

    std::vector<std::unique_ptr<OctreeNode>> children;
    std::vector<StaticObjectRecord*> records;  // not owned
    D3DXVECTOR3 corners[8]{};
    D3DXVECTOR3 maxCorner{0, 0, 0};
    D3DXVECTOR3 minCorner{0, 0, 0};
    bool visible = true;
    bool fullyInside = false;
};

class COctreeManager {
public:
    static constexpr int kOctree = 1;
    static constexpr int kQuadtree = 2;

    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Collects the static objects, records their world boxes and builds the tree from the root: `kind`
    // kOctree or kQuadtree, any other value a single node. Meant to run once, after loading, with the world
    // transforms up to date.
    void Build(int kind, int depth);
    // The same without collecting again.
    void Rebuild(int kind, int depth);
    // Marks as static every geometry object with meshes that is no billboard, has no bones and is not
    // excluded; objects used as bones, and every direct child of the scene's root that stayed dynamic, are
    // made dynamic with their subtrees.
    void CollectStaticObjects();
    void UpdateBoundingPoints(StaticObjectRecord* record);
    // The per-frame step: clears every mark, then marks the objects of the nodes outside the frustum of the
    // frame's view.
    void Cull(const SceneView& view);
    void RemoveStaticObject(GeomObject* object);
    // Acts only on geometry objects.
    void RemoveStaticObject(Object* object);
    void AddExcludedStaticObject(GeomObject* object) { m_excludedStaticObjects.push_back(object); }
    void AddExcludedStaticObject(const std::string& name);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }

    void ClearCulledMarks();
    int CountCulled() const;
    void SetMeshVisibilityTests(bool enabled);
    void DumpStaticObjects() const;
    void DrawStatistics() const;
    void DrawDebug() const;

    OctreeNode* GetRoot() const { return m_root.get(); }
    const std::vector<StaticObjectRecord*>& GetStaticRecords() const { return m_staticRecords; }

private:
    void BuildNode(OctreeNode* node, const std::vector<StaticObjectRecord*>& candidates, int kind,
                   const OctreeNode* parent, int depth);
    void CullNode(OctreeNode* node, const D3DXPLANE planes[6]);
    void DrawNodes(const OctreeNode* node) const;

    Scene* m_scene;
    std::vector<StaticObjectRecord*> m_staticRecords;
    std::vector<GeomObject*> m_excludedStaticObjects;
    std::unique_ptr<OctreeNode> m_root;
    bool m_enabled = true;
};
