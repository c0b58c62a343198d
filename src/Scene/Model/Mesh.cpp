/*
 * Builds a mesh from a stored description and keeps its CPU bytes in step with its pooled vertex
 * and index buffers. The constructor picks smoothed normals by the scene's name pattern; Build
 * then checks the description, copies the vertex bytes, splits skinning data off into blend
 * records, converts the index bytes, creates the buffers (optionally reordered for the vertex
 * cache), uploads the vertex data and assigns a material, and the object-space bounds come last.
 * Every reordering is written both to the buffers and to the CPU copies, because the bounds and
 * later steps read the CPU side. The optimisation switch is one process-wide flag shared by all
 * meshes.
 */
#include "Scene/Model/Mesh.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "Effects/Material.h"
#include "Platform/Win32/ErrorNames.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Utils/Log.h"

namespace {

// Formats whose position carries blend data, and the transformed position, which takes the same path.
constexpr DWORD kBlendFormatBits = 0x100C;
// Positions are three floats, the first 12 bytes of every vertex.
constexpr uint32_t kPositionSize = 12;
constexpr uint32_t kBlendRecordSize = sizeof(BlendRecord);
constexpr int32_t kMaxVertices = 65535;
bool s_optimizeEnabled = true;

D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t index)
{
    D3DXVECTOR3 position;
    // memcpy reads the position without relying on the vertex bytes being aligned for floats.
    std::memcpy(&position, vertices + size_t(index) * stride, sizeof(position));
    return position;
}

uint32_t TexCoordSetCount(DWORD fvf)
{
    // The number of texture-coordinate sets sits in a bit field of the FVF code.
    return (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
}

// Copies a buffer's bytes into a new one of the same size, format, pool and placement.
Mesh::VertexBufferRef RecreateVertexBuffer(const Mesh::VertexBufferRef& old, DWORD usage, const std::string& name)
{
    auto buffer = CVertexBufferManager::GetInstance()->CreateBuffer(old->GetSize(), old->GetFormat(), usage,
                                                                    old->GetPool(), old->IsSeparate(), name.c_str());
    std::memcpy(buffer->GetData(true), old->GetData(false), old->GetSize());
    return buffer;
}

}  // namespace

// This only logs; the mesh is not rejected by this call.
void LogVerticesPastIndexRange(int32_t vertexCount, const std::string& objectName)
{
    if (vertexCount > kMaxVertices)
        LogPrintf(g_Log, "ERROR: Object %s contain more than 65535 vertices\n", objectName.c_str());
}

Mesh::Mesh() = default;

Mesh::Mesh(const MeshDescription& description, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool optimize)
    : m_vertexData(std::make_shared<std::vector<uint8_t>>()), m_indexData(std::make_shared<std::vector<uint16_t>>()),
      m_owner(owner), m_meshIndex(meshIndex), m_scene(scene)
{
    // Smoothed normals are chosen before Build, because Build uploads the vertex data with that
    // choice.
    m_smoothNormals = scene && scene->MatchesNamePattern(OwnerName());
    Build(description, scene, optimize);
    // Bounds read the CPU vertex bytes that Build left; with no vertices the box is inverted, min
    // at FLT_MAX and max at -FLT_MAX.
    ComputeBounds();
}

Mesh::Mesh(const Mesh& source) = default;
Mesh& Mesh::operator=(const Mesh& source) = default;
Mesh::~Mesh()
{
    ForgetBoneRows();
}

const std::string& Mesh::OwnerName() const
{
    static const std::string kNoName;
    return m_owner ? m_owner->GetName() : kNoName;
}

const D3DXMATRIX& Mesh::OwnerWorld() const
{
    static const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return m_owner ? m_owner->GetWorldMatrix() : kIdentity;
}

std::string Mesh::BufferName() const
{
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_mesh%02u", m_meshIndex);
    return OwnerName() + suffix;
}

DWORD Mesh::VertexUsage() const
{
    // An explicit usage wins; otherwise meshes with blend records get a dynamic buffer and all
    // others usage 0, and write-only is always added.
    const DWORD usage = m_explicitUsage ? m_usage : (m_blendData.empty() ? 0 : D3DUSAGE_DYNAMIC);
    return usage | D3DUSAGE_WRITEONLY;
}

