/*
 * Builds a field of grass on a surface object from copies of one sample mesh. Parameters are
 * checked and a height-map texture is loaded; random points on the walkable surface are kept where
 * the map's red channel passes the minimum, and each kept point is filed into a grid of sub-areas
 * with a scale. Each copy is scaled, turned about Z and written into one shared vertex and index
 * array, sub-area by sub-area, then uploaded to device buffers. Sub-area boxes are widened by the
 * most the shader's wave bend can move a vertex, so culling and per-sub-area triangle sorting
 * cover the bent grass.
 */
#include "viewer/Grass/GrassLayer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Effects/Material.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/PixelFormats.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/Storage.h"
#include "viewer/Grass/GrassController.h"

namespace {

// Position, and one texture-coordinate set of three: the sample's u and v and the copy's scale.
constexpr DWORD kGrassVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
// Byte size of one sample index; WriteInstance reads the sample's indices as uint16_t.
constexpr int32_t kSampleIndexSize = 2;
// Scattering gives up after ten tries per wanted copy, so a mostly dark height map yields fewer
// copies instead of looping for ever.
constexpr int kPlacementAttemptsPerInstance = 10;

float RandUnit()
{
    // Rand() divided by kRandMax, giving a fraction used for positions, scale spread and rotation.
    return static_cast<float>(Rand()) / static_cast<float>(kRandMax);
}

// Mirrors a coordinate into 0..1 (a negative one about 0, one above 1 about 1).
float Fold(float t)
{
    // Worked example of one fold: -0.25 becomes 0.25, and 1.2 becomes 0.8.
    if (t < 0)
        t = -t;
    if (t > 1)
        t = 1 - (t - 1);
    return t;
}

// The twelve edges of a box in white: the bottom face, the top face, then the four uprights.
void DrawBoxEdges(const GrassBox& corners)
{
    // Edges index corners up to 7, so a box with fewer than eight corners draws nothing.
    if (corners.size() < 8)
        return;
    constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    for (const auto& [from, to] : kEdges)
        overlay->AddLine(corners[from], corners[to], D3DXCOLOR(1, 1, 1, 1));
}

bool HasTexture(Map* map)
{
    // A null map counts as missing, the same as a map with no textures.
    return map && map->GetTextureCount() > 0;
}

// The largest size of the shader's sine series over the angles it is given: the stretched phase carries
// the angle past pi, and the series strays from the sine a little, above 1. Sampled finely, with the most
// the series can change between two samples added, so that the bound holds between them too.
float LargestWaveSine()
{
    constexpr double pi = std::numbers::pi;
    constexpr double low = -pi;
    // The phase runs from -pi up to (kPhaseStretch - 0.5) times two pi, and the series is odd, so
    // the larger of the two ends bounds every |x| met.
    constexpr double high = (double{GrassLayer::kPhaseStretch} - 0.5) * 2 * pi;
    const double reach = std::max(-low, high);
    // Bound on the series' slope over |x| <= reach: the derivative 1 + sum c_k (2k+3) x^(2k+2) is
    // at most 1 + sum |c_k| (2k+3) reach^(2k+2).
    double slope = 1;
    for (int k = 0; k < 4; ++k)
        slope += std::abs(double{GrassLayer::kSineSeries[k]}) * (2 * k + 3) * std::pow(reach, 2 * k + 2);
    constexpr int kSteps = 4096;
    constexpr double step = (high - low) / kSteps;
    double largest = 0;
    for (int i = 0; i <= kSteps; ++i) {
        const double x = low + step * i;
        double value = x;
        for (int k = 0; k < 4; ++k)
            value += double{GrassLayer::kSineSeries[k]} * std::pow(x, 2 * k + 3);
        largest = std::max(largest, std::abs(value));
    }
    // Any angle lies within step / 2 of a sample, so the series can exceed the sampled largest
    // value there by at most slope * step / 2.
    return static_cast<float>(largest + slope * step / 2);
}

// The most one axis of the bend can move a vertex of a copy of scale 1, for the bend share 1: each wave's
// sine times its weight, all four at their largest together.
float LargestBend(const D3DXVECTOR4& weights)
{
    // Depends only on constants, so it is worked out once, on the first call.
    static const float largestSine = LargestWaveSine();
    // Example: weights (0.1, 0.2, 0, 0.05) give 0.35 times the largest sine.
    return largestSine * (std::abs(weights.x) + std::abs(weights.y) + std::abs(weights.z) + std::abs(weights.w));
}

}  // namespace

// ---- GrassLayerParams ----------------------------------------------------------------------------------

