// The tangent and skin streams of a mesh.
#include <cctype>
#include <cfloat>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Effects/Material.h"
#include "Platform/Win32/KnownFolders.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Mesh.h"
#include "Utils/Log.h"

namespace {

// One tangent record: tangent x, y, z, 1.0, binormal x, y, z, w.
constexpr uint32_t kTangentRecordSize = 32;
// Two texture-coordinate sets of four floats: the format that describes a tangent record.
constexpr DWORD kTangentFvf = D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1);
// 16-bit indices reach this many vertices.
constexpr size_t kMaxTangentVertices = 65536;

// Process-wide switch that PrepareTangents reads; it starts off, so tangents are generated on
// every call until SetTangentCacheEnabled(true) is made.
bool s_tangentCacheEnabled = false;

// Copies the value out of the bytes with memcpy, so a value can be read at any byte offset inside
// a vertex record whatever its alignment.
template <typename T>
T ReadAt(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// A copy of `buffer` whose record j is the old record map[j].
Mesh::VertexBufferRef ExpandStream(const Mesh::VertexBufferRef& buffer, uint32_t oldCount,
                                   const std::vector<uint32_t>& map, const std::string& name)
{
    // The record size comes from the old stream: a 3200-byte stream of 100 vertices gives 32-byte
    // records. With oldCount 0 the size is 0 and every copy moves nothing. Each map entry must be
    // below oldCount for the reads to stay inside the source.
    const uint32_t recordSize = oldCount ? buffer->GetSize() / oldCount : 0;
    // The new stream keeps the format, usage, pool and separate flag of the old one; only its size
    // changes, to map.size() records.
    auto expanded = CVertexBufferManager::GetInstance()->CreateBuffer(
        UINT(map.size() * recordSize), buffer->GetFormat(), buffer->GetUsage(), buffer->GetPool(), buffer->IsSeparate(),
        name.c_str());
    const auto* source = static_cast<const uint8_t*>(buffer->GetData(false));
    auto* target = static_cast<uint8_t*>(expanded->GetData(true));
    for (size_t j = 0; j < map.size(); ++j)
        std::memcpy(target + j * recordSize, source + size_t(map[j]) * recordSize, recordSize);
    return expanded;
}

// Cache file names come from object names: anything but letters, digits, '-', '_' and '.' becomes '_', so
// a name can never leave the cache folder.
std::string SanitizeFileName(const std::string& name)
{
    // For example "Tree/Leaf 2" becomes "Tree_Leaf_2". The cast to unsigned char keeps isalnum
    // defined for characters with the high bit set.
    std::string sanitized = name;
    for (char& c : sanitized)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return sanitized;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as zero bytes, and both cache readers reject that by its
    // size.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

bool WriteWholeFile(const std::string& path, const void* data, size_t bytes)
{
    // trunc replaces any earlier file; the result is false when the open or the write failed.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), std::streamsize(bytes));
    return bool(file);
}

}  // namespace

void Mesh::SetTangentCacheEnabled(bool enabled)
{
    s_tangentCacheEnabled = enabled;
}

bool Mesh::IsTangentCacheEnabled()
{
    return s_tangentCacheEnabled;
}

std::string Mesh::TangentCacheFolder()
{
    return Platform::ProductFolder(Platform::XdgDataHome()) + "/Tangents";
}

std::string Mesh::TangentCachePath(bool smoothed, const char* extension) const
{
    // The owner name, mesh index and extension are joined, with "s" added for smoothed normals:
    // owner "Rock", mesh 2, "tbn", smoothed gives ".../Tangents/Rock2.tbns".
    return TangentCacheFolder() + "/" + SanitizeFileName(OwnerName()) + std::to_string(m_meshIndex) + "." + extension +
           (smoothed ? "s" : "");
}

void Mesh::PrepareTangents()
{
    const bool smoothed = m_smoothNormals;
    // On a cache hit LoadTangentCache has already set the map, the indices and the tangent buffer,
    // so GenerateTangents only rebuilds the vertex and index buffers from them. On a miss it
    // generates everything, and the result is saved for next time.
    if (!s_tangentCacheEnabled) {
        GenerateTangents(smoothed, false);
    } else if (LoadTangentCache(smoothed)) {
        GenerateTangents(smoothed, true);
    } else {
        GenerateTangents(smoothed, false);
        SaveTangentCache(smoothed);
    }
}

void Mesh::PrepareTangentsIfNeeded()
{
    // Runs at most once per mesh: a tangent buffer for either normal set stops it, and a mesh
    // without a material is left alone.
    if (m_tangentBuffer || m_smoothedTangentBuffer || !m_material)
        return;
    if (m_material->NeedsTangents())
        PrepareTangents();
}

void Mesh::GenerateTangents(bool smoothed, bool reuse)
{
    // Giving up is sticky: once m_tangentsGivenUp is set, no later call touches the buffers again.
    if (m_tangentsGivenUp)
        return;
    if (m_vertexCount == 0 || m_triangleCount == 0) {
        m_tangentsGivenUp = true;
        return;
    }
    // The smoothed normals are built on first use, before FillMenderVertices reads
    // m_smoothedVertexData.
    if (smoothed && !m_smoothedBuilt)
        BuildSmoothedNormals();

    // map[j]: the vertex of the current data that new vertex j copies.
    std::vector<uint32_t> map;
    std::vector<uint32_t> indices;
    std::vector<MeshMender::Vertex> vertices(m_vertexCount);
    // With reuse, the map and indices come from the cache and vertices stays unfilled. It is never
    // read, because this path returns before CreateTangentBuffer.
    if (reuse) {
        map = m_mapNewToOld;
        indices = m_tangentIndices;
    } else {
        // Takes only the first m_triangleCount × 3 entries of the 16-bit index data, widened to 32
        // bits for the mender.
        indices.assign(m_indexData->begin(), m_indexData->begin() + size_t(m_triangleCount) * 3);
        FillMenderVertices(smoothed, false, vertices);
        MeshMender mender;
        mender.normalSmoothMinCos = mender.tangentSmoothMinCos = mender.binormalSmoothMinCos = 0.0f;
        mender.areaWeightedNormals = 1.0f;
        mender.splitsByIndex = 0;
        mender.PrepareInput(vertices, indices, map);
        for (const auto& [position, list] : mender.positionGroups) {
            mender.SmoothTangents(list, vertices, map, position);
            mender.SmoothBinormals(list, vertices, map, position);
        }
        // Each triangle's three indices go back to slot id × 3, so the triangle order in indices
        // matches the input order.
        for (const MeshMender::Triangle& triangle : mender.triangles)
            std::memcpy(&indices[size_t(triangle.id) * 3], triangle.indices, sizeof(triangle.indices));
        MeshMender::OrthogonalizeFrames(vertices);
    }
    // Split vertices past the reach of 16-bit indices would be drawn with wrapped indices: keep the mesh as
    // it is and draw its bump passes without tangents instead.
    if (map.size() > kMaxTangentVertices) {
        LogPrintf(g_Log, "ERROR: Object %s mesh %u needs %zu vertices for its tangents; tangents skipped\n",
                  OwnerName().c_str(), m_meshIndex, map.size());
        // The vertex and index buffers and m_vertexCount are left as they were, so the mesh draws
        // unchanged.
        m_tangentsGivenUp = true;
        return;
    }

    // Saved before CreateExpandedVertexBuffer overwrites m_vertexCount, because ExpandStream
    // derives the other stream's record size from the old count.
    const uint32_t oldCount = m_vertexCount;
    CreateExpandedVertexBuffer(smoothed, map);
    CreateIndexBuffer16(indices);
    m_triangleCount = uint32_t(indices.size() / 3);
    m_tangentIndices = std::move(indices);
    // The cached path stops here: LoadTangentCache made the tangent buffer, and m_mapNewToOld
    // already holds the cached map.
    if (reuse)
        return;
    // A stream made earlier for the other normals follows the new vertex order too.
    VertexBufferRef& other = TangentBufferFor(!smoothed);
    if (other)
        other = ExpandStream(other, oldCount, map, BufferName());
    // The new map points into the vertices as they stood before this split; composing it with an
    // earlier map makes m_mapNewToOld point into the vertices as built. For example, an earlier
    // map {0,0,1} and a new map {2,1} give {1,0}.
    if (!m_mapNewToOld.empty())
        for (uint32_t& source : map)
            source = m_mapNewToOld[source];
    m_mapNewToOld = std::move(map);
    CreateTangentBuffer(smoothed, vertices);
}

void Mesh::FillMenderVertices(bool smoothed, bool throughMapping, std::vector<MeshMender::Vertex>& vertices)
{
    const std::vector<uint8_t>& source = smoothed ? m_smoothedVertexData : *m_vertexData;
    const FvfLayout layout(m_fvf);
    // Any bump-map coordinate index other than 0 selects the second set.
    const bool secondSet = m_material && m_material->GetBumpMap()->GetTexCoordIndex() != 0;
    const uint32_t texCoordSet = secondSet ? 1 : 0;
    // The coordinates are read only when the set exists and its 8 bytes fit inside the stride. For
    // example, offset 24 and set 1 need a stride of at least 40; otherwise s and t keep their
    // initial values.
    const bool hasTexCoord =
        texCoordSet < layout.texCoordCount && layout.texCoordOffset + (texCoordSet + 1) * 8u <= m_stride;
    for (size_t j = 0; j < vertices.size(); ++j) {
        const size_t from = throughMapping && j < m_mapNewToOld.size() ? m_mapNewToOld[j] : j;
        // A vertex whose record would run past the source data is skipped and keeps its initial
        // values.
        if ((from + 1) * m_stride > source.size())
            continue;
        const uint8_t* vertex = source.data() + from * m_stride;
        MeshMender::Vertex& out = vertices[j];
        out.position = ReadAt<D3DXVECTOR3>(vertex);
        out.normal = layout.hasNormal ? ReadAt<D3DXVECTOR3>(vertex + layout.normalOffset) : D3DXVECTOR3(0, 0, 0);
        // A zero-length normal is replaced with +Z, the scene's up axis, so the mender always
        // receives a direction it can use.
        if (D3DXVec3Length(&out.normal) <= FLT_EPSILON)
            out.normal = D3DXVECTOR3(0, 0, 1);
        if (hasTexCoord) {
            const uint8_t* texCoord = vertex + layout.texCoordOffset + texCoordSet * 8;
            out.s = ReadAt<float>(texCoord);
            out.t = ReadAt<float>(texCoord + 4);
        }
    }
}

void Mesh::RemapVertexData(const std::vector<uint32_t>& map)
{
    // Builds a copy whose record j is old record map[j]. The same map is applied to the plain
    // data, to the smoothed data and to the blend records when those are present, so all three
    // keep one record per vertex.
    const auto remap = [&](const std::vector<uint8_t>& old) {
        std::vector<uint8_t> remapped(map.size() * m_stride);
        for (size_t j = 0; j < map.size(); ++j)
            std::memcpy(remapped.data() + j * m_stride, old.data() + size_t(map[j]) * m_stride, m_stride);
        return remapped;
    };
    // A holder of its own: shared copies of this mesh keep the old vertices with their old buffers.
    m_vertexData = std::make_shared<std::vector<uint8_t>>(remap(*m_vertexData));
    if (!m_smoothedVertexData.empty())
        m_smoothedVertexData = remap(m_smoothedVertexData);
    if (!m_blendData.empty()) {
        std::vector<BlendRecord> blend(map.size());
        for (size_t j = 0; j < map.size(); ++j)
            blend[j] = m_blendData[map[j]];
        m_blendData = std::move(blend);
    }
}

void Mesh::CreateExpandedVertexBuffer(bool smoothed, const std::vector<uint32_t>& map)
{
    // The data is remapped before upload so that either normal set can be put in the buffer;
    // m_normalsInBuffer records which set the buffer now holds.
    RemapVertexData(map);
    m_vertexCount = uint32_t(map.size());
    const std::vector<uint8_t>& source = smoothed ? m_smoothedVertexData : *m_vertexData;
    m_vertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(m_vertexCount * m_stride, m_fvf, VertexUsage(),
                                                                       D3DPOOL_DEFAULT, false, BufferName().c_str());
    std::memcpy(m_vertexBuffer->GetData(true), source.data(), size_t(m_vertexCount) * m_stride);
    m_normalsInBuffer = smoothed;
    // The skin stream holds one record per vertex as well.
    if (!m_blendData.empty()) {
        CreateSkinBuffer();
        // The flag is cleared because the skin buffer was just replaced.
        m_bonesResolved = false;
    }
}

void Mesh::CreateTangentBuffer(bool smoothed, const std::vector<MeshMender::Vertex>& vertices)
{
    VertexBufferRef buffer =
        CVertexBufferManager::GetInstance()->CreateBuffer(UINT(vertices.size() * kTangentRecordSize), kTangentFvf,
                                                          VertexUsage(), D3DPOOL_DEFAULT, false, BufferName().c_str());
    auto* target = static_cast<uint8_t*>(buffer->GetData(true));
    for (const MeshMender::Vertex& vertex : vertices) {
        // Each 32-byte record is the tangent with a fixed 1.0, then the binormal with its own w:
        // two 4-float sets, matching kTangentFvf.
        const float record[8] = {vertex.tangent.x,  vertex.tangent.y,  vertex.tangent.z,  1.0f,
                                 vertex.binormal.x, vertex.binormal.y, vertex.binormal.z, vertex.binormal.w};
        std::memcpy(target, record, sizeof(record));
        target += kTangentRecordSize;
    }
    // Replaces any earlier tangent buffer held for the same normal set.
    TangentBufferFor(smoothed) = std::move(buffer);
}

bool Mesh::LoadTangentCache(bool smoothed)
{
    // A cached mapping starts from the vertices as built; a mesh already split for its other normals has
    // moved on from them.
    if (!m_mapNewToOld.empty() || !ReadMendFile(TangentCachePath(smoothed, "mend")))
        return false;
    const std::vector<uint8_t> tangents = ReadWholeFile(TangentCachePath(smoothed, "tbn"));
    // The tbn file must hold exactly one 32-byte record per mapped vertex: 1200 entries need 38400
    // bytes. On a mismatch the map and indices that ReadMendFile set are cleared, so the mesh
    // looks unsplit again and generation runs.
    if (tangents.size() != m_mapNewToOld.size() * kTangentRecordSize) {
        m_mapNewToOld.clear();
        m_tangentIndices.clear();
        return false;
    }
    VertexBufferRef buffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        UINT(tangents.size()), kTangentFvf, VertexUsage(), D3DPOOL_DEFAULT, false, BufferName().c_str());
    // The bytes go into the buffer unchanged, in the layout CreateTangentBuffer writes.
    std::memcpy(buffer->GetData(true), tangents.data(), tangents.size());
    TangentBufferFor(smoothed) = std::move(buffer);
    return true;
}

