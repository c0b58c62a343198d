/*
 * Sorts the scene's static geometry objects into a tree of axis-aligned boxes and marks, each
 * frame, those that lie outside the view frustum. CollectStaticObjects creates the records, which
 * the manager owns. Rebuild refreshes their world boxes, then BuildNode halves the root box, which
 * encloses every record, down to the given depth; each node keeps every record whose box fits
 * wholly inside its own. Cull clears every mark and then walks the tree through CullNode. Records
 * must leave the tree through RemoveStaticObject, which drops the pointer from every node before
 * the record is deleted.
 */
#include "Scene/Culling/Octree.h"

#include <algorithm>
#include <cfloat>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scene/Model/SceneView.h"
#include "Utils/Log.h"

namespace {

// Inclusive on every axis, so a record touching a node's face still counts as inside. A record
// that straddles a split plane fits no child and stays only in the parent.
bool Contains(const OctreeNode& node, const StaticObjectRecord& record)
{
    return node.maxCorner.x >= record.maxCorner.x && node.maxCorner.y >= record.maxCorner.y &&
           node.maxCorner.z >= record.maxCorner.z && record.minCorner.x >= node.minCorner.x &&
           record.minCorner.y >= node.minCorner.y && record.minCorner.z >= node.minCorner.z;
}

void DrawBox(const D3DXVECTOR3& b0, const D3DXVECTOR3& b1, const D3DXCOLOR& color)
{
    // Corners 0–3 form the face at b0.z and 4–7 the face at b1.z, each going round its rectangle.
    // The loop draws both rings and the four edges joining them: twelve lines.
    const D3DXVECTOR3 c[8] = {{b0.x, b0.y, b0.z}, {b1.x, b0.y, b0.z}, {b1.x, b1.y, b0.z}, {b0.x, b1.y, b0.z},
                              {b0.x, b0.y, b1.z}, {b1.x, b0.y, b1.z}, {b1.x, b1.y, b1.z}, {b0.x, b1.y, b1.z}};
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    for (int i = 0; i < 4; ++i) {
        overlay->AddLine(c[i], c[(i + 1) % 4], color);
        overlay->AddLine(c[4 + i], c[4 + (i + 1) % 4], color);
        overlay->AddLine(c[i], c[4 + i], color);
    }
}

}  // namespace

// TestFrustum reads only these corners, so this must run after every change of minCorner or
// maxCorner; BuildNode calls it once the box is set.
void OctreeNode::UpdateCorners()
{
    const D3DXVECTOR3& a = minCorner;
    const D3DXVECTOR3& b = maxCorner;
    corners[0] = D3DXVECTOR3(a.x, a.y, a.z);
    corners[1] = D3DXVECTOR3(b.x, b.y, b.z);
    corners[2] = D3DXVECTOR3(a.x, a.y, b.z);
    corners[3] = D3DXVECTOR3(a.x, b.y, b.z);
    corners[4] = D3DXVECTOR3(b.x, a.y, b.z);
    corners[5] = D3DXVECTOR3(b.x, a.y, a.z);
    corners[6] = D3DXVECTOR3(b.x, b.y, a.z);
    corners[7] = D3DXVECTOR3(a.x, b.y, a.z);
}

void OctreeNode::TestFrustum(const D3DXPLANE planes[6])
{
    // A corner counts for a plane only when it lies strictly on the plane's positive side. If all
    // eight corners miss one plane, the box is wholly outside and the test stops there.
    visible = true;
    fullyInside = false;
    int inside = 0;
    for (int plane = 0; plane < 6; ++plane) {
        int insideThisPlane = 0;
        for (const D3DXVECTOR3& corner : corners)
            insideThisPlane += PlaneDotPoint(planes[plane], corner) > 0 ? 1 : 0;
        if (insideThisPlane == 0) {
            visible = false;
            return;
        }
        inside += insideThisPlane;
    }
    // 48 is six planes times eight corners, so every corner must be inside every plane. At 47,
    // with one corner past one plane, the node is only partly inside. A box that is outside but
    // lies on the inner side of no single plane is still reported visible.
    fullyInside = inside == 48;
}