GrassLayerParams::GrassLayerParams(GeomObject* sample, GeomObject* surface, const std::string& heightMapFile,
                                   int32_t widthCells, int32_t heightCells, float grassPerCell, int32_t widthSubAreas,
                                   int32_t heightSubAreas, int32_t minHeight, float totalScale, float maxScaleDelta)
    : sample(sample), surface(surface), heightCells(heightCells), widthCells(widthCells), grassPerCell(grassPerCell),
      heightSubAreas(std::max(heightSubAreas, 1)), widthSubAreas(std::max(widthSubAreas, 1)),
      minHeight(std::clamp(minHeight, 0, 255)), totalScale(std::max(totalScale, 0.0f)),
      maxScaleDelta(std::clamp(maxScaleDelta, 0.0f, 1.0f)), heightMapFile(heightMapFile)
{
    // Load failure is logged here and leaves heightMap unset; Validate tries the load again while
    // heightMap is null. The initialiser list has already clamped sub-area counts to at least 1,
    // minHeight to 0..255, totalScale to non-negative and maxScaleDelta to 0..1.
    LoadHeightMap();
}

bool GrassLayerParams::Validate()
{
    // Checks run in order and stop at the first failure, which is the one logged. Validating can
    // load the height map as a side effect.
    const char* failure = nullptr;
    if (!sample)
        failure = "Error while generating grass. Grass instance is NULL.\n";
    else if (!surface)
        failure = "Error while generating grass. Grass surface is NULL.\n";
    else if (heightCells <= 0)
        failure = "Error while generating grass. Surface height cells must be > 0. \n";
    else if (widthCells <= 0)
        failure = "Error while generating grass. Surface width cells must be > 0. \n";
    else if (!(grassPerCell > 0))
        failure = "Error while generating grass. Grasses per cell must be > 0. \n";
    else if (!heightMap && !LoadHeightMap())
        failure = "Error while generating grass. Failed to load height map. \n";
    else if (widthSubAreas <= 0)
        failure = "Error while generating grass. Width sub areas must be greater than 0. \n";
    else if (heightSubAreas <= 0)
        failure = "Error while generating grass. Height sub areas must be greater than 0. \n";
    else if (static_cast<uint32_t>(minHeight) > 255)
        failure = "Error while generating grass. Grass min height must be in range [0..255].\n";
    if (failure)
        LogPrintf(g_Log, "%s", failure);
    return failure == nullptr;
}

bool GrassLayerParams::LoadHeightMap()
{
    std::vector<uint8_t> bytes;
    if (!Storage::ReadMainStorageFile(heightMapFile, &bytes)) {
        LogPrintf(g_Log, "Error while generating grass. Failed to open file for height map \"%s\"\n",
                  heightMapFile.c_str());
        return false;
    }
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    IDirect3DTexture9* texture = nullptr;
    // One level, dynamic, system-memory A8R8G8B8, so the CPU can lock and read its pixels; a null
    // device fails here with nothing logged.
    if (!device || FAILED(D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()),
                                                              D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DUSAGE_DYNAMIC,
                                                              D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_TRIANGLE,
                                                              D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, &texture)))
        return false;
    heightMap = texture;
    return true;
}

bool GrassLayerParams::LockHeightMap()
{
    // A map that is already locked returns false and stays locked; ScatterInstances ignores the
    // result.
    if (locked || !Validate())
        return false;
    // Takes a reference on the top level, which UnlockHeightMap releases.
    if (FAILED(heightMap->GetSurfaceLevel(0, &levelSurface)))
        return false;
    // On a failed description or lock the level surface is released, so nothing is held while
    // locked is false.
    if (FAILED(levelSurface->GetDesc(&levelDesc)) || FAILED(levelSurface->LockRect(&lockedRect, nullptr, 0))) {
        levelSurface->Release();
        levelSurface = nullptr;
        return false;
    }
    locked = true;
    return true;
}

bool GrassLayerParams::UnlockHeightMap()
{
    // Unlocking an unlocked map does nothing, so WriteInstances and then FinishGeneration may both
    // unlock.
    if (!locked)
        return false;
    levelSurface->UnlockRect();
    levelSurface->Release();
    levelSurface = nullptr;
    locked = false;
    return true;
}

float GrassLayerParams::SampleHeightMap(float u, float v) const
{
    // With no locked map every point reads as full height, which passes any minHeight test.
    if (!locked)
        return 1.0f;
    // Example: width 256 and u 0.5 give column 128; u 1 would give 256 and is clamped to 255.
    const auto column = std::min(static_cast<uint32_t>(static_cast<float>(levelDesc.Width) * u), levelDesc.Width - 1);
    const auto row = std::min(static_cast<uint32_t>(static_cast<float>(levelDesc.Height) * v), levelDesc.Height - 1);
    const auto* rowStart = static_cast<const uint8_t*>(lockedRect.pBits) + size_t{row} * lockedRect.Pitch;
    D3DXCOLOR color;
    // Decodes the pixel by the level's format; only its red channel, 0..1, is used as the height.
    ReadPixelColor(rowStart, levelDesc.Format, column, color);
    return color.r;
}