void Mesh::Build(const MeshDescription& description, Scene* scene, bool optimize)
{
    m_scene = scene;
    m_fvf = description.vertexFormat;
    if (m_fvf & D3DFVF_DIFFUSE)
        LogPrintf(g_Log, "Object %s[%u] have vertex color.\n", OwnerName().c_str(), m_meshIndex);
    // The stride must be known before DescriptionFits, which checks the byte counts against it.
    m_stride = D3DXGetFVFVertexSize(m_fvf);

    // A description that fails the checks leaves the mesh with no vertices, indices or buffers,
    // but it still gets a material below.
    if (DescriptionFits(description)) {
        m_vertexCount = static_cast<uint32_t>(description.vertexCount);
        m_vertexData->assign(description.vertices.begin(), description.vertices.end());
        // Splitting before the buffers are made means the vertex buffer and the stride already
        // have the split layout.
        if (m_fvf & kBlendFormatBits)
            SplitBlendData();

        // Indices past the last whole triangle are not counted: 7 indices give 2 triangles.
        m_triangleCount = static_cast<uint32_t>(description.indexCount) / 3;
        const std::span<const uint8_t> indexBytes = description.indices;
        m_indexData->resize(indexBytes.size() / 2);
        for (size_t i = 0; i < m_indexData->size(); ++i)
            (*m_indexData)[i] = uint16_t(indexBytes[2 * i] | indexBytes[2 * i + 1] << 8);

        // Vertex-cache reordering is used only for meshes without blend records, when the caller
        // allows it and the process-wide switch is on; OptimizeVertices moves no blend records.
        CreateBuffers(m_blendData.empty() && optimize && s_optimizeEnabled);
        UploadVertexData(m_smoothNormals);
    }

    AssignMaterial(description.materialName);
    // Bones are kept only when the mesh has blend records.
    if (!m_blendData.empty())
        m_bones = description.bones;
}

bool Mesh::DescriptionFits(const MeshDescription& description) const
{
    const char* problem = nullptr;
    // The product is taken in 64 bits so that a large count times the stride cannot overflow
    // before the comparison.
    const int64_t vertexBytes = int64_t(description.vertexCount) * m_stride;
    const bool blended = (m_fvf & kBlendFormatBits) != 0;
    const DWORD splitFvf = (m_fvf & ~kBlendFormatBits) | D3DFVF_XYZ;
    LogVerticesPastIndexRange(description.vertexCount, OwnerName());
    if (m_stride == 0) {
        problem = "its vertex format gives no vertex size";
    } else if (blended && m_stride != D3DXGetFVFVertexSize(splitFvf) + kBlendRecordSize) {
        problem = "its blended vertex format does not carry 16 bytes of blend data";
    } else if (description.vertexCount < 0 || description.indexCount < 0) {
        problem = "a negative count";
    } else if (int64_t(description.vertices.size()) != vertexBytes) {
        problem = "the vertex bytes do not fit the vertex count";
    } else if (description.indices.size() % 2 != 0 || description.indices.size() / 2 < size_t(description.indexCount)) {
        problem = "the index bytes do not fit the index count";
    }
    if (!problem) {
        const uint8_t* bytes = description.indices.data();
        // Only indices of whole triangles are range-checked: with an index count of 7, the first 6
        // are.
        const size_t drawn = size_t(description.indexCount) / 3 * 3;
        for (size_t i = 0; i < drawn && !problem; ++i)
            if ((bytes[2 * i] | bytes[2 * i + 1] << 8) >= description.vertexCount)
                problem = "an index reaches past the last vertex";
    }
    if (problem)
        LogPrintf(g_Log, "ERROR: Mesh %u of object %s skipped: %s\n", m_meshIndex, OwnerName().c_str(), problem);
    return problem == nullptr;
}

void Mesh::SplitBlendData()
{
    // A second call returns here, since the split format has none of those bits.
    if (!(m_fvf & kBlendFormatBits))
        return;
    const DWORD splitFvf = (m_fvf & ~kBlendFormatBits) | D3DFVF_XYZ;
    const uint32_t splitStride = D3DXGetFVFVertexSize(splitFvf);
    // Example: a 48-byte blended vertex becomes 32 bytes: 12 of position, then the 20 bytes that
    // follow its 16 bytes of blend data.
    const uint32_t restSize = splitStride - kPositionSize;
    std::vector<uint8_t> vertices(size_t(m_vertexCount) * splitStride);
    m_blendData.resize(m_vertexCount);
    for (uint32_t i = 0; i < m_vertexCount; ++i) {
        const uint8_t* source = m_vertexData->data() + size_t(i) * m_stride;
        uint8_t* target = vertices.data() + size_t(i) * splitStride;
        std::memcpy(target, source, kPositionSize);
        std::memcpy(&m_blendData[i], source + kPositionSize, kBlendRecordSize);
        std::memcpy(target + kPositionSize, source + kPositionSize + kBlendRecordSize, restSize);
    }
    *m_vertexData = std::move(vertices);
    m_fvf = splitFvf;
    m_stride = splitStride;
}