void OctreeNode::RemoveRecord(const StaticObjectRecord* record)
{
    const auto found = std::find(records.begin(), records.end(), record);
    if (found != records.end())
        records.erase(found);
    // A record may sit in a node and in any of its descendants, so the whole subtree is searched
    // rather than stopping at the first hit.
    for (const auto& child : children)
        child->RemoveRecord(record);
}

int OctreeNode::CountNodes() const
{
    int count = 1;
    for (const auto& child : children)
        count += child->CountNodes();
    return count;
}

COctreeManager::COctreeManager(Scene* scene) : m_scene(scene), m_root(std::make_unique<OctreeNode>()) {}

// The objects it linked may outlive it in its scene, which outlives it: they must not reach it when they go.
COctreeManager::~COctreeManager()
{
    // Only objects whose link is this manager are reset; objects linked to another manager keep
    // their link.
    for (const auto& [name, object] : m_scene->GetObjects())
        if (object->GetType() == Object::kGeomObject && static_cast<GeomObject*>(object)->GetOctree() == this)
            static_cast<GeomObject*>(object)->SetOctree(nullptr);
    // The nodes hold these same pointers without owning them; they are freed with m_root after
    // this body and never read the records.
    for (StaticObjectRecord* record : m_staticRecords)
        delete record;
}

void COctreeManager::Build(int kind, int depth)
{
    // Collecting fills m_staticRecords, which Rebuild then measures and sorts; calling Rebuild
    // alone reuses the records already there.
    CollectStaticObjects();
    Rebuild(kind, depth);
}

void COctreeManager::Rebuild(int kind, int depth)
{
    // Boxes are refreshed before the build because the root's extent is the union of these
    // corners.
    for (StaticObjectRecord* record : m_staticRecords)
        UpdateBoundingPoints(record);
    BuildNode(m_root.get(), m_staticRecords, kind, nullptr, depth);
}

void COctreeManager::CollectStaticObjects()
{
    std::vector<Object*> boneObjects;
    for (const auto& [name, object] : m_scene->GetObjects()) {
        if (object->GetType() != Object::kGeomObject)
            continue;
        auto* geom = static_cast<GeomObject*>(object);
        // The link is set on every geometry object before any of the skips below, so non-static
        // objects get it too.
        geom->SetOctree(this);
        if (geom->GetMeshCount() == 0 || geom->IsBillboard())
            continue;
        bool hasBones = false;
        for (const Mesh* mesh : geom->GetMeshes()) {
            for (const MeshBone& bone : mesh->GetBones()) {
                // One bone on any mesh keeps the object dynamic. Each bone's object is looked up
                // by name and listed only once.
                hasBones = true;
                Object* boneObject = m_scene->FindObject(bone.name, Object::kGeomObject);
                if (boneObject && std::find(boneObjects.begin(), boneObjects.end(), boneObject) == boneObjects.end())
                    boneObjects.push_back(boneObject);
            }
        }
        const bool excluded = std::find(m_excludedStaticObjects.begin(), m_excludedStaticObjects.end(), geom) !=
                              m_excludedStaticObjects.end();
        if (hasBones || excluded)
            continue;
        geom->SetStatic(true);
        m_staticRecords.push_back(new StaticObjectRecord{geom});
    }
    // Bone objects are made dynamic only after the scan, when the list holds the bones of every
    // object.
    for (Object* bone : boneObjects)
        bone->MakeDynamic();
    Object* root = m_scene->GetRoot();
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (!root->GetChild(i)->IsStatic())
            root->GetChild(i)->MakeDynamic();
}

