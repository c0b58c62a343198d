// One drawable piece of a geometry object: the triangles of one material with their vertices, kept as CPU
// bytes and in pooled vertex and index buffers. A mesh is built from a stored mesh description, shared by
// reference count between a geometry object and its copies, and draws itself pass by pass with its
// material's effect. Besides drawing it answers bounds, frustum and occluder tests, copies its vertices into
// other formats, sorts its triangles by distance and finds where rays hit it.
//
// Vertices are Direct3D FVF vertices with the position in bytes 0-11 and, when present, the normal in
// bytes 12-23; indices are always 16-bit triangle lists. A mesh whose description is not usable
// geometry (sizes or indices that do not fit its counts, more vertices than 16-bit indices reach, a format
// without a size) is left empty: no vertices, no triangles and no buffers, and it draws nothing.
//
// Main thread only: counts, caches and the process-wide values below are not locked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/RefCounter.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Geometry/MeshMender.h"
#include "Scene/Model/MeshDescription.h"

struct SceneView;

class COccluderManager;
class EffectVariable;
class GeomObject;
class Material;
class Object;
class Scene;
class SoftwareMesh;
class Technique;

// An octree node over a mesh's triangles, in the mesh's object space, for ray tests.
struct TriangleTreeNode {
    using Triangle = std::array<uint32_t, 3>;

    // Nodes at this depth below the root are leaves.
    static constexpr int kMaxDepth = 6;
    // What a build may spend on splits, in triangle entries handed to children: this many per triangle
    // plus a fixed allowance for small meshes. Triangles that no split parts (all at one point, say) would
    // otherwise fill every node down to the depth limit.
    static constexpr size_t kEntriesPerTriangle = 64;
    static constexpr size_t kEntryAllowance = 8192;

    // A node over the triangles that touch the cube; inner nodes (two or more triangles, depth below the
    // limit, a cube of some size and budget left) hand them to eight children instead of keeping them.
    static TriangleTreeNode Build(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                                  const std::vector<D3DXVECTOR3>& positions, int depth);
    // The first hit of the ray in the tree's search order (nearest child cube first), not necessarily the
    // nearest one.
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* hit) const;
    // Queues the edges of every node that holds triangles on the debug overlay, through `matrix`.
    void DrawBoxes(const D3DXMATRIX& matrix) const;
    bool IsEmpty() const { return triangles.empty() && children.empty(); }

    static TriangleTreeNode Leaf(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                                 const std::vector<D3DXVECTOR3>& positions);

    std::vector<Triangle> triangles;         // a leaf's triangles; empty in an inner node
    std::vector<TriangleTreeNode> children;  // eight in an inner node; empty in a leaf
    D3DXVECTOR3 centre{0, 0, 0};             // the node's cube, in object space
    float size = 0;                          // the cube's edge length
};

// The weights and bone palette indices split off one skinned vertex.
struct BlendRecord {
    float weights[3];
    uint8_t boneIndices[4];
};
static_assert(sizeof(BlendRecord) == 16, "a blend record is the 16 bytes a skinned vertex carries");

// The arguments and answer of a ray query in one record.
struct MeshRayQuery {
    D3DXVECTOR3 origin{0, 0, 0};
    D3DXVECTOR3 direction{0, 0, 0};
    D3DXMATRIX world;
    D3DXVECTOR3 hit{0, 0, 0};
    uint32_t triangle = 0;
};

// Sorts `triangleCount` triangles (three 16-bit indices each) in place by the mean distance of their corners
// from `eye`, the vertex positions (first 12 bytes of each `stride`-byte vertex) taken through `world`:
// farthest first with `backToFront`, nearest first otherwise. Every index must be below `vertexCount`.
void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool backToFront,
                             const uint8_t* vertexData, uint32_t vertexCount, uint32_t stride, uint16_t* triangles,
                             uint32_t triangleCount);