void Mesh::CreateBuffers(bool optimize)
{
    // A mesh without triangles or vertices keeps no buffers and draws nothing.
    if (m_vertexCount == 0 || m_indexData->empty())
        return;
    const std::string name = BufferName();
    const UINT indexBytes = UINT(m_indexData->size() * sizeof(uint16_t));
    // The index buffer exists before OptimizeFaces, which writes the reordered indices straight
    // into it.
    m_indexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                     D3DPOOL_DEFAULT, false, name.c_str());
    const bool facesReordered = optimize && OptimizeFaces();
    if (!facesReordered)
        std::memcpy(m_indexBuffer->GetData(true), m_indexData->data(), indexBytes);

    m_vertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(m_vertexCount * m_stride, m_fvf, VertexUsage(),
                                                                       D3DPOOL_DEFAULT, false, name.c_str());
    // Vertices are reordered only after the faces were, and the plain copy is used when either
    // step fails.
    if (!facesReordered || !OptimizeVertices())
        std::memcpy(m_vertexBuffer->GetData(true), m_vertexData->data(), size_t(m_vertexCount) * m_stride);
}

bool Mesh::OptimizeFaces()
{
    std::vector<DWORD> faceRemap(m_triangleCount);
    // The remap lists, for each new triangle position, the old triangle placed there.
    const HRESULT result =
        D3DXOptimizeFaces(m_indexData->data(), m_triangleCount, m_vertexCount, FALSE, faceRemap.data());
    if (FAILED(result)) {
        LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", OwnerName().c_str(),
                  DXGetErrorStringA(result));
        return false;
    }
    // Only a true reordering of the triangles is taken.
    std::vector<bool> seen(m_triangleCount);
    for (DWORD old : faceRemap) {
        if (old >= m_triangleCount || seen[old])
            return false;
        seen[old] = true;
    }
    auto* indices = static_cast<uint16_t*>(m_indexBuffer->GetData(true));
    // The whole index array is copied first, so indices beyond the last whole triangle keep their
    // place.
    std::memcpy(indices, m_indexData->data(), m_indexData->size() * sizeof(uint16_t));
    for (uint32_t i = 0; i < m_triangleCount; ++i)
        std::memcpy(indices + 3 * i, m_indexData->data() + 3 * faceRemap[i], 3 * sizeof(uint16_t));
    // The CPU copy is brought in line with the buffer, since OptimizeVertices reads the indices
    // from it.
    std::memcpy(m_indexData->data(), indices, m_indexData->size() * sizeof(uint16_t));
    return true;
}

bool Mesh::OptimizeVertices()
{
    std::vector<DWORD> vertexRemap(m_vertexCount);
    // Here the remap gives, for each old vertex, its new position.
    const HRESULT result =
        D3DXOptimizeVertices(m_indexData->data(), m_triangleCount, m_vertexCount, FALSE, vertexRemap.data());
    if (FAILED(result)) {
        LogPrintf(g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", OwnerName().c_str(),
                  DXGetErrorStringA(result));
        return false;
    }
    // Every vertex must land on a place of its own, or vertices would be lost.
    std::vector<bool> taken(m_vertexCount);
    for (DWORD target : vertexRemap) {
        if (target >= m_vertexCount || taken[target])
            return false;
        taken[target] = true;
    }
    auto* vertices = static_cast<uint8_t*>(m_vertexBuffer->GetData(true));
    for (uint32_t i = 0; i < m_vertexCount; ++i)
        std::memcpy(vertices + size_t(vertexRemap[i]) * m_stride, m_vertexData->data() + size_t(i) * m_stride,
                    m_stride);
    auto* indices = static_cast<uint16_t*>(m_indexBuffer->GetData(true));
    // Only indices that name an existing vertex go through the remap.
    for (size_t k = 0; k < m_indexData->size(); ++k)
        if (indices[k] < m_vertexCount)
            indices[k] = static_cast<uint16_t>(vertexRemap[indices[k]]);
    // Both CPU copies follow the buffers, so the bounds and other CPU readers see the reordered
    // data.
    std::memcpy(m_vertexData->data(), vertices, size_t(m_vertexCount) * m_stride);
    std::memcpy(m_indexData->data(), indices, m_indexData->size() * sizeof(uint16_t));
    return true;
}

void Mesh::AssignMaterial(const std::string& name)
{
    Material* material = m_scene ? m_scene->FindMaterial(name) : nullptr;
    if (!material) {
        // The scene does not know the name: the mesh draws with a default material of its own.
        m_ownedMaterial = std::make_shared<Material>();
        m_ownedMaterial->SetName(name);
        material = m_ownedMaterial.get();
    } else if (material->IsMapUsed(kMapLight) && TexCoordSetCount(m_fvf) == 1 &&
               material->GetLightMap()->GetTexCoordIndex() != 0) {
        // Only the first set exists: this mesh draws the light map from it. Other meshes may share the
        // material with two sets, so the change goes to a copy of the mesh's own.
        m_ownedMaterial = std::make_shared<Material>(*material, material->GetName());
        m_ownedMaterial->GetLightMap()->SetTexCoordIndex(0);
        material = m_ownedMaterial.get();
    }
    m_material = material;
    // Transparency follows the material's alpha, whichever branch chose the material.
    m_transparent = material->HasAlpha();
}