void GrassLayerParams::ReleaseHeightMap()
{
    if (heightMap)
        heightMap->Release();
    heightMap = nullptr;
}

// ---- Boxes and sub-areas -------------------------------------------------------------------------------

bool IsBoxInView(const GrassBox& corners, const D3DXPLANE* planes)
{
    // An empty box is treated as out of view.
    if (corners.empty())
        return false;
    // A box is culled only when all eight corners lie on or behind one plane, so a box outside the
    // frustum near a corner can still pass.
    for (int plane = 0; plane < 6; ++plane) {
        const D3DXPLANE& p = planes[plane];
        const bool inFront = std::any_of(corners.begin(), corners.end(), [&p](const D3DXVECTOR3& corner) {
            return p.a * corner.x + p.b * corner.y + p.c * corner.z + p.d > 0;
        });
        if (!inFront)
            return false;
    }
    return true;
}

GrassBox MakeGrassBox(float x0, float y0, float x1, float y1, float bottom, float top)
{
    // Corners 0 to 3 go round the bottom starting at (x0, y0), and corners 4 to 7 sit above them;
    // corner 0 is the lowest point and corner 6 the highest, which ComputeBounds and DrawBoxEdges
    // rely on.
    return {{x0, y0, bottom}, {x1, y0, bottom}, {x1, y1, bottom}, {x0, y1, bottom},
            {x0, y0, top},    {x1, y0, top},    {x1, y1, top},    {x0, y1, top}};
}

// The drawn range starts inverted so the first vertex sets both ends; corners stay eight zero
// points until ComputeBounds runs.
GrassSubArea::GrassSubArea(float minX, float minY, float maxX, float maxY)
    : minX(minX), minY(minY), maxX(maxX), maxY(maxY), drawnMin(FLT_MAX, FLT_MAX, FLT_MAX),
      drawnMax(-FLT_MAX, -FLT_MAX, -FLT_MAX), corners(8, D3DXVECTOR3(0, 0, 0))
{}

void GrassSubArea::AddInstance(float scale, const D3DXVECTOR3& point)
{
    instances.push_back({point.x, point.y, point.z, scale});
    ++instanceCount;
    // The largest absolute scale is kept because the bend reach is for a copy of scale 1.
    largestScale = std::max(largestScale, std::abs(scale));
}

void GrassSubArea::AddDrawnVertex(const D3DXVECTOR3& position)
{
    D3DXVec3Minimize(&drawnMin, &drawnMin, &position);
    D3DXVec3Maximize(&drawnMax, &drawnMax, &position);
}

void GrassSubArea::ComputeBounds(const D3DXVECTOR3& reach)
{
    // Drawn vertices already carry scale and rotation; only the bend is added. Example: reach
    // (0.3, 0.3, 0.1) and largest scale 2 widen the box by 0.6 in X and Y and 0.2 in Z on each
    // side.
    const D3DXVECTOR3 low = drawnMin - reach * largestScale;
    const D3DXVECTOR3 high = drawnMax + reach * largestScale;
    corners = MakeGrassBox(low.x, low.y, high.x, high.y, low.z, high.z);
}

bool GrassSubArea::Contains(float x, float y) const
{
    // Edges count as inside, so a point on a shared border goes to whichever sub-area FindSubArea
    // meets first.
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

void GrassSubArea::DrawDebugBox() const
{
    DrawBoxEdges(corners);
}

void GrassSubArea::UpdateVisibility(const D3DXPLANE* planes)
{
    // With no planes the sub-area counts as out of view.
    inView = planes && IsBoxInView(corners, planes);
}

const GrassInstance* GrassSubArea::GetInstance(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= instances.size())
        return nullptr;
    return &instances[static_cast<size_t>(index)];
}

void GrassSubArea::UpdateDistance(const D3DXVECTOR3& eye)
{
    // The distance to the nearest corner, not to the box, so an eye inside the box still gets a
    // positive distance.
    distance = FLT_MAX;
    for (const D3DXVECTOR3& corner : corners) {
        const D3DXVECTOR3 offset = corner - eye;
        distance = std::min(distance, D3DXVec3Length(&offset));
    }
}

// ---- GrassLayer ----------------------------------------------------------------------------------------