// The Moller-Trumbore test of a ray against one triangle; hits behind the origin count as well.
bool RayTriangleIntersect(D3DXVECTOR3* hit, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

class Mesh : public RefCounter {
public:
    using VertexBufferRef = CVertexBufferManager::TBufferRef;
    using IndexBufferRef = CIndexBufferManager::TBufferRef;
    using DeviceStateDumper = std::function<void(const std::string& folder)>;

    // Builds the mesh of `owner`'s mesh number `meshIndex`; `optimize` lets the vertex-cache optimisation
    // reorder triangles and vertices (owners with morph frames pass false).
    Mesh(const MeshDescription& description, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool optimize);
    // The shared copy: vertex and index data and every buffer are shared with `source`.
    Mesh(const Mesh& source);
    // Member-wise; the reference count is not assigned.
    Mesh& operator=(const Mesh& source);
    ~Mesh() override;

    // A mesh with vertex bytes and a vertex buffer of its own (named with "_clone"); indices and the other
    // streams stay shared.
    Mesh* CloneWithOwnVertexBuffer() const;

    // --- Construction steps ---
    void Build(const MeshDescription& description, Scene* scene, bool optimize);
    void CreateBuffers(bool optimize);
    // A new 16-bit index buffer from 32-bit indices (their low 16 bits), with `indexData` following it.
    void CreateIndexBuffer16(const std::vector<uint32_t>& indices);

    // --- Material and settings ---
    // A null material leaves `transparent` as it was.
    void SetMaterial(Material* material);
    Material* GetMaterial() const { return m_material; }
    // Re-creates the vertex buffer (and the tangent stream of the current normals) with a new usage when it
    // differs; afterwards the usage counts as chosen explicitly.
    void SetVertexBufferUsage(DWORD usage);
    // Puts a filled vertex buffer of another layout in place of the mesh's own; the CPU copy follows it.
    // For modifiers that rewrite the vertices in a layout of their own.
    void ReplaceVertexBuffer(const VertexBufferRef& buffer, DWORD fvf);
    DWORD GetVertexBufferUsage() const;
    static void SetOptimizeEnabled(bool enabled);
    static bool IsOptimizeEnabled();

    uint32_t GetStride() const { return m_stride; }
    DWORD GetFVF() const { return m_fvf; }
    uint16_t GetVertexCount() const { return static_cast<uint16_t>(m_vertexCount); }
    uint32_t GetIndexCount() const { return m_triangleCount * 3; }
    uint16_t GetIndex(uint32_t i) const { return (*m_indexData)[i]; }
    uint32_t GetTriangleCount() const { return m_triangleCount; }
    GeomObject* GetOwner() const { return m_owner; }
    uint32_t GetMeshIndex() const { return m_meshIndex; }
    void SetOwner(GeomObject* owner, uint32_t meshIndex);
    void SetUseMaterial(bool useMaterial) { m_useMaterial = useMaterial; }
    bool GetUseMaterial() const { return m_useMaterial; }
    void SetUseOwnVertexShader(bool own) { m_setFvf = !own; }
    bool GetUseOwnVertexShader() const { return !m_setFvf; }
    void SetCullMode(DWORD cullMode) { m_cullMode = cullMode; }
    DWORD GetCullMode() const { return m_cullMode; }
    void SetTransparent(bool transparent) { m_transparent = transparent; }
    bool IsTransparent() const { return m_transparent; }
    void SetCullingEnabled(bool enabled) { m_cullingEnabled = enabled; }
    bool IsCullingEnabled() const { return m_cullingEnabled; }
    void SetDebugDump(bool debugDump) { m_debugDump = debugDump; }
    void SetOccluderManager(COccluderManager* manager) { m_occluderManager = manager; }
    COccluderManager* GetOccluderManager() const { return m_occluderManager; }
    bool IsOccluded() const { return m_occluded; }
    bool GetSmoothNormals() const { return m_smoothNormals; }
    Scene* GetScene() const { return m_scene; }

    // --- Data ---
    const std::shared_ptr<std::vector<uint8_t>>& GetVertexData() const { return m_vertexData; }
    const std::shared_ptr<std::vector<uint16_t>>& GetIndexData() const { return m_indexData; }
    const std::vector<uint8_t>& GetSmoothedVertexData() const { return m_smoothedVertexData; }
    const std::vector<BlendRecord>& GetBlendData() const { return m_blendData; }
    const std::vector<MeshBone>& GetBones() const { return m_bones; }
    const VertexBufferRef& GetVertexBuffer() const { return m_vertexBuffer; }
    const IndexBufferRef& GetIndexBuffer() const { return m_indexBuffer; }
    const VertexBufferRef& GetTangentBuffer() const { return m_tangentBuffer; }
    const VertexBufferRef& GetSmoothedTangentBuffer() const { return m_smoothedTangentBuffer; }
    // The tangent stream that belongs to the normals in use.
    const VertexBufferRef& GetCurrentTangentBuffer() const;
    const VertexBufferRef& GetSkinBuffer() const { return m_skinBuffer; }
    // Drops both buffer references.
    void ReleaseBuffers();
    // The index mapped to `i`, or `i` itself.
    uint32_t RemapIndex(uint32_t i) const;

    // --- Bounds ---
    // The component-wise extremes of the vertex positions through `matrix`.
    D3DXVECTOR3 GetBoundingBoxMin(const D3DXMATRIX& matrix) const;
    D3DXVECTOR3 GetBoundingBoxMax(const D3DXMATRIX& matrix) const;
    const D3DXVECTOR3& GetBoundsMin() const { return m_boundsMin; }
    const D3DXVECTOR3& GetBoundsMax() const { return m_boundsMax; }
    // The eight corners of the object-space box (min, max, then the mixed ones).
    const std::vector<D3DXVECTOR3>& GetBoundsCorners() const { return m_boundsCorners; }

    // --- Drawing ---
    // Draws every pass of the material's current technique (one pass without a material) for the frame's
    // view.
    void Render(IDirect3DDevice9* device, const SceneView& view);
    // Brings the vertex buffer in line with the requested normals.
    void UploadVertexData(bool smoothed);
    void BuildSmoothedNormals();
    // With `recompute`, the test against the frustum's six planes, skipped while neither the planes nor the
    // world transform changed; otherwise the last answer.
    bool IsVisible(const D3DXPLANE frustum[6], bool recompute);
    // The frustum test without the cache.
    bool IsVisible(const D3DXPLANE frustum[6]);
    // The answer of the last test.
    bool WasVisible() const { return m_visible; }
    // Whether the box through the owner's world matrix has, for every plane, a corner on its positive side.
    bool IsBoxInPlanes(const D3DXPLANE planes[6]) const;
    // Tests the box under the device's world transform against the scene's active occluders.
    void UpdateOcclusion(IDirect3DDevice9* device);
    // The same on the state manager's device; returns the answer.
    bool UpdateOcclusion();
    // Writes "MeshInfo.txt" (effect and technique names) into `folder`.
    void WriteMeshInfo(const std::string& folder) const;
    // Draws the triangles as white wireframe and queues normal, tangent and binormal lines.
    void DrawDebugNormals();
    static void SetDebugNormalLength(float length);
    static float GetDebugNormalLength();
    // The per-pass state dump belongs to the diagnostics; the program installs it (empty: no dump).
    static void SetDeviceStateDumper(DeviceStateDumper dumper);
    // Triangles drawn by all meshes since the last reset.
    static uint32_t GetDrawnTriangleCount();
    static void ResetDrawnTriangleCount();
    static void AddDrawnTriangles(uint32_t count);

    // --- Tangent and skin streams ---
    // Prepares the tangent stream of the current normals: from the tangent cache when it is switched on
    // and holds this mesh, otherwise by running the tangent-space generator.
    void PrepareTangents();
    // Prepares the tangent stream when neither stream exists and the material's effect asks for tangents.
    void PrepareTangentsIfNeeded();
    // Runs the generator over the vertices of the requested normals (with `reuse`, takes the mapping and
    // indices loaded from the cache instead) and rebuilds the vertex, index and skin data in the new vertex
    // order. Gives up for good (logged) when the split vertices would not fit 16-bit indices.
    void GenerateTangents(bool smoothed, bool reuse);
    // The tangent cache keeps the generator's results in "Tangents" below the program's data folder.
    bool LoadTangentCache(bool smoothed);
    void SaveTangentCache(bool smoothed);
    // The mend file alone: the mapping and the indices. Write answers 0, or -1 when the file cannot be
    // written; read refuses (false, the mesh unchanged) a file whose size does not fit its counts.
    int WriteMendFile(const std::string& path) const;
    bool ReadMendFile(const std::string& path);
    // The process-wide cache switch; off at start.
    static void SetTangentCacheEnabled(bool enabled);
    static bool IsTangentCacheEnabled();
    static void ClearTangentCacheSwitch() { SetTangentCacheEnabled(false); }
    // "<data folder>/Tangents".
    static std::string TangentCacheFolder();
    // For each vertex since tangent preparation, the vertex of the built mesh it was copied from.
    const std::vector<uint32_t>& GetMapNewToOld() const { return m_mapNewToOld; }
    const std::vector<uint32_t>& GetTangentIndices() const { return m_tangentIndices; }
    bool AreTangentsGivenUp() const { return m_tangentsGivenUp; }

    // --- Skinning and mesh frames ---
    // Hands the effect one 4x3 matrix per palette entry through "BoneMatrices" and puts the skin stream on
    // `stream`; the next free stream, or `stream` itself when the material's technique takes no bones.
    UINT SetBoneMatrices(IDirect3DDevice9* device, UINT stream);
    // Switching on builds the skin stream when it is missing and stops the view test: skinned vertices
    // leave the box it knows.
    void SetSkinningEnabled(bool enabled);
    bool IsSkinningEnabled() const { return m_skinningEnabled; }
    // The skin stream "BoneInfo" from the blend records, empty entries (index 255) zeroed; none without them.
    void CreateSkinBuffer();
    // Finds the bone objects in the scene and the offsets from their bind poses to the owner's.
    void ResolveBones();
    bool AreBonesResolved() const { return m_bonesResolved; }
    // For cloned hierarchies, whose bones carry the clone's suffix.
    void AppendBoneNameSuffix(const std::string& suffix);
    // Renames the first bone of that name; the bones are resolved again in any case.
    void RenameBone(const std::string& oldName, const std::string& newName);
    // Moves the 16 bytes of blend data after each position into the blend records; nothing for a format
    // that carries none (a mesh split already).
    void SplitBlendData();
    // Queues a white box around each bone object on the debug overlay.
    void DrawBones();
    size_t GetBoneCount() const { return m_bones.size(); }
    const MeshBone& GetBone(size_t index) const { return m_bones[index]; }
    // The palette index of the first bone of that name, or -1.
    int GetBoneIndex(const std::string& name) const;
    // By palette index, once resolved: the bone objects (null where none was found), the bind offsets and,
    // after SetBoneMatrices, the rows sent to the effect.
    const std::vector<Object*>& GetBoneObjects() const { return m_boneObjects; }
    const std::vector<D3DXMATRIX>& GetBindOffsets() const { return m_bindOffsets; }
    const std::vector<D3DXVECTOR4>& GetBoneRows() const { return m_boneRows; }
    // Writes (1 - weight) x from + weight x to into the position and normal of every vertex of the vertex
    // buffer's copy. The frames hold the vertices as built; vertices that tangent preparation split take the
    // record of the vertex they came from, and a vertex beyond a frame's records is left as it is.
    void BlendFrames(const SoftwareMesh& from, const SoftwareMesh& to, float weight);

    // --- Copies, sorting and ray queries ---
    // Copies the vertices into `destination` in format `fvf` (0: the mesh's own), at most `byteSize` bytes.
    HRESULT CopyVertices(void* destination, UINT byteSize, DWORD fvf) const;
    HRESULT CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const;
    HRESULT CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const;
    HRESULT CopyIndices(void* destination, UINT byteSize) const;
    // Sorts the index buffer's triangles by distance from `eye`.
    void SortTriangles(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool backToFront);
    // The nearest hit of the world-space ray (through the triangle tree when one was built, which gives no
    // triangle number); outputs are left alone without a hit.
    bool IntersectRay(D3DXVECTOR3* hit, uint32_t* triangle, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world);
    bool IntersectRay(MeshRayQuery& query);
    void BuildTriangleTree();
    void DrawTriangleTree(const D3DXMATRIX& matrix) const;
    const TriangleTreeNode& GetTriangleTree() const { return m_treeRoot; }
    // Orders meshes by the address of their Direct3D vertex buffer.
    static bool CompareByVertexBuffer(Mesh* a, Mesh* b);
    IDirect3DVertexBuffer9* GetD3DVertexBuffer();

private:
    Mesh();
    // "<owner name>_mesh%02u".
    std::string BufferName() const;
    DWORD VertexUsage() const;
    const std::string& OwnerName() const;
    const D3DXMATRIX& OwnerWorld() const;
    void ComputeBounds();
    void AssignMaterial(const std::string& name);
    // False (logged) when the description's sizes and indices do not fit its counts.
    bool DescriptionFits(const MeshDescription& description) const;
    // The matrix that palette entry `index` sends: its bind offset times its bone's world matrix.
    D3DXMATRIX PaletteMatrix(size_t index) const;
    // Unhooks the bone variable from the rows of this mesh before they go.
    void ForgetBoneRows();
    // The vertex-cache reorderings; false (the order left as it was) when they fail.
    bool OptimizeFaces();
    bool OptimizeVertices();
    bool TestBox(const D3DXPLANE planes[6], const D3DXMATRIX& world) const;
    int PassCount();
    void UpdateTechnique();
    UINT SetTangentStream(IDirect3DDevice9* device);
    // Generator input for every vertex; `throughMapping` reads vertex j from its source mapNewToOld[j].
    void FillMenderVertices(bool smoothed, bool throughMapping, std::vector<MeshMender::Vertex>& vertices);
    // Rebuilds the CPU copies, blend records and vertex buffer so that new vertex j is old vertex map[j].
    void RemapVertexData(const std::vector<uint32_t>& map);
    void CreateExpandedVertexBuffer(bool smoothed, const std::vector<uint32_t>& map);
    void CreateTangentBuffer(bool smoothed, const std::vector<MeshMender::Vertex>& vertices);
    VertexBufferRef& TangentBufferFor(bool smoothed) { return smoothed ? m_smoothedTangentBuffer : m_tangentBuffer; }
    // The cache file of this mesh with the extension `extension` ("mend" or "tbn", "s" added when smoothed).
    std::string TangentCachePath(bool smoothed, const char* extension) const;
    void DumpPass(int pass);
    void QueueNormalLines();

    std::shared_ptr<std::vector<uint8_t>> m_vertexData;
    std::vector<uint8_t> m_smoothedVertexData;
    bool m_smoothedBuilt = false;
    uint32_t m_vertexCount = 0;
    std::shared_ptr<std::vector<uint16_t>> m_indexData;
    uint32_t m_triangleCount = 0;
    Material* m_material = nullptr;
    Technique* m_currentTechnique = nullptr;
    bool m_techniqueIsOmniPass = false;
    DWORD m_fvf = 0;
    std::vector<BlendRecord> m_blendData;
    bool m_transparent = false;
    VertexBufferRef m_vertexBuffer;
    uint32_t m_stride = 0;
    IndexBufferRef m_indexBuffer;
    DWORD m_cullMode = 0;
    D3DXVECTOR3 m_boundsMin{0, 0, 0};
    D3DXVECTOR3 m_boundsMax{0, 0, 0};
    std::vector<D3DXVECTOR3> m_boundsCorners;
    D3DXPLANE m_cachedPlanes[6]{};
    bool m_visible = true;
    D3DXMATRIX m_cachedWorld{};
    bool m_cullingEnabled = true;
    bool m_setFvf = true;
    bool m_useMaterial = true;
    std::vector<MeshBone> m_bones;
    bool m_debugDump = false;
    GeomObject* m_owner = nullptr;
    uint32_t m_meshIndex = 0;
    bool m_tangentsGivenUp = false;
    VertexBufferRef m_tangentBuffer;
    VertexBufferRef m_smoothedTangentBuffer;
    bool m_normalsInBuffer = false;
    COccluderManager* m_occluderManager = nullptr;
    bool m_occluded = false;
    std::vector<uint32_t> m_mapNewToOld;
    std::vector<uint32_t> m_tangentIndices;
    bool m_explicitUsage = false;
    DWORD m_usage = 0;
    std::vector<D3DXVECTOR3> m_treePositions;
    TriangleTreeNode m_treeRoot;
    Scene* m_scene = nullptr;
    VertexBufferRef m_skinBuffer;
    std::vector<D3DXMATRIX> m_bindOffsets;
    std::vector<Object*> m_boneObjects;
    std::vector<D3DXVECTOR4> m_boneRows;
    bool m_skinningEnabled = false;
    Material* m_boneMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_boneVariable;
    bool m_bonesResolved = false;
    bool m_smoothNormals = false;
    // Never filled; RemapIndex reads it.
    std::map<uint32_t, uint32_t> m_indexMap;
    // A material the mesh made itself (a default one for an unknown name, or its own copy of a shared
    // material whose light map had to move to the first texture set); shared with the mesh's copies.
    std::shared_ptr<Material> m_ownedMaterial;
};
