#include "Scene/Navigation/WalkableSurface.h"

#include <cmath>
#include <cstdio>

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Win32/Files.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

namespace {

using Platform::BitsFloat;
using Platform::FloatBits;

constexpr int32_t kFormat = 0;
constexpr int32_t kVersion = 1;
// The largest grid a surface may hold: far beyond any ground the scene needs, small enough that a
// damaged file cannot make the grid's allocation run away.
constexpr int64_t kMaxGridPoints = int64_t{1} << 22;

const char* const kBadFormat = "Error while loading surface, bad surface format. \n";
const char* const kObjectDiffers =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

void PutWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(word >> shift));
}

uint32_t GetWord(const std::vector<uint8_t>& data, size_t offset)
{
    return uint32_t{data[offset]} | uint32_t{data[offset + 1]} << 8 | uint32_t{data[offset + 2]} << 16 |
           uint32_t{data[offset + 3]} << 24;
}

int32_t GetInt(const std::vector<uint8_t>& data, size_t offset)
{
    return static_cast<int32_t>(GetWord(data, offset));
}

float GetFloat(const std::vector<uint8_t>& data, size_t offset)
{
    return BitsFloat(GetWord(data, offset));
}

bool IsGridSupported(int64_t cellsX, int64_t cellsY)
{
    return cellsX >= 1 && cellsY >= 1 && (cellsX + 1) * (cellsY + 1) <= kMaxGridPoints;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// SurfaceHash

void SurfaceHash::Fold(const D3DXVECTOR3& position)
{
    a ^= FloatBits(position.x);
    b ^= FloatBits(position.y);
    c ^= FloatBits(position.z);
}

void SurfaceHash::Fold(const SurfaceHash& other)
{
    a ^= other.a;
    b ^= other.b;
    c ^= other.c;
}

// Every mesh counts, so that a change to any of them is seen; for an object of one mesh this is the hash of
// that mesh, which stored surface files rely on.
SurfaceHash SurfaceHash::OfObject(const GeomObject* object)
{
    SurfaceHash hash;
    if (!object)
        return hash;
    for (const Mesh* mesh : object->GetMeshes()) {
        std::vector<D3DXVECTOR3> positions(mesh->GetVertexCount());
        if (positions.empty() ||
            FAILED(mesh->CopyVertices(positions.data(), static_cast<UINT>(positions.size() * sizeof(D3DXVECTOR3)),
                                      D3DFVF_XYZ)))
            continue;
        for (const D3DXVECTOR3& position : positions)
            hash.Fold(position);
    }
    return hash;
}

// ---------------------------------------------------------------------------------------------------
// WalkableSurface: building, reading and writing

bool WalkableSurface::Generate(GeomObject* area, int cellsX, int cellsY)
{
    if (!area) {
        LogPrintf(g_Log, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    // A grid needs a cell each way for its cell sizes, and a bound on its points for its memory.
    if (!IsGridSupported(cellsX, cellsY)) {
        LogPrintf(g_Log, "Error while generating surface. Bad grid of %d x %d cells.\n", cellsX, cellsY);
        return false;
    }
    D3DXVECTOR3 low, high;
    area->GetWorldBoundingBoxMin(&low, false);
    area->GetWorldBoundingBoxMax(&high, false);
    m_area = area;
    m_net.Init(low.x, low.y, high.x - low.x, high.y - low.y, cellsX + 1, cellsY + 1);

    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    for (int r = 0; r <= cellsY; ++r) {
        for (int c = 0; c <= cellsX; ++c) {
            const D3DXVECTOR3 origin(low.x + static_cast<float>(c) * m_net.GetCellWidth(),
                                     low.y + static_cast<float>(r) * m_net.GetCellHeight(), high.z + 1.0f);
            D3DXVECTOR3 hit;
            if (area->IntersectRayNearest(&hit, origin, down))
                m_net.CreateNode(hit.z, r, c);
        }
    }
    RemoveBlockedNodes();
    FinishNet(area);
    return true;
}

// Links the nodes and builds the flat list (through a random pick, which also advances the program's generator as every
// build of a surface does), then marks the surface ready.
void WalkableSurface::FinishNet(GeomObject* area)
{
    m_net.LinkNodes();
    m_net.GetRandomNode();
    for (NetNode* node : m_net.GetNodes())
        node->SetSpare(0.0f);
    m_area = area;
    m_initialised = true;
}

bool WalkableSurface::Load(const char* fileName, GeomObject* area, int cellsX, int cellsY)
{
    std::vector<uint8_t> data;
    if (!fileName || !Storage::ReadMainStorageFile(fileName, &data))
        return false;
    return ReadSurfaceFile(data, area, cellsX, cellsY);
}

bool WalkableSurface::ReadSurfaceFile(const std::vector<uint8_t>& data, GeomObject* area, int cellsX, int cellsY)
{
    // The header must be there before any word of it is read.
    if (data.size() < kHeaderBytes || GetInt(data, 0) != kFormat) {
        LogPrintf(g_Log, "%s", kBadFormat);
        return false;
    }
    if (GetInt(data, 4) != kVersion) {
        LogPrintf(g_Log, "Error while loading surface, bad surface file header version. \n");
        return false;
    }
    const int32_t fileCellsX = GetInt(data, 44);
    const int32_t fileCellsY = GetInt(data, 48);
    const size_t recordBytes = data.size() - kHeaderBytes;
    // Refused before anything is allocated: a grid without cells or beyond the bound, a cut-off record,
    // or more records than the grid has points, none of which a writer of surfaces produces.
    if (!IsGridSupported(fileCellsX, fileCellsY) || recordBytes % kRecordBytes != 0 ||
        recordBytes / kRecordBytes > static_cast<size_t>((int64_t{fileCellsX} + 1) * (int64_t{fileCellsY} + 1))) {
        LogPrintf(g_Log, "%s", kBadFormat);
        return false;
    }
    const SurfaceHash stored{GetWord(data, 8), GetWord(data, 12), GetWord(data, 16)};
    if (!(stored == SurfaceHash::OfObject(area)) || (cellsX != 0 && cellsX != fileCellsX) ||
        (cellsY != 0 && cellsY != fileCellsY)) {
        LogPrintf(g_Log, "%s", kObjectDiffers);
        return false;
    }

    // The cell sizes stored at 28 and 32 follow from the sizes and the cell counts.
    m_net.Init(GetFloat(data, 36), GetFloat(data, 40), GetFloat(data, 20), GetFloat(data, 24), fileCellsX + 1,
               fileCellsY + 1);
    for (size_t offset = kHeaderBytes; offset < data.size(); offset += kRecordBytes)
        m_net.CreateNode(GetFloat(data, offset + 16), GetInt(data, offset), GetInt(data, offset + 4));
    FinishNet(area);
    return true;
}

std::string WalkableSurface::SafeFileName(const char* name)
{
    std::string safe = name ? name : "";
    for (char& ch : safe) {
        if (ch == '/' || ch == '\\' || ch == ':' || static_cast<unsigned char>(ch) < 0x20)
            ch = '_';
    }
    if (safe == "." || safe == "..")
        safe.clear();
    return safe;
}

bool WalkableSurface::Save(const char* fileName) const
{
    if (!m_initialised) {
        LogPrintf(g_Log, "Error while saving surface. Trying to save uninitialized surface.\n");
        return false;
    }
    // The name may come from a scene's object names: it must not lead out of the working folder.
    const std::string name = SafeFileName(fileName);
    FILE* file = name.empty() ? nullptr : Platform::OpenFile(name.c_str(), "wb");
    if (!file) {
        LogPrintf(g_Log, "Error while saving surface. Can't create file \"%s\".\n", name.c_str());
        return false;
    }

    const SurfaceHash hash = SurfaceHash::OfObject(m_area);
    std::vector<uint8_t> out;
    for (uint32_t word : {uint32_t(kFormat), uint32_t(kVersion), hash.a, hash.b, hash.c, FloatBits(m_net.GetSizeX()),
                          FloatBits(m_net.GetSizeY()), FloatBits(m_net.GetCellWidth()),
                          FloatBits(m_net.GetCellHeight()), FloatBits(m_net.GetOriginX()),
                          FloatBits(m_net.GetOriginY()), uint32_t(m_net.GetCellsX()), uint32_t(m_net.GetCellsY())})
        PutWord(out, word);
    // Column by column, and row by row within a column.
    for (int c = 0; c <= m_net.GetCellsX(); ++c) {
        for (int r = 0; r <= m_net.GetCellsY(); ++r) {
            const NetNode* node = m_net.GetNode(r, c);
            if (!node)
                continue;
            const D3DXVECTOR3& p = node->GetPosition();
            for (uint32_t word : {uint32_t(r), uint32_t(c), FloatBits(p.x), FloatBits(p.y), FloatBits(p.z)})
                PutWord(out, word);
        }
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        LogPrintf(g_Log, "Error while saving surface. Can't write file \"%s\".\n", name.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// WalkableSurface: queries

bool WalkableSurface::GetSurfacePoint(float x, float y, D3DXVECTOR3* out) const
{
    if (!m_initialised)
        return true;
    int r, c;
    m_net.CellOf(x, y, &r, &c);
    const NetNode* a = m_net.GetNode(r, c);
    const NetNode* b = m_net.GetNode(r, c + 1);
    const NetNode* cc = m_net.GetNode(r + 1, c + 1);
    const NetNode* d = m_net.GetNode(r + 1, c);
    if (!a || !b || !cc || !d)
        return false;

    // The cell is split along its diagonal from A to C.
    const D3DXVECTOR3& pa = a->GetPosition();
    const D3DXVECTOR3& pc = cc->GetPosition();
    const bool inUpperTriangle =
        std::fabs(y - pa.y) * (m_net.GetCellWidth() / m_net.GetCellHeight()) > std::fabs(x - pa.x);
    const D3DXVECTOR3& base = inUpperTriangle ? d->GetPosition() : b->GetPosition();
    const D3DXVECTOR3 toA = pa - base, toC = pc - base;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &toA, &toC);
    D3DXVec3Normalize(&normal, &normal);
    const float z = base.z - (normal.x * (x - base.x) + normal.y * (y - base.y)) / normal.z;
    *out = D3DXVECTOR3(x, y, z);
    return true;
}

NetNode* WalkableSurface::GetNodeAt(float x, float y) const
{
    if (!m_initialised)
        return nullptr;
    int r, c;
    m_net.CellOf(x, y, &r, &c);
    static constexpr int kOrder[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& step : kOrder) {
        if (NetNode* node = m_net.GetNode(r + step[0], c + step[1]))
            return node;
    }
    return nullptr;
}

NetNode* WalkableSurface::GetNode(int row, int column) const
{
    return m_initialised ? m_net.GetNode(row, column) : nullptr;
}

bool WalkableSurface::IsValidPosition(float x, float y, D3DXVECTOR3* position) const
{
    if (!m_initialised || GetSurfacePoint(x, y, position))
        return true;
    // A net without nodes has no ground near anything.
    const NetNode* nearest = m_net.GetNearestNode(*position);
    if (!nearest)
        return false;
    const D3DXVECTOR3 offset = nearest->GetPosition() - *position;
    return D3DXVec3Length(&offset) <= m_net.GetCellWidth() + m_net.GetCellHeight();
}

NetNode* WalkableSurface::GetRandomNode()
{
    return m_initialised ? m_net.GetRandomNode() : nullptr;
}

NetNode* WalkableSurface::GetRandomNodeInRange(float minDistance, float maxDistance, const D3DXVECTOR3& centre) const
{
    return m_initialised ? m_net.GetRandomNodeInRange(minDistance, maxDistance, centre) : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// WalkableSurface: obstacles and drawing

void WalkableSurface::AddObstacle(GeomObject* object)
{
    if (object)
        m_obstacles.push_back(object);
}

void WalkableSurface::RemoveBlockedNodes()
{
    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    for (GeomObject* obstacle : m_obstacles) {
        D3DXVECTOR3 top;
        obstacle->GetWorldBoundingBoxMax(&top, false);
        for (int r = 0; r < m_net.GetCellsY(); ++r) {
            for (int c = 0; c < m_net.GetCellsX(); ++c) {
                const NetNode* node = m_net.GetNode(r, c);
                if (!node)
                    continue;
                D3DXVECTOR3 hit;
                const D3DXVECTOR3 origin(node->GetPosition().x, node->GetPosition().y, top.z + 1.0f);
                if (obstacle->IntersectRayNearest(&hit, origin, down))
                    m_net.DeleteNode(r, c);
            }
        }
    }
}

void WalkableSurface::DrawDebugInfo(CDebugInfo* overlay) const
{
    if (m_initialised)
        m_net.DrawDebugInfo(overlay);
}
