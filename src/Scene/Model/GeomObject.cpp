/*
 * Gives scene geometry its meshes, bounds, picking and screen extent. Each object owns counted
 * references to its meshes and, for morph animation, to each frame's software meshes; the
 * destructor gives back both. Render-queue parts are made lazily, one per mesh, and are not copied
 * by the copy constructor. Clone combines that copy constructor with suffixed names, materials
 * found or made in the scene, and optional attaching and recursion. The ray picks and the screen
 * rectangle read the device's current transforms or a camera's matrices together with the device
 * viewport.
 */
#include "Scene/Model/GeomObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Culling/Octree.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/QueryRenderTime.h"
#include "Scene/Model/Scene.h"
#include "Scene/Model/SoftwareMesh.h"
#include "Utils/Log.h"

namespace {

// Used to ask for a box in the object's own space, with no world transform applied.
D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

// Without a device this returns a zeroed viewport, which IntersectRay treats as a miss.
D3DVIEWPORT9 DeviceViewport()
{
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice())
        device->GetViewport(&viewport);
    return viewport;
}

}  // namespace

// --- Construction ---

GeomObject::GeomObject(const std::string& name) : Object(name)
{
    // This object has no meshes yet, so the cached box is inverted: min stays at FLT_MAX and max
    // at -FLT_MAX.
    GetBoundingBoxMin(&m_boxMin);
    GetBoundingBoxMax(&m_boxMax);
}

GeomObject::GeomObject(const ObjectDescription& description, const std::vector<MeshFrameDescription>& frames,
                       Scene* scene)
    : Object(description)
{
    // For example, three frames make three morph frames; the first frame's meshes also become the
    // drawable meshes.
    const int frameCount = static_cast<int>(frames.size());
    // A single frame is static geometry; two or more are morph frames, whose vertex order must stay as the
    // pack gives it.
    if (frameCount >= 2)
        m_meshFrames.resize(static_cast<size_t>(frameCount));
    for (int b = 0; b < frameCount; ++b) {
        const MeshFrameDescription& frame = frames[static_cast<size_t>(b)];
        // Only frame 0 becomes hardware meshes; the last argument marks them static when the pack
        // has a single frame.
        if (b == 0)
            for (size_t i = 0; i < frame.meshes.size(); ++i)
                AddMesh(new Mesh(frame.meshes[i], scene, this, static_cast<uint32_t>(i), frameCount == 1));
        if (frameCount >= 2) {
            // The pack gives frame times in milliseconds, so 250 ms becomes a key at 0.25 s.
            const float seconds = static_cast<float>(frame.timeMs) * 0.001f;
            m_meshTrack.AddKeyTime(seconds);
            MeshFrame& target = m_meshFrames[static_cast<size_t>(b)];
            target.time = seconds;
            for (const MeshDescription& mesh : frame.meshes) {
                auto* software = new SoftwareMesh(mesh);
                // This reference belongs to the frame and is given back in the destructor.
                software->AddRef();
                target.softwareMeshes.push_back(software);
            }
        }
    }
    // The cached box covers only the drawable meshes made from frame 0.
    GetBoundingBoxMin(&m_boxMin);
    GetBoundingBoxMax(&m_boxMax);
}

GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool cloneMeshes)
    : Object(source, name), CObjectInformation(source), m_excludedLights(source.m_excludedLights),
      m_hasExcludedLights(source.m_hasExcludedLights), m_meshTrack(source.m_meshTrack),
      m_meshFrames(source.m_meshFrames), m_visible(source.m_visible), m_overrides(source.m_overrides),
      m_cullMode(source.m_cullMode), m_prevMeshCallbackTime(source.m_prevMeshCallbackTime),
      m_meshCallbacks(source.m_meshCallbacks), m_debugFlags(source.m_debugFlags),
      m_occlusionQueries(source.m_occlusionQueries), m_octree(source.m_octree), m_cullable(source.m_cullable),
      m_culledByOctree(source.m_culledByOctree), m_boxMin(source.m_boxMin), m_boxMax(source.m_boxMax),
      m_lightRangeCulling(source.m_lightRangeCulling), m_renderStateMap(source.m_renderStateMap)
{
    // The frames' software meshes are shared with the source.
    for (const MeshFrame& frame : m_meshFrames)
        for (SoftwareMesh* software : frame.softwareMeshes)
            software->AddRef();
    // Parts belong to one object and are made again on request.
    for (size_t i = 0; i < source.m_meshes.size(); ++i) {
        const Mesh* original = source.m_meshes[i];
        // With cloneMeshes the copy gets its own vertex buffer; otherwise the Mesh copy
        // constructor decides what is shared.
        Mesh* mesh = cloneMeshes ? original->CloneWithOwnVertexBuffer() : new Mesh(*original);
        // The copy's meshes must point at the copy and keep the source's index, because parts and
        // callbacks look a mesh up by its index.
        mesh->SetOwner(this, static_cast<uint32_t>(i));
        mesh->AddRef();
        m_meshes.push_back(mesh);
    }
}

void GeomObject::CreateRenderTimeQuery()
{
    // At most one query is made per object.
    if (m_renderTimeQuery)
        return;
    std::shared_ptr<CQueryRenderTimeEntity> entity = MakeQueryRenderTimeEntity();
    // The raw pointer stays usable only while the shared list holds the entity.
    m_renderTimeQuery = entity.get();
    GetQueryRenderTimeEntities().push_back(std::move(entity));
}

GeomObject::~GeomObject()
{
    // The selection must not keep pointing at an object that is going.
    if (CObjectInformationManager* information = CObjectInformationManager::PeekInstance())
        information->Unregister(this);
    // Nor may the octree's per-frame cull write through a record of it.
    if (m_octree)
        m_octree->RemoveStaticObject(this);
    // These releases balance the AddRef calls in AddMesh, in the copy constructor and in the frame
    // loop of the description constructor.
    for (Mesh* mesh : m_meshes)
        mesh->Release();
    for (const MeshFrame& frame : m_meshFrames)
        for (SoftwareMesh* software : frame.softwareMeshes)
            software->Release();
}

GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* parent, bool cloneMeshes, bool attach,
                              bool recursive)
{
    // For example, "Tree" with suffix "_2" gives "Tree_2". Materials and any children get the same
    // suffix.
    const std::string name = GetName() + suffix;
    // A clone the scene would refuse under a taken name is not made at all: it would hang in the tree
    // without belonging to the scene, and the scene would not own it.
    if (scene && attach && scene->FindObject(name, kPlainObject)) {
        LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return nullptr;
    }
    auto* clone = new GeomObject(*this, name, cloneMeshes);
    // Without a scene there is no material map to share the suffixed materials through: the clone keeps the
    // source's materials.
    if (scene) {
        for (Mesh* mesh : clone->m_meshes) {
            const Material* original = mesh->GetMaterial();
            if (!original)
                continue;
            // Clones made with the same suffix share one material: the first clone adds it to the
            // scene, and later clones find it there.
            const std::string materialName = original->GetName() + suffix;
            Material* material = scene->FindMaterial(materialName);
            if (!material) {
                material = new Material(*original, materialName);
                scene->AddMaterial(materialName, material);
            }
            mesh->SetMaterial(material);
        }
    }
    if (attach) {
        // With no parent given and no parent of its own, the clone stays unattached.
        if (Object* newParent = parent ? parent : GetParent())
            newParent->AddChild(clone);
    }
    if (recursive) {
        // Unattached clones of the children join this object's children; the list is taken first so that
        // they are not cloned in turn.
        std::vector<Object*> children;
        for (int i = 0; i < GetChildCount(); ++i)
            children.push_back(GetChild(i));
        for (Object* child : children)
            if (child->GetType() == kGeomObject)
                static_cast<GeomObject*>(child)->Clone(suffix, scene, clone, cloneMeshes, attach, recursive);
    }
    // The children are cloned before this point, so the scene gains this clone only after its
    // subtree exists.
    if (scene && attach)
        scene->AddObject(clone);
    return clone;
}