GrassLayer::GrassLayer(GrassController* controller, Scene* scene, const D3DCAPS9* caps)
    : m_controller(controller), m_stateManager(CDeviceStateManager::GetInstance()),
      m_device(m_stateManager->GetDevice()), m_caps(caps), m_scene(scene), m_waveTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_boxCorners(8, D3DXVECTOR3(0, 0, 0)), m_maxDrawDistance(FLT_MAX)
{
    D3DXMatrixIdentity(&m_shadowTextureMatrix);
}

GrassLayer::~GrassLayer()
{
    // Unlocking first drops the level-surface reference before the texture itself is released.
    m_params.UnlockHeightMap();
    m_params.ReleaseHeightMap();
}

const std::string& GrassLayer::GetName() const
{
    // A static empty string, so a reference can still be returned when there is no surface.
    static const std::string kNone;
    return m_params.surface ? m_params.surface->GetName() : kNone;
}

bool GrassLayer::Generate(const GrassLayerParams& params)
{
    // The layer works on its own copy, which holds the texture and lock state from here on.
    m_params = params;
    if (!PrepareSurface())
        return false;
    const bool placed = PlaceInstances();
    // Buffers are made only when copies were placed; FinishGeneration runs either way to free the
    // height map and CPU arrays.
    if (placed)
        CreateBuffers();
    FinishGeneration();
    m_generated = placed;
    return placed;
}

bool GrassLayer::Regenerate(const GrassLayerParams& params)
{
    // CutSubAreas appends to m_subAreas, so the old grid must be deleted first or the new one
    // would be added beside it.
    ReleaseBuffers();
    Reset();
    DeleteSubAreas();
    LogPrintf(g_Log, "Recreating grass.\n");
    return Generate(params);
}

void GrassLayer::Reset()
{
    // The device is fetched again from the state manager instead of reusing the one taken in the
    // constructor.
    m_stateManager = CDeviceStateManager::GetInstance();
    m_device = m_stateManager->GetDevice();
    m_position = D3DXVECTOR3(0, 0, 0);
    m_distance = 0;
    m_vertexFormat = 0;
    m_trianglesPerInstance = 0;
    m_vertexSize = 0;
    m_verticesPerInstance = 0;
    m_instanceVertexBytes = m_vertexBytes = 0;
    m_indexFormat = D3DFMT_UNKNOWN;
    m_sampleIndexSize = m_indexSize = 0;
    m_indicesPerInstance = 0;
    m_instanceIndexBytes = m_indexBytes = 0;
    m_sampleMaterial = m_surfaceMaterial = nullptr;
    m_generated = false;
    m_drawRequested = false;
    m_recheck = true;
}

void GrassLayer::ReleaseBuffers()
{
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
}

void GrassLayer::ClearSubAreaInstances()
{
    for (const auto& subArea : m_subAreas)
        subArea->ClearInstances();
}

void GrassLayer::RemoveEmptySubAreas()
{
    std::erase_if(m_subAreas, [](const auto& subArea) { return subArea->instanceCount == 0; });
    // Recomputing shrinks the whole-layer box to the sub-areas that remain.
    ComputeBounds();
}

bool GrassLayer::TestPosition(float x, float y, float* value) const
{
    const WalkableSurface& surface = *m_walkableSurface;
    // u runs across the net's X size; v is flipped so rising Y moves toward the top row of the
    // map.
    const float u = Fold((x - surface.GetOriginX()) / surface.GetNet().GetSizeX());
    const float v = Fold(1 - (y - surface.GetOriginY()) / surface.GetNet().GetSizeY());
    *value = m_params.SampleHeightMap(u, v);
    // Black is rejected even when minHeight is 0; otherwise the value must reach minHeight / 255,
    // e.g. 128 needs about 0.502.
    return *value != 0 && static_cast<float>(m_params.minHeight) / 255.0f <= *value;
}

void GrassLayer::SortTriangles(const D3DXVECTOR3& eye, bool backToFront)
{
    // Only 16-bit indices are sorted; a layer that switched to 32-bit indices is drawn in written
    // order.
    if (!m_indexBuffer || !m_vertexBuffer || m_indexSize != 2)
        return;
    auto* indices = static_cast<uint16_t*>(m_indexBuffer->GetData(true));
    const auto* vertices = static_cast<const uint8_t*>(m_vertexBuffer->GetData(false));
    if (!indices || !vertices)
        return;
    const D3DXMATRIX& world = m_params.surface->GetWorldMatrix();
    uint32_t first = 0;
    // Triangles lie sub-area after sub-area in m_subAreas order, so each range is sorted on its
    // own and the order of sub-areas is unchanged.
    for (const auto& subArea : m_subAreas) {
        const auto count = static_cast<uint32_t>(subArea->instanceCount * m_trianglesPerInstance);
        SortTrianglesByDistance(eye, world, backToFront, vertices, static_cast<uint32_t>(m_vertexCount),
                                static_cast<uint32_t>(m_vertexSize), indices + size_t(first) * 3, count);
        first += count;
    }
}