void Mesh::SaveTangentCache(bool smoothed)
{
    const VertexBufferRef& tangents = TangentBufferFor(smoothed);
    // Only a completed generation is saved: it needs indices, a map and a tangent buffer.
    if (m_tangentIndices.empty() || m_mapNewToOld.empty() || !tangents)
        return;
    // An unwritable cache only means the generator runs again next time.
    if (!Platform::CreateFolders(TangentCacheFolder()) || WriteMendFile(TangentCachePath(smoothed, "mend")) != 0)
        return;
    // The mend file is written before this one. If this write fails, the empty or short tbn file
    // fails the size check in LoadTangentCache, and the pair is regenerated.
    WriteWholeFile(TangentCachePath(smoothed, "tbn"), tangents->GetData(false), tangents->GetSize());
}

int Mesh::WriteMendFile(const std::string& path) const
{
    std::vector<uint32_t> words;
    // The layout is: map count, map entries, index count, indices, each as a native 32-bit word. A
    // map of 4 with 6 indices makes 12 words, or 48 bytes.
    words.push_back(uint32_t(m_mapNewToOld.size()));
    words.insert(words.end(), m_mapNewToOld.begin(), m_mapNewToOld.end());
    words.push_back(uint32_t(m_tangentIndices.size()));
    words.insert(words.end(), m_tangentIndices.begin(), m_tangentIndices.end());
    return WriteWholeFile(path, words.data(), words.size() * sizeof(uint32_t)) ? 0 : -1;
}