// --- Object ---

bool GeomObject::IsTransparent() const
{
    // Transparency is judged from the first mesh's material alone; an object without meshes is
    // opaque.
    if (m_meshes.empty())
        return false;
    const Material* material = m_meshes.front()->GetMaterial();
    return material && material->HasAlpha();
}

void GeomObject::MakeDynamic()
{
    // The octree's static record must go before the object starts to move.
    if (m_octree)
        m_octree->RemoveStaticObject(this);
    Object::MakeDynamic();
}

// --- CObjectInformation ---

unsigned GeomObject::GetVertexCount() const
{
    // Sums over the drawable meshes only; the morph frames' software meshes are not counted.
    unsigned count = 0;
    for (const Mesh* mesh : m_meshes)
        count += mesh->GetVertexCount();
    return count;
}

unsigned GeomObject::GetTriangleCount() const
{
    unsigned count = 0;
    for (const Mesh* mesh : m_meshes)
        count += mesh->GetTriangleCount();
    return count;
}

// x and y are pixels relative to the viewport, and the view and projection are the device's
// current ones, not those of a camera.
bool GeomObject::IntersectRay(int x, int y, float* distance)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    const D3DXMATRIX view = *states->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX viewProjection = view * *states->GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX inverse, viewInverse;
    // The inverse view-projection takes a point from normalised device space back to world space.
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    D3DXMatrixInverse(&viewInverse, nullptr, &view);
    const D3DVIEWPORT9 viewport = DeviceViewport();
    // A zero width or height would divide by zero below.
    if (viewport.Width == 0 || viewport.Height == 0)
        return false;

    // A depth of 2 lies behind the eye of a perspective view, so the ray runs from the eye along -D.
    const D3DXVECTOR3 normalized(static_cast<float>(x) / static_cast<float>(viewport.Width) * 2 - 1,
                                 1 - static_cast<float>(y) / static_cast<float>(viewport.Height) * 2, 2);
    D3DXVECTOR3 point, eye;
    D3DXVec3TransformCoord(&point, &normalized, &inverse);
    const D3DXVECTOR3 origin(0, 0, 0);
    // The inverse view applied to the origin gives the eye's world position.
    D3DXVec3TransformCoord(&eye, &origin, &viewInverse);
    const D3DXVECTOR3 d = point - eye;

    for (Mesh* mesh : m_meshes) {
        // Meshes that were culled on the last frame cannot be picked.
        if (mesh->IsCullingEnabled() && !mesh->WasVisible())
            continue;
        D3DXVECTOR3 hit;
        uint32_t triangle = 0;
        // The first mesh in list order that is hit decides the answer; this is not the nearest
        // hit.
        if (!mesh->IntersectRay(&hit, &triangle, eye, -d, GetWorldMatrix()))
            continue;
        if (distance) {
            const D3DXVECTOR3 offset = hit - eye;
            *distance = D3DXVec3Length(&offset);
            // The distance stays positive when the hit lies against d, which is the way the ray
            // runs, and is negated otherwise.
            if (D3DXVec3Dot(&offset, &d) >= 0)
                *distance = -*distance;
        }
        return true;
    }
    return false;
}

// --- RenderQueueObject ---