void GrassLayer::DrawDebugBox() const
{
    DrawBoxEdges(m_boxCorners);
}

void GrassLayer::DrawDebugInfo() const
{
    if (m_walkableSurface && m_walkableSurface->IsInitialised())
        m_walkableSurface->GetNet().DrawDebugInfo(CDebugInfo::GetInstance());
    DrawDebugBox();
    for (const auto& subArea : m_subAreas)
        subArea->DrawDebugBox();
}

bool GrassLayer::PrepareSurface()
{
    if (!m_params.Validate()) {
        LogPrintf(g_Log, "Error while generating grass. Bad parameters passed.\n");
        return false;
    }
    // A surface given in the record comes first; otherwise the controller builds one from the cell
    // counts.
    m_walkableSurface = m_params.givenSurface;
    if (!m_walkableSurface) {
        m_walkableSurface = m_controller->GetSurface(m_params.surface, m_params.widthCells, m_params.heightCells);
        if (!m_walkableSurface) {
            LogPrintf(g_Log, "Error while generating grass. Unable to generate surface.\n");
            return false;
        }
    }
    if (!CheckSample())
        return false;
    GeomObject* surface = m_params.surface;
    if (surface->GetMeshCount() == 0) {
        LogPrintf(g_Log, "Error while generating grass. Grass surface(\"%s\") has no meshes.\n",
                  surface->GetName().c_str());
        return false;
    }
    m_sampleMaterial = m_params.sample->GetMesh(0)->GetMaterial();
    // A missing diffuse-alpha map is only warned about; generation carries on.
    if (!m_sampleMaterial || !HasTexture(m_sampleMaterial->GetDiffuseAlphaMap()))
        LogPrintf(g_Log, "Warning. Diffuse and alpha textures must be in one map in grass instance material.\n");
    m_surfaceMaterial = surface->GetMesh(0)->GetMaterial();
    const bool lightMap = m_surfaceMaterial && HasTexture(m_surfaceMaterial->GetLightMap());
    if (!lightMap)
        LogPrintf(g_Log, "Warning. Grass surface must have a lightmap.\n");
    TakeSampleLayout();
    if (!lightMap)
        LogPrintf(g_Log, "Warning. No lightmap on grass surface. \"%s\"\n", surface->GetName().c_str());
    if (surface->GetMeshCount() > 1)
        LogPrintf(g_Log, "Warning. Grass surface must contain one mesh. \"%s\"\n", surface->GetName().c_str());
    return true;
}

// One mesh with vertices and triangles: every copy is that mesh, and the budget divides by its counts.
bool GrassLayer::CheckSample()
{
    GeomObject* sample = m_params.sample;
    // Several meshes are rejected because only mesh 0 would be copied.
    if (sample->GetMeshCount() != 1) {
        LogPrintf(g_Log,
                  "Error while generating grass. Grass sample(\"%s\") has wrong number of meshes. One mesh "
                  "required.\n",
                  sample->GetName().c_str());
        return false;
    }
    const Mesh* mesh = sample->GetMesh(0);
    if (mesh->GetVertexCount() == 0 || mesh->GetTriangleCount() == 0) {
        LogPrintf(g_Log, "Error while generating grass. Grass sample(\"%s\") has no vertices or no triangles.\n",
                  sample->GetName().c_str());
        return false;
    }
    return true;
}

void GrassLayer::TakeSampleLayout()
{
    const Mesh* mesh = m_params.sample->GetMesh(0);
    m_verticesPerInstance = mesh->GetVertexCount();
    // The grass format is fixed whatever the sample's own layout; CopyVertices is asked for this
    // format.
    m_vertexFormat = kGrassVertexFormat;
    m_vertexSize = static_cast<int32_t>(D3DXGetFVFVertexSize(m_vertexFormat));
    m_sampleIndexSize = kSampleIndexSize;
    // Indices start 16-bit; InstanceBudget may switch the layer to 32-bit when the device allows
    // more vertices.
    m_indicesPerInstance = static_cast<int32_t>(3 * mesh->GetTriangleCount());
    m_trianglesPerInstance = m_indicesPerInstance / 3;
    m_indexFormat = D3DFMT_INDEX16;
    m_indexSize = 2;
}

void GrassLayer::SetWaveDistortX(const D3DXVECTOR4& value)
{
    m_waveDistortX = value;
    // The bend reach depends on these weights, so the boxes are widened again at once.
    ComputeBounds();
}