bool Mesh::ReadMendFile(const std::string& path)
{
    // The file is checked against its own size and against this mesh before anything is taken from it: a
    // stale or damaged cache must not index past the vertices.
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    // The file needs at least two words: a map count and at least one word after it.
    if (bytes.size() < 8 || bytes.size() % 4 != 0)
        return false;
    const size_t wordCount = bytes.size() / 4;
    const auto word = [&](size_t i) { return ReadAt<uint32_t>(bytes.data() + i * 4); };
    const uint32_t mapCount = word(0);
    // The map count must lie between 1 and 65536 and leave room for the index count that follows
    // the entries.
    if (mapCount == 0 || mapCount > kMaxTangentVertices || size_t(mapCount) + 2 > wordCount)
        return false;
    const uint32_t indexCount = word(1 + size_t(mapCount));
    // The index count must be a nonzero multiple of 3 and fill the file exactly: map count 4 with
    // 6 indices needs 4 + 2 + 6 = 12 words.
    if (indexCount == 0 || indexCount % 3 != 0 || size_t(mapCount) + 2 + indexCount != wordCount)
        return false;
    std::vector<uint32_t> map(mapCount), indices(indexCount);
    // Every map entry must name an existing vertex, and every index an entry of the map. The
    // members are assigned only after all checks pass, so a rejected file leaves the mesh
    // unchanged.
    for (uint32_t j = 0; j < mapCount; ++j)
        if ((map[j] = word(1 + j)) >= m_vertexCount)
            return false;
    for (uint32_t i = 0; i < indexCount; ++i)
        if ((indices[i] = word(2 + size_t(mapCount) + i)) >= mapCount)
            return false;
    m_mapNewToOld = std::move(map);
    m_tangentIndices = std::move(indices);
    return true;
}

void Mesh::CreateIndexBuffer16(const std::vector<uint32_t>& indices)
{
    // A holder of its own: shared copies that keep the old buffers keep the old numbering with them.
    m_indexData = std::make_shared<std::vector<uint16_t>>(indices.size());
    // static_cast keeps only the low 16 bits of each index.
    for (size_t i = 0; i < indices.size(); ++i)
        (*m_indexData)[i] = static_cast<uint16_t>(indices[i]);
    // With no indices, m_indexData becomes an empty vector and the index buffer is released.
    if (indices.empty()) {
        m_indexBuffer.reset();
        return;
    }
    const UINT bytes = UINT(indices.size() * sizeof(uint16_t));
    m_indexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(bytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                     D3DPOOL_DEFAULT, false, BufferName().c_str());
    std::memcpy(m_indexBuffer->GetData(true), m_indexData->data(), bytes);
}