RenderQueueObjectPart* GeomObject::GetPart(int index)
{
    // Parts are made on first ask; an index asked for out of turn makes the parts before it too.
    const auto wanted = static_cast<size_t>(index);
    // For example, asking for index 2 when there are no parts makes parts 0, 1 and 2. The index
    // must be below the mesh count.
    while (m_parts.size() <= wanted) {
        const size_t next = m_parts.size();
        // Transparency is fixed when the part is made; a later material change does not update it.
        const bool transparent = m_meshes[next]->IsTransparent();
        m_parts.push_back(std::make_shared<GeomObjectPart>(this, static_cast<uint32_t>(next), transparent));
    }
    return m_parts[wanted].get();
}

// --- Meshes and materials ---

void GeomObject::AddMesh(Mesh* mesh)
{
    mesh->AddRef();
    m_meshes.push_back(mesh);
}

void GeomObject::RemoveMesh(Mesh* mesh)
{
    // Only the first occurrence is removed, and a mesh that is not in the list is ignored.
    const auto found = std::find(m_meshes.begin(), m_meshes.end(), mesh);
    if (found == m_meshes.end())
        return;
    m_meshes.erase(found);
    mesh->Release();
}

void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial)
{
    // Materials are compared by pointer, so a null oldMaterial selects the meshes that have no
    // material.
    for (Mesh* mesh : m_meshes)
        if (mesh->GetMaterial() == oldMaterial)
            mesh->SetMaterial(newMaterial);
}

void GeomObject::SetAlphaRef(int32_t value)
{
    for (Mesh* mesh : m_meshes)
        if (Material* material = mesh->GetMaterial())
            material->SetAlphaRef(value);
}

void GeomObject::SetMapFrameRate(unsigned rate, int mapIndex)
{
    for (Mesh* mesh : m_meshes)
        if (Material* material = mesh->GetMaterial())
            material->SetMapFrameRate(rate, mapIndex);
}

void GeomObject::AddExcludedLight(Light* light)
{
    // No duplicate check is made; the flag only records that the list was ever added to.
    m_excludedLights.push_back(light);
    m_hasExcludedLights = true;
}

void GeomObject::SetMeshDebugDump(bool dump)
{
    for (Mesh* mesh : m_meshes)
        mesh->SetDebugDump(dump);
}

void GeomObject::BuildCollisionData()
{
    for (Mesh* mesh : m_meshes)
        mesh->BuildTriangleTree();
}

void GeomObject::SortTrianglesByDistance(const D3DXVECTOR3& point, bool farFirst)
{
    // Each mesh sorts its own triangles; the order is never merged across meshes.
    for (Mesh* mesh : m_meshes)
        mesh->SortTriangles(point, GetWorldMatrix(), farFirst);
}

void GeomObject::SetSkinning(bool skinning)
{
    for (Mesh* mesh : m_meshes)
        mesh->SetSkinningEnabled(skinning);
}

bool GeomObject::IsSkinned() const
{
    // Every mesh must be skinned, so an object without meshes counts as skinned.
    for (const Mesh* mesh : m_meshes)
        if (!mesh->IsSkinningEnabled())
            return false;
    return true;
}