void GrassLayer::SetWaveDistortY(const D3DXVECTOR4& value)
{
    m_waveDistortY = value;
    ComputeBounds();
}

void GrassLayer::SetWaveDistortZ(const D3DXVECTOR4& value)
{
    m_waveDistortZ = value;
    ComputeBounds();
}

// The shader bends a vertex by the weighted waves times (1 - v)^2 of its sample coordinate v and times its
// copy's scale: nothing at the root, most at the tip.
D3DXVECTOR3 GrassLayer::BendReach() const
{
    // Example: largest sine 1.0, X weights summing to 0.5 and bend share 1 give an X reach of 0.5.
    return D3DXVECTOR3(LargestBend(m_waveDistortX), LargestBend(m_waveDistortY), LargestBend(m_waveDistortZ)) *
           m_largestBendShare;
}

float GrassLayer::LargestBendShare() const
{
    float largest = 0;
    // Reads each vertex's v, the second texture coordinate after the position; v 0 gives share 1,
    // v 1 gives 0. The result is cached, so SetWaveDistort still works after FinishGeneration
    // clears the sample vertices.
    for (int32_t v = 0; v < m_verticesPerInstance; ++v) {
        float coordinates[3];
        std::memcpy(coordinates, m_sampleVertices.data() + size_t(v) * m_vertexSize + sizeof(D3DXVECTOR3),
                    sizeof(coordinates));
        largest = std::max(largest, (1 - coordinates[1]) * (1 - coordinates[1]));
    }
    return largest;
}

void GrassLayer::ComputeBounds()
{
    // With no sub-areas the whole-layer box keeps its last corners.
    if (m_subAreas.empty())
        return;
    const D3DXVECTOR3 reach = BendReach();
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const auto& subArea : m_subAreas) {
        subArea->ComputeBounds(reach);
        // Corners 0 and 6 are the box's lowest and highest.
        D3DXVec3Minimize(&low, &low, &subArea->corners[0]);
        D3DXVec3Maximize(&high, &high, &subArea->corners[6]);
    }
    m_boxCorners = MakeGrassBox(low.x, low.y, high.x, high.y, low.z, high.z);
}

bool GrassLayer::PlaceInstances()
{
    m_instanceVertexBytes = m_vertexSize * m_verticesPerInstance;
    m_sampleVertices.assign(static_cast<size_t>(m_instanceVertexBytes), 0);
    m_params.sample->GetMesh(0)->CopyVertices(m_sampleVertices.data(), static_cast<UINT>(m_sampleVertices.size()),
                                              m_vertexFormat);
    m_largestBendShare = LargestBendShare();
    m_instanceIndexBytes = m_sampleIndexSize * m_indicesPerInstance;
    const std::vector<uint16_t>& indices = *m_params.sample->GetMesh(0)->GetIndexData();
    // Copies no more than the mesh's index data holds; any shortfall stays zero.
    const size_t indexBytes = std::min(static_cast<size_t>(m_instanceIndexBytes), indices.size() * sizeof(uint16_t));
    m_sampleIndices.assign(static_cast<size_t>(m_instanceIndexBytes), 0);
    std::memcpy(m_sampleIndices.data(), indices.data(), indexBytes);
    m_vertexData.clear();
    m_indexData.clear();

    // The budget runs first because it may switch the index size that WriteInstances sizes the
    // index array with.
    const int32_t wanted = InstanceBudget();
    CutSubAreas();
    ScatterInstances(wanted);
    int32_t placed = 0;
    for (const auto& subArea : m_subAreas)
        placed += subArea->instanceCount;
    return WriteInstances(placed);
}

// The copies wanted, cut to what the device can index and draw in one call.
int32_t GrassLayer::InstanceBudget()
{
    const float cells =
        static_cast<float>(m_params.widthCells) * m_params.grassPerCell * static_cast<float>(m_params.heightCells);
    // The cell product is capped in float before the cast. Example: 100 by 100 cells at 2 per cell
    // want 20000 copies.
    int64_t wanted = static_cast<int64_t>(std::min(cells, static_cast<float>(INT32_MAX / 2)));
    const auto perInstance = static_cast<uint32_t>(m_verticesPerInstance);
    if (m_indexSize == 2) {
        // All copies' vertices must stay indexable in 16 bits. Example: 40 vertices per copy give
        // 65535 / 40 = 1638 copies; CheckSample ensures the divisor is not zero.
        const uint32_t limit = std::min<uint32_t>(m_caps->MaxVertexIndex, 0xFFFF) / perInstance;
        if (wanted > limit) {
            // A device limited to 16-bit indexing caps the copies; a larger one switches to 32-bit
            // indices and keeps the wanted count for the next cap.
            if (m_caps->MaxVertexIndex <= 0xFFFF) {
                wanted = limit;
            } else {
                m_indexSize = 4;
                m_indexFormat = D3DFMT_INDEX32;
            }
        }
    }
    if (m_indexSize == 4)
        wanted = std::min<int64_t>(wanted, m_caps->MaxVertexIndex / perInstance);
    if (int64_t{m_caps->MaxPrimitiveCount} < int64_t{m_trianglesPerInstance} * wanted)
        wanted = int64_t{m_caps->MaxPrimitiveCount} / m_trianglesPerInstance;
    return static_cast<int32_t>(wanted);
}