void COctreeManager::UpdateBoundingPoints(StaticObjectRecord* record)
{
    GeomObject* object = record->object;
    if (object->GetMeshCount() == 0) {
        LogPrintf(g_Log, "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  object->GetName().c_str());
        // A meshless object gets a zero box at the origin, so it still takes part in the build.
        record->maxCorner = record->minCorner = D3DXVECTOR3(0, 0, 0);
        return;
    }
    object->GetWorldBoundingBoxMax(&record->maxCorner, false);
    object->GetWorldBoundingBoxMin(&record->minCorner, false);
}

void COctreeManager::BuildNode(OctreeNode* node, const std::vector<StaticObjectRecord*>& candidates, int kind,
                               const OctreeNode* parent, int depth)
{
    node->records.clear();
    // A child sees only its parent's records, so a record lands in a node only if it fits every
    // ancestor too. The candidates are used only at the root.
    if (parent) {
        for (StaticObjectRecord* record : parent->records)
            if (Contains(*node, *record))
                node->records.push_back(record);
    } else {
        node->records = candidates;
        // The root box starts inverted and grows to the union of the record boxes; with no records
        // it stays inverted.
        node->maxCorner = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        node->minCorner = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        for (const StaticObjectRecord* record : candidates) {
            D3DXVec3Maximize(&node->maxCorner, &node->maxCorner, &record->maxCorner);
            D3DXVec3Minimize(&node->minCorner, &node->minCorner, &record->minCorner);
        }
    }
    node->UpdateCorners();
    node->children.clear();
    // Any kind other than kOctree or kQuadtree gives no children, so the node stays a leaf at any
    // depth.
    const int childCount = kind == kOctree ? 8 : kind == kQuadtree ? 4 : 0;
    if (depth <= 0 || childCount == 0)
        return;
    const D3DXVECTOR3 mn = node->minCorner, mx = node->maxCorner;
    const D3DXVECTOR3 c = (mn + mx) * 0.5f;
    for (int i = 0; i < childCount; ++i) {
        auto child = std::make_unique<OctreeNode>();
        // An even i takes the low x half, i % 4 < 2 the high y half and i < 4 the high z half. For
        // example, i = 5 is high x, high y and low z. A quadtree keeps the full z range.
        child->minCorner.x = i % 2 == 0 ? mn.x : c.x;
        child->maxCorner.x = i % 2 == 0 ? c.x : mx.x;
        child->minCorner.y = i % 4 < 2 ? c.y : mn.y;
        child->maxCorner.y = i % 4 < 2 ? mx.y : c.y;
        child->minCorner.z = kind == kQuadtree ? mn.z : i < 4 ? c.z : mn.z;
        child->maxCorner.z = kind == kQuadtree ? mx.z : i < 4 ? mx.z : c.z;
        // Each level lowers depth by one: depth 2 with kOctree gives the root, 8 children and 64
        // grandchildren.
        BuildNode(child.get(), candidates, kind, node, depth - 1);
        node->children.push_back(std::move(child));
    }
}

void COctreeManager::Cull(const SceneView& view)
{
    if (m_staticRecords.empty() || !m_enabled)
        return;
    // Last frame's marks go first, because CullNode sets marks only on the records of the nodes it
    // decides on.
    ClearCulledMarks();
    CullNode(m_root.get(), view.frustum);
}

void COctreeManager::CullNode(OctreeNode* node, const D3DXPLANE planes[6])
{
    // A child's records are a subset of its parent's, so every node below an empty node is empty
    // as well.
    if (node->records.empty())
        return;
    node->TestFrustum(planes);
    // A partly visible node leaves the decision to its children and marks nothing itself. A record
    // that fits no child, or that sits in a partly visible leaf, keeps its cleared mark and is
    // drawn.
    if (node->visible && !node->fullyInside) {
        for (const auto& child : node->children)
            CullNode(child.get(), planes);
        return;
    }
    // Reached only for nodes wholly outside, whose records are marked culled, or wholly inside,
    // whose records are marked drawn; no child is visited.
    for (StaticObjectRecord* record : node->records)
        record->object->SetCulledByOctree(!node->fullyInside);
}

void COctreeManager::RemoveStaticObject(GeomObject* object)
{
    const auto found = std::find_if(m_staticRecords.begin(), m_staticRecords.end(),
                                    [object](const StaticObjectRecord* record) { return record->object == object; });
    if (found == m_staticRecords.end())
        return;
    StaticObjectRecord* record = *found;
    // The pointer leaves every node before the record is deleted. The object is then unmarked so
    // that it is drawn again.
    m_root->RemoveRecord(record);
    m_staticRecords.erase(found);
    delete record;
    object->SetCulledByOctree(false);
}

void COctreeManager::RemoveStaticObject(Object* object)
{
    // A null pointer or an object of another type is ignored.
    if (object && object->GetType() == Object::kGeomObject)
        RemoveStaticObject(static_cast<GeomObject*>(object));
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    // Exclusion only affects a later CollectStaticObjects; objects already collected stay static.
    // An unknown name is logged and ignored.
    auto* object = static_cast<GeomObject*>(m_scene->FindObject(name, Object::kGeomObject));
    if (!object) {
        LogPrintf(g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  name.c_str());
        return;
    }
    m_excludedStaticObjects.push_back(object);
}

void COctreeManager::SetEnabled(bool enabled)
{
    // Cull does nothing while disabled, so without this step the marks from the last enabled frame
    // would stay.
    if (m_enabled && !enabled)
        ClearCulledMarks();
    m_enabled = enabled;
}

void COctreeManager::ClearCulledMarks()
{
    for (StaticObjectRecord* record : m_staticRecords)
        record->object->SetCulledByOctree(false);
}

int COctreeManager::CountCulled() const
{
    return static_cast<int>(std::count_if(m_staticRecords.begin(), m_staticRecords.end(),
                                          [](const StaticObjectRecord* r) { return r->object->IsCulledByOctree(); }));
}

void COctreeManager::SetMeshVisibilityTests(bool enabled)
{
    for (StaticObjectRecord* record : m_staticRecords)
        for (Mesh* mesh : record->object->GetMeshes())
            mesh->SetCullingEnabled(enabled);
}

void COctreeManager::DumpStaticObjects() const
{
    LogPrintf(g_Log, "==================================================\n");
    LogPrintf(g_Log, "= Scene static objects (%d)\n", static_cast<int>(m_staticRecords.size()));
    for (size_t i = 0; i < m_staticRecords.size(); ++i)
        LogPrintf(g_Log, "(% 4i) Static object: \"%s\"\n", static_cast<int>(i + 1),
                  m_staticRecords[i]->object->GetName().c_str());
    LogPrintf(g_Log, "==================================================\n");
}

void COctreeManager::DrawStatistics() const
{
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1, 1, 1, 1);
    overlay->PrintText(200, 100, "Total object count: " + std::to_string(m_staticRecords.size()), white, false);
    overlay->PrintText(200, 120, "Cctree occluded count: " + std::to_string(CountCulled()), white, false);
}

void COctreeManager::DrawDebug() const
{
    DrawStatistics();
    DrawNodes(m_root.get());
    // Record boxes are drawn in white over the red boxes of the empty leaves.
    for (const StaticObjectRecord* record : m_staticRecords)
        DrawBox(record->minCorner, record->maxCorner, D3DXCOLOR(1, 1, 1, 1));
}

void COctreeManager::DrawNodes(const OctreeNode* node) const
{
    // Only leaves without records are drawn, which shows where the tree has space but no objects.
    if (node->children.empty() && node->records.empty())
        DrawBox(node->minCorner, node->maxCorner, D3DXCOLOR(1, 0, 0, 1));
    for (const auto& child : node->children)
        DrawNodes(child.get());
}