// --- Visibility ---

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_visible = visible;
    if (!recursive)
        return;
    // Only GeomObject children are followed; the subtree under any other kind of child is left as
    // it was.
    for (int i = 0; i < GetChildCount(); ++i) {
        Object* child = GetChild(i);
        if (child->GetType() == kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
}

// --- Bounds ---

void GeomObject::GetBoundingBox(D3DXVECTOR3* out, const D3DXMATRIX& matrix, bool maximum, bool includeChildren) const
{
    // The starting extreme is replaced by the first real value. With no meshes and no children the
    // result stays at plus or minus FLT_MAX.
    const float start = maximum ? -FLT_MAX : FLT_MAX;
    D3DXVECTOR3 result(start, start, start);
    for (const Mesh* mesh : m_meshes) {
        const D3DXVECTOR3 extreme = maximum ? mesh->GetBoundingBoxMax(matrix) : mesh->GetBoundingBoxMin(matrix);
        if (maximum)
            D3DXVec3Maximize(&result, &result, &extreme);
        else
            D3DXVec3Minimize(&result, &result, &extreme);
    }
    if (includeChildren) {
        for (int i = 0; i < GetChildCount(); ++i) {
            const Object* child = GetChild(i);
            if (child->GetType() != kGeomObject)
                continue;
            const auto* geometry = static_cast<const GeomObject*>(child);
            D3DXVECTOR3 extreme;
            // A child's box is always taken in world space through the child's own world matrix,
            // whatever matrix this call is given.
            geometry->GetBoundingBox(&extreme, geometry->GetWorldMatrix(), maximum, true);
            if (maximum)
                D3DXVec3Maximize(&result, &result, &extreme);
            else
                D3DXVec3Minimize(&result, &result, &extreme);
        }
    }
    *out = result;
}

void GeomObject::GetBoundingBoxMin(D3DXVECTOR3* out) const
{
    GetBoundingBox(out, IdentityMatrix(), false, false);
}

void GeomObject::GetBoundingBoxMax(D3DXVECTOR3* out) const
{
    GetBoundingBox(out, IdentityMatrix(), true, false);
}

void GeomObject::GetBoundingBoxSize(D3DXVECTOR3* out) const
{
    D3DXVECTOR3 low, high;
    GetBoundingBoxMin(&low);
    GetBoundingBoxMax(&high);
    *out = high - low;
}

void GeomObject::GetWorldBoundingBoxMin(D3DXVECTOR3* out, bool includeChildren) const
{
    GetBoundingBox(out, GetWorldMatrix(), false, includeChildren);
}

void GeomObject::GetWorldBoundingBoxMax(D3DXVECTOR3* out, bool includeChildren) const
{
    GetBoundingBox(out, GetWorldMatrix(), true, includeChildren);
}

// --- Queries ---

bool GeomObject::IntersectRayNearest(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    // Unlike IntersectRay, this tests every mesh, including culled ones, and keeps the closest
    // hit; hit is left unchanged when nothing is hit.
    bool found = false;
    float nearest = FLT_MAX;
    for (Mesh* mesh : m_meshes) {
        D3DXVECTOR3 point;
        uint32_t triangle = 0;
        if (!mesh->IntersectRay(&point, &triangle, origin, direction, GetWorldMatrix()))
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        if (!found || distance < nearest) {
            nearest = distance;
            *hit = point;
            found = true;
        }
    }
    return found;
}

namespace {

// The part of the screen rectangle's work that needs the view: its clip planes and the projection of a
// point to render-target pixels.
struct ScreenProjection {
    // Camera view times projection; Project divides it by w to get device coordinates.
    D3DXMATRIX viewProjection;
    D3DXPLANE sides[4];  // left, right, top, bottom
    D3DXPLANE nearPlane;
    D3DVIEWPORT9 viewport;

    // A point must be on the positive side of all four side planes and the near plane; the far
    // plane is not tested.
    bool Inside(const D3DXVECTOR3& point) const
    {
        for (const D3DXPLANE& side : sides)
            if (PlaneDotPoint(side, point) < 0)
                return false;
        return PlaneDotPoint(nearPlane, point) >= 0;
    }

    // In render-target pixels: the viewport's corner is added, so that corners inside the view and points
    // clipped to its edges agree.
    D3DXVECTOR2 Project(const D3DXVECTOR3& point) const
    {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        // For example, with viewport X = 0 and Width = 800, clip x/w = 0 gives pixel 400; y/w = 1
        // gives the viewport's top row.
        return D3DXVECTOR2(static_cast<float>(viewport.X) + (clip.x / clip.w + 1) * 0.5f * viewport.Width,
                           static_cast<float>(viewport.Y) + (0.5f - clip.y / clip.w * 0.5f) * viewport.Height);
    }
};

// Grows the rectangle to take in one point.
void Widen(const D3DXVECTOR2& point, float* minX, float* minY, float* maxX, float* maxY)
{
    *minX = std::min(*minX, point.x);
    *minY = std::min(*minY, point.y);
    *maxX = std::max(*maxX, point.x);
    *maxY = std::max(*maxY, point.y);
}

}  // namespace

// When no corner is inside and no edge crosses a side in front of the near plane, the outputs keep
// their starting values.
void GeomObject::GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) const
{
    *minX = *minY = FLT_MAX;
    *maxX = *maxY = FLT_MIN;

    ScreenProjection view;
    view.viewport = DeviceViewport();
    view.viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    D3DXPLANE planes[6];
    // The first four planes are taken as the sides and the fifth as the near plane.
    ExtractFrustumPlanes(planes, view.viewProjection);
    for (int i = 0; i < 4; ++i)
        view.sides[i] = planes[i];
    view.nearPlane = planes[4];

    D3DXVECTOR3 b0, b1;
    GetWorldBoundingBoxMin(&b0, false);
    GetWorldBoundingBoxMax(&b1, false);
    // Corners 0 to 3 form the low-z face and corners 4 to 7 the high-z face, in the same order.
    const D3DXVECTOR3 corners[8] = {{b0.x, b0.y, b0.z}, {b0.x, b1.y, b0.z}, {b1.x, b1.y, b0.z}, {b1.x, b0.y, b0.z},
                                    {b0.x, b0.y, b1.z}, {b0.x, b1.y, b1.z}, {b1.x, b1.y, b1.z}, {b1.x, b0.y, b1.z}};
    // Each box edge once, from the corner listed first.
    static const std::vector<int> kNeighbours[8] = {{1, 3, 4}, {2, 5}, {3, 6}, {7}, {5, 7}, {6}, {7}, {}};

    bool inside[8];
    bool allInside = true;
    for (int i = 0; i < 8; ++i) {
        inside[i] = view.Inside(corners[i]);
        allInside = allInside && inside[i];
        if (inside[i])
            Widen(view.Project(corners[i]), minX, minY, maxX, maxY);
    }
    // When every corner is visible, the projected corners already bound the box.
    if (allInside)
        return;

    const float left = static_cast<float>(view.viewport.X), top = static_cast<float>(view.viewport.Y);
    const float right = left + static_cast<float>(view.viewport.Width);
    const float bottom = top + static_cast<float>(view.viewport.Height);
    for (int i = 0; i < 8; ++i) {
        for (int j : kNeighbours[i]) {
            // An edge with both ends inside adds nothing beyond its corners.
            if (inside[i] && inside[j])
                continue;
            const D3DXVECTOR3& p = corners[i];
            const D3DXVECTOR3 edge = p - corners[j];
            for (const D3DXPLANE& side : view.sides) {
                const D3DXVECTOR3 normal(side.a, side.b, side.c);
                const float denominator = D3DXVec3Dot(&edge, &normal);
                // An edge that is parallel to the plane never crosses it.
                if (std::fabs(denominator) <= FLT_EPSILON)
                    continue;
                // t is the fraction from p towards corners[j] where the plane value becomes zero.
                // For example, values of 2 at p and -2 at the other end give t = 0.5.
                const float t = PlaneDotPoint(side, p) / denominator;
                if (t < 0 || t > 1)
                    continue;
                const D3DXVECTOR3 crossing = p - edge * t;
                // Points on or behind the near plane are skipped, since projecting them would
                // divide by a w that is zero or negative.
                if (PlaneDotPoint(view.nearPlane, crossing) <= 0)
                    continue;
                D3DXVECTOR2 projected = view.Project(crossing);
                // A crossing of one side plane can still lie outside another side, so it is
                // clamped to the viewport.
                projected.x = std::clamp(projected.x, left, right);
                projected.y = std::clamp(projected.y, top, bottom);
                Widen(projected, minX, minY, maxX, maxY);
            }
        }
    }
}