// The sub-area grid, column by column along X, at most kMaxSubAreasPerSide along each side.
void GrassLayer::CutSubAreas()
{
    const WalkableSurface& surface = *m_walkableSurface;
    const float ox = surface.GetOriginX(), oy = surface.GetOriginY();
    // Columns and rows come from the record, capped per side.
    const int32_t columns = std::min(m_params.widthSubAreas, kMaxSubAreasPerSide);
    const int32_t rows = std::min(m_params.heightSubAreas, kMaxSubAreasPerSide);
    // Example: a surface from X 0 to 100 in 4 columns gives width 25, so column 1 spans 25 to 50.
    const float w = (surface.GetMaxX() - ox) / static_cast<float>(columns);
    const float d = (surface.GetMaxY() - oy) / static_cast<float>(rows);
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j)
            m_subAreas.push_back(
                std::make_unique<GrassSubArea>(static_cast<float>(i) * w + ox, static_cast<float>(j) * d + oy,
                                               static_cast<float>(i + 1) * w + ox, static_cast<float>(j + 1) * d + oy));
}

void GrassLayer::ScatterInstances(int32_t wanted)
{
    // Locking checks the record and leaves a locked map as it is.
    m_params.LockHeightMap();
    const WalkableSurface& surface = *m_walkableSurface;
    const float ox = surface.GetOriginX(), oy = surface.GetOriginY();
    const float ex = surface.GetMaxX() - ox, ey = surface.GetMaxY() - oy;
    // Counted in 64 bits so wanted times ten cannot overflow.
    const int64_t attempts = int64_t{wanted} * kPlacementAttemptsPerInstance;
    int32_t placed = 0;
    for (int64_t attempt = 0; placed < wanted && attempt < attempts; ++attempt) {
        const float x = RandUnit() * ex + ox;
        const float y = RandUnit() * ey + oy;
        D3DXVECTOR3 point(x, y, 0);
        // Points off the walkable surface are skipped; a hit fills point with the surface
        // position, including its height.
        if (!surface.GetSurfacePoint(x, y, &point))
            continue;
        float value = 0;
        if (!TestPosition(x, y, &value))
            continue;
        // A point matching no sub-area is dropped and does not count as placed.
        GrassSubArea* subArea = FindSubArea(x, y);
        if (!subArea)
            continue;
        const float r = RandUnit();
        // Scale is value * (1 - r * maxScaleDelta) * totalScale. Example: value 0.8, maxScaleDelta
        // 0.5, r 0.5 and totalScale 2 give 0.8 * 0.75 * 2 = 1.2.
        subArea->AddInstance((value - r * m_params.maxScaleDelta * value) * m_params.totalScale, point);
        ++placed;
    }
}

GrassSubArea* GrassLayer::FindSubArea(float x, float y) const
{
    for (const auto& subArea : m_subAreas)
        if (subArea->Contains(x, y))
            return subArea.get();
    return nullptr;
}

bool GrassLayer::WriteInstances(int32_t placed)
{
    // Sized for every placed copy with the index size chosen by InstanceBudget.
    m_vertexData.assign(size_t(m_verticesPerInstance) * m_vertexSize * placed, 0);
    m_indexData.assign(size_t(m_indicesPerInstance) * m_indexSize * placed, 0);
    // Sampling is done once scattering ends, so the map is unlocked before writing.
    m_params.UnlockHeightMap();
    // Sub-areas without instances write nothing, so the numbering is that of the sub-areas that stay.
    int32_t n = 0;
    // Copies are written sub-area by sub-area, which keeps each sub-area's triangles in one range
    // for SortTriangles.
    for (const auto& subArea : m_subAreas)
        for (const GrassInstance& instance : subArea->instances)
            WriteInstance(*subArea, instance, n++);
    // Must follow the writes: bounds are built from the drawn vertices WriteInstance records.
    RemoveEmptySubAreas();
    if (n == 0) {
        LogPrintf(g_Log, "Error while generating grass. No grass were added to surface \"%s\". \n",
                  m_params.surface->GetName().c_str());
        return false;
    }
    m_triangleCount = n * m_trianglesPerInstance;
    m_vertexCount = n * m_verticesPerInstance;
    m_vertexBytes = m_vertexSize * m_verticesPerInstance * n;
    m_indexBytes = n * m_indicesPerInstance * m_indexSize;
    return true;
}