void Mesh::ComputeBounds()
{
    // Through the identity matrix the box stays in object space.
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    m_boundsMin = GetBoundingBoxMin(identity);
    m_boundsMax = GetBoundingBoxMax(identity);
    const D3DXVECTOR3& m = m_boundsMin;
    const D3DXVECTOR3& M = m_boundsMax;
    m_boundsCorners = {{m.x, m.y, m.z}, {M.x, M.y, M.z}, {m.x, m.y, M.z}, {m.x, M.y, M.z},
                       {M.x, m.y, M.z}, {M.x, m.y, m.z}, {M.x, M.y, m.z}, {m.x, M.y, m.z}};
}

D3DXVECTOR3 Mesh::GetBoundingBoxMin(const D3DXMATRIX& matrix) const
{
    D3DXVECTOR3 result(FLT_MAX, FLT_MAX, FLT_MAX);
    for (uint32_t i = 0; i < m_vertexCount; ++i) {
        const D3DXVECTOR3 position = PositionAt(m_vertexData->data(), m_stride, i);
        D3DXVECTOR3 transformed;
        // TransformCoord divides by w, so a projective matrix gives projected positions.
        D3DXVec3TransformCoord(&transformed, &position, &matrix);
        D3DXVec3Minimize(&result, &result, &transformed);
    }
    return result;
}

D3DXVECTOR3 Mesh::GetBoundingBoxMax(const D3DXMATRIX& matrix) const
{
    D3DXVECTOR3 result(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t i = 0; i < m_vertexCount; ++i) {
        const D3DXVECTOR3 position = PositionAt(m_vertexData->data(), m_stride, i);
        D3DXVECTOR3 transformed;
        D3DXVec3TransformCoord(&transformed, &position, &matrix);
        D3DXVec3Maximize(&result, &result, &transformed);
    }
    return result;
}

Mesh* Mesh::CloneWithOwnVertexBuffer() const
{
    auto* clone = new Mesh();
    *clone = *this;
    clone->m_vertexData = std::make_shared<std::vector<uint8_t>>(*m_vertexData);
    if (m_vertexBuffer)
        clone->m_vertexBuffer = RecreateVertexBuffer(m_vertexBuffer, VertexUsage(), BufferName() + "_clone");
    return clone;
}

void Mesh::SetMaterial(Material* material)
{
    m_material = material;
    if (material)
        m_transparent = material->HasAlpha();
}

void Mesh::SetVertexBufferUsage(DWORD usage)
{
    const std::string name = BufferName();
    // A buffer is re-created only when its usage differs, and only the tangent stream of the
    // current normals is touched.
    if (m_vertexBuffer && m_vertexBuffer->GetUsage() != usage)
        m_vertexBuffer = RecreateVertexBuffer(m_vertexBuffer, usage, name);
    VertexBufferRef& tangents = m_smoothNormals ? m_smoothedTangentBuffer : m_tangentBuffer;
    if (tangents && tangents->GetUsage() != usage)
        tangents = RecreateVertexBuffer(tangents, usage, name);
    // From here on VertexUsage returns this usage for buffers made later.
    m_explicitUsage = true;
    m_usage = usage;
}

DWORD Mesh::GetVertexBufferUsage() const
{
    return m_vertexBuffer ? m_vertexBuffer->GetUsage() : 0;
}

void Mesh::SetOptimizeEnabled(bool enabled)
{
    s_optimizeEnabled = enabled;
}

bool Mesh::IsOptimizeEnabled()
{
    return s_optimizeEnabled;
}

void Mesh::SetOwner(GeomObject* owner, uint32_t meshIndex)
{
    m_owner = owner;
    m_meshIndex = meshIndex;
}

const Mesh::VertexBufferRef& Mesh::GetCurrentTangentBuffer() const
{
    return m_smoothNormals ? m_smoothedTangentBuffer : m_tangentBuffer;
}

void Mesh::ReleaseBuffers()
{
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
}

uint32_t Mesh::RemapIndex(uint32_t i) const
{
    const auto found = m_indexMap.find(i);
    return found != m_indexMap.end() ? found->second : i;
}

void Mesh::ReplaceVertexBuffer(const VertexBufferRef& buffer, DWORD fvf)
{
    m_vertexBuffer = buffer;
    m_fvf = fvf;
    m_stride = D3DXGetFVFVertexSize(fvf);
    // The vertex count is kept, so the new buffer must hold at least that many vertices of the new
    // stride; the bounds are not recomputed.
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetData(false));
    m_vertexData = std::make_shared<std::vector<uint8_t>>(bytes, bytes + size_t(m_vertexCount) * m_stride);
}