void GrassLayer::WriteInstance(GrassSubArea& subArea, const GrassInstance& instance, int32_t n)
{
    const float scale = instance.scale;
    const D3DXVECTOR3 point(instance.x, instance.y, instance.z);
    // Vertices are stored relative to the surface's world position; the drawn range adds it back
    // to get world positions.
    const D3DXVECTOR3 origin = m_params.surface->GetWorldPosition();
    const D3DXVECTOR3 offset = point - origin;
    // A random turn between -pi and pi.
    const float angle = RandUnit() * 6.2831855f - 3.1415927f;
    D3DXMATRIX rotation, scaling, transform;
    // The angle goes in as roll, which in D3DX turns about the Z axis.
    D3DXMatrixRotationYawPitchRoll(&rotation, 0, 0, angle);
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    // Scaling multiplied first, then rotation: each sample vertex is scaled before it is turned.
    D3DXMatrixMultiply(&transform, &scaling, &rotation);

    const size_t vertexStart = size_t(n) * m_verticesPerInstance * m_vertexSize;
    if (m_vertexData.size() < vertexStart + m_sampleVertices.size())
        m_vertexData.resize(vertexStart + m_sampleVertices.size());
    uint8_t* vertices = m_vertexData.data() + vertexStart;
    std::memcpy(vertices, m_sampleVertices.data(), m_sampleVertices.size());
    for (int32_t v = 0; v < m_verticesPerInstance; ++v) {
        auto* position = reinterpret_cast<D3DXVECTOR3*>(vertices + size_t(v) * m_vertexSize);
        auto* texture = reinterpret_cast<float*>(vertices + size_t(v) * m_vertexSize + sizeof(D3DXVECTOR3));
        // The third texture coordinate carries the copy's scale for the shader's bend.
        texture[2] = scale;
        D3DXVECTOR3 moved;
        D3DXVec3TransformCoord(&moved, position, &transform);
        *position = moved + offset;
        subArea.AddDrawnVertex(*position + origin);
    }

    const size_t regionBytes = size_t(m_indexSize) * m_indicesPerInstance;
    const size_t indexStart = size_t(n) * regionBytes;
    if (m_indexData.size() < indexStart + regionBytes)
        m_indexData.resize(indexStart + regionBytes);
    const auto* sample = reinterpret_cast<const uint16_t*>(m_sampleIndices.data());
    // Each copy's indices are shifted by the vertices before it. Example: copy 3 with 40 vertices
    // turns sample index 5 into 125.
    const uint32_t base = static_cast<uint32_t>(n) * static_cast<uint32_t>(m_verticesPerInstance);
    for (int32_t i = 0; i < m_indicesPerInstance; ++i) {
        uint8_t* at = m_indexData.data() + indexStart + size_t(i) * m_indexSize;
        if (m_indexSize == m_sampleIndexSize) {
            // Kept 16-bit; InstanceBudget limited the copies so the sum fits.
            const auto index = static_cast<uint16_t>(sample[i] + base);
            std::memcpy(at, &index, sizeof(index));
        } else {
            // Widened to 32 bits when the layer switched index size.
            const uint32_t index = sample[i] + base;
            std::memcpy(at, &index, sizeof(index));
        }
    }
}

void GrassLayer::CreateBuffers()
{
    // Buffer sizes come from the byte counts WriteInstances set.
    m_vertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_vertexBytes), m_vertexFormat, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    // A null pointer from GetData skips the copy and leaves the buffer unfilled.
    if (void* data = m_vertexBuffer->GetData(true))
        std::memcpy(data, m_vertexData.data(), static_cast<size_t>(m_vertexBytes));
    m_indexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_indexBytes), m_indexFormat, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    if (void* data = m_indexBuffer->GetData(true))
        std::memcpy(data, m_indexData.data(), static_cast<size_t>(m_indexBytes));
}

// The CPU copies are in the buffers now; only the per-sub-area counts are needed to draw.
void GrassLayer::FinishGeneration()
{
    m_sampleIndices.clear();
    m_sampleVertices.clear();
    m_indexData.clear();
    m_vertexData.clear();
    // Instances are dropped from every sub-area, leaving their counts for drawing and sorting.
    ClearSubAreaInstances();
    // The height map is no longer needed once copies are placed and written.
    m_params.UnlockHeightMap();
    m_params.ReleaseHeightMap();
}
