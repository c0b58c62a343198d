// How a mesh draws itself, the choice between plain and smoothed normals, its view and occluder tests and
// its debugging aids.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Culling/Occluders.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/SceneView.h"
#include "Utils/Log.h"

namespace {

// Each tangent-stream record is 32 bytes; QueueNormalLines reads one vector at byte 0 and one at
// byte 16.
constexpr uint32_t kTangentRecordSize = 32;
// The normal is read at byte 12, right after a three-float position.
constexpr uint32_t kNormalOffset = 12;
// Positions are scaled by this and truncated, so points within one ten-thousandth snap to the same
// key: 0.00012 and 0.00019 both give 1.
constexpr float kQuantisation = 10000.0f;

// Triangles drawn by every mesh, added by Render and DrawDebugNormals, until
// ResetDrawnTriangleCount.
uint32_t s_drawnTriangles = 0;
float s_debugNormalLength = 0.01f;
// The box corners of the occlusion test, shared by every mesh.
D3DXVECTOR3 s_occlusionCorners[8];

Mesh::DeviceStateDumper& StateDumper()
{
    static Mesh::DeviceStateDumper dumper;
    return dumper;
}

using QuantisedPosition = std::array<int32_t, 3>;

// Truncated toward zero; values beyond the integer range are held at its ends.
int32_t Quantise(float value)
{
    // Scaling in double lets the range be checked before conversion; a NaN fails both tests and
    // gives INT32_MIN. 1.23456 becomes 12345.
    const double scaled = double(value) * double(kQuantisation);
    if (!(scaled > -2147483648.0))
        return INT32_MIN;
    if (!(scaled < 2147483647.0))
        return INT32_MAX;
    return static_cast<int32_t>(scaled);
}

// memcpy reads the three floats from unaligned vertex bytes.
D3DXVECTOR3 ReadVector(const uint8_t* bytes)
{
    D3DXVECTOR3 vector;
    std::memcpy(&vector, bytes, sizeof(vector));
    return vector;
}

QuantisedPosition QuantisedAt(const uint8_t* vertex)
{
    const D3DXVECTOR3 p = ReadVector(vertex);
    return {Quantise(p.x), Quantise(p.y), Quantise(p.z)};
}

}  // namespace

void Mesh::SetDeviceStateDumper(DeviceStateDumper dumper)
{
    StateDumper() = std::move(dumper);
}

uint32_t Mesh::GetDrawnTriangleCount()
{
    return s_drawnTriangles;
}

void Mesh::ResetDrawnTriangleCount()
{
    s_drawnTriangles = 0;
}

void Mesh::AddDrawnTriangles(uint32_t count)
{
    s_drawnTriangles += count;
}

void Mesh::SetDebugNormalLength(float length)
{
    s_debugNormalLength = length;
}

float Mesh::GetDebugNormalLength()
{
    return s_debugNormalLength;
}

// Without a usable material the mesh still draws once.
int Mesh::PassCount()
{
    if (!m_material || !m_useMaterial)
        return 1;
    return m_material->GetPassCount();
}

void Mesh::UpdateTechnique()
{
    if (!m_material || !m_useMaterial)
        return;
    Technique* technique = m_material->GetTechnique();
    // Comparing the pointer keeps the name comparison to technique changes.
    if (technique && technique != m_currentTechnique) {
        m_currentTechnique = technique;
        m_techniqueIsOmniPass = technique->GetName() == "OmniPass";
    }
}

void Mesh::Render(IDirect3DDevice9* device, const SceneView& view)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // A mesh refused at load has nothing to draw.
    if (!m_vertexBuffer || !m_indexBuffer || m_triangleCount == 0)
        return;
    const int passes = PassCount();
    if (passes <= 0)
        return;
    UpdateTechnique();
    // Smoothed normals reach the buffer only for an OmniPass technique on a mesh that asks for
    // them.
    UploadVertexData(m_smoothNormals && m_techniqueIsOmniPass);

    for (int pass = 0; pass < passes; ++pass) {
        // Each pass sets its states inside a push and pop, so one pass's culling or material
        // states do not carry into the next.
        states->PushStates();
        // Streams fill from 1 upward: tangents take stream 1 when present, and the returned index
        // is where the skin stream goes.
        const UINT nextStream = SetTangentStream(device);
        // A pass whose technique takes no bones gets no skin stream either.
        const bool skinned = m_skinningEnabled && m_skinBuffer && SetBoneMatrices(device, nextStream) != nextStream;
        // Clearing the slot keeps a skin stream left bound by an earlier draw from being read.
        if (!skinned)
            device->SetStreamSource(nextStream, nullptr, 0, 0);
        if (m_setFvf) {
            device->SetFVF(m_fvf);
            device->SetVertexShader(nullptr);
        }
        if (m_material && m_useMaterial)
            m_material->BeginPass(device, pass, view);
        // A cull mode of zero leaves the material's culling in place.
        if (m_cullMode != 0)
            states->SetRenderState(D3DRS_CULLMODE, m_cullMode);
        if (m_debugDump)
            DumpPass(pass);

        // Each buffer is updated before its device buffer is bound; the vertex offset goes to
        // SetStreamSource, so the draw's base vertex stays 0.
        m_indexBuffer->Update();
        device->SetIndices(m_indexBuffer->GetBuffer());
        m_vertexBuffer->Update();
        device->SetStreamSource(0, m_vertexBuffer->GetBuffer(), m_vertexBuffer->GetOffset(), m_stride);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, m_indexBuffer->GetStartIndex(),
                                     m_triangleCount);
        AddDrawnTriangles(m_triangleCount);
        states->PopStates();
    }
}

UINT Mesh::SetTangentStream(IDirect3DDevice9* device)
{
    // Tangents are built on first need, and stream 1 is cleared when there are none so a previous
    // mesh's tangents are not drawn with this one.
    if (m_material && m_material->GetTechnique() && m_material->NeedsTangents()) {
        if (!GetCurrentTangentBuffer())
            PrepareTangents();
        const VertexBufferRef& tangents = GetCurrentTangentBuffer();
        if (tangents) {
            tangents->Update();
            device->SetStreamSource(1, tangents->GetBuffer(), tangents->GetOffset(), kTangentRecordSize);
            return 2;
        }
    }
    device->SetStreamSource(1, nullptr, 0, 0);
    return 1;
}

void Mesh::DumpPass(int pass)
{
    LogPrintf(g_Log, "Out render information %u mesh of %s object\n", m_meshIndex, OwnerName().c_str());
    char folder[512];
    // Names the dump folder by object, mesh and pass, such as Rock_Mesh03_Pass01; snprintf
    // truncates past 511 characters.
    std::snprintf(folder, sizeof(folder), "%s_Mesh%02u_Pass%02u", OwnerName().c_str(), m_meshIndex, unsigned(pass));
    if (StateDumper())
        StateDumper()(folder);
    WriteMeshInfo(folder);
}

void Mesh::UploadVertexData(bool smoothed)
{
    // m_normalsInBuffer records which normals the buffer holds, so the copy runs only when the
    // choice changes.
    if (smoothed == m_normalsInBuffer || !m_vertexBuffer)
        return;
    // The normals asked for are the normals uploaded: an object with smoothed normals draws its other
    // techniques with the plain ones.
    if (smoothed && !m_smoothedBuilt)
        BuildSmoothedNormals();
    const std::vector<uint8_t>& source = smoothed ? m_smoothedVertexData : *m_vertexData;
    // The copy is bounded by the mesh size, the source and the buffer, whichever is smallest.
    const size_t bytes = std::min<size_t>({size_t(m_vertexCount) * m_stride, source.size(), m_vertexBuffer->GetSize()});
    void* target = m_vertexBuffer->GetData(true);
    // Without a pointer the flag stays unchanged and the upload is tried again on the next draw.
    if (!target)
        return;
    std::memcpy(target, source.data(), bytes);
    m_normalsInBuffer = smoothed;
}

void Mesh::BuildSmoothedNormals()
{
    // The copy keeps every other attribute; only normals are rewritten, and vertices that no
    // triangle uses keep their own.
    m_smoothedVertexData = *m_vertexData;
    m_smoothedBuilt = true;
    // Without a normal in bytes 12-23 there is nothing to smooth.
    if (!(m_fvf & D3DFVF_NORMAL) || m_stride < kNormalOffset + sizeof(D3DXVECTOR3))
        return;
    const uint8_t* vertices = m_vertexData->data();
    const uint32_t count = std::min<uint32_t>(m_vertexCount, uint32_t(m_vertexData->size() / m_stride));

    // Vertices are grouped by quantised position so split copies of one point, such as texture
    // seams, end up with one normal.
    std::map<QuantisedPosition, std::vector<uint32_t>> vertexLists;
    for (uint32_t i = 0; i < count; ++i)
        vertexLists[QuantisedAt(vertices + size_t(i) * m_stride)].push_back(i);

    std::map<QuantisedPosition, std::vector<D3DXVECTOR3>> faceNormals;
    const std::vector<uint16_t>& indices = *m_indexData;
    // Triangles past the triangle count or with a corner beyond the read vertices are left out.
    for (size_t t = 0; t + 3 <= indices.size() && t / 3 < m_triangleCount; t += 3) {
        const uint16_t corners[3] = {indices[t], indices[t + 1], indices[t + 2]};
        if (corners[0] >= count || corners[1] >= count || corners[2] >= count)
            continue;
        const D3DXVECTOR3 p0 = ReadVector(vertices + size_t(corners[0]) * m_stride);
        const D3DXVECTOR3 p1 = ReadVector(vertices + size_t(corners[1]) * m_stride);
        const D3DXVECTOR3 p2 = ReadVector(vertices + size_t(corners[2]) * m_stride);
        const D3DXVECTOR3 e2 = p2 - p0;
        const D3DXVECTOR3 e1 = p1 - p0;
        D3DXVECTOR3 normal;
        // The cross of e2 by e1 sets which side the face normal points to; each triangle's unit
        // normal counts once whatever its area.
        D3DXVec3Cross(&normal, &e2, &e1);
        D3DXVec3Normalize(&normal, &normal);
        for (uint16_t corner : corners)
            faceNormals[QuantisedAt(vertices + size_t(corner) * m_stride)].push_back(normal);
    }

    for (const auto& [position, normals] : faceNormals) {
        D3DXVECTOR3 sum(0, 0, 0);
        for (const D3DXVECTOR3& normal : normals)
            sum += normal;
        D3DXVec3Normalize(&sum, &sum);
        // Every face-normal position came from a read vertex, so each list looked up here already
        // exists.
        for (uint32_t vertex : vertexLists[position])
            std::memcpy(m_smoothedVertexData.data() + size_t(vertex) * m_stride + kNormalOffset, &sum, sizeof(sum));
    }
}

// A box is rejected only when all eight transformed corners lie on the negative side of one plane,
// so planes point inward and a box outside near a corner of the volume can still pass.
bool Mesh::TestBox(const D3DXPLANE planes[6], const D3DXMATRIX& world) const
{
    D3DXVECTOR3 corners[8];
    for (size_t i = 0; i < 8 && i < m_boundsCorners.size(); ++i)
        D3DXVec3TransformCoord(&corners[i], &m_boundsCorners[i], &world);
    for (int plane = 0; plane < 6; ++plane) {
        bool inside = false;
        for (const D3DXVECTOR3& corner : corners)
            inside = inside || D3DXPlaneDotCoord(&planes[plane], &corner) > 0;
        if (!inside)
            return false;
    }
    return true;
}

bool Mesh::IsVisible(const D3DXPLANE planes[6], bool recompute)
{
    if (!recompute)
        return m_visible;
    // The cache is keyed on the planes and the device's world transform, compared byte for byte,
    // while the box is tested with the owner's world matrix.
    const D3DXMATRIX* world = CDeviceStateManager::GetInstance()->GetTransform(D3DTS_WORLD);
    if (std::memcmp(planes, m_cachedPlanes, sizeof(m_cachedPlanes)) == 0 &&
        std::memcmp(world, &m_cachedWorld, sizeof(m_cachedWorld)) == 0)
        return m_visible;
    std::memcpy(m_cachedPlanes, planes, sizeof(m_cachedPlanes));
    std::memcpy(&m_cachedWorld, world, sizeof(m_cachedWorld));
    m_visible = TestBox(planes, OwnerWorld());
    return m_visible;
}

// Always recomputes and updates m_visible, but leaves the cache keys as they were.
bool Mesh::IsVisible(const D3DXPLANE planes[6])
{
    m_visible = TestBox(planes, OwnerWorld());
    return m_visible;
}

// Tests without touching m_visible.
bool Mesh::IsBoxInPlanes(const D3DXPLANE planes[6]) const
{
    return TestBox(planes, OwnerWorld());
}

void Mesh::UpdateOcclusion(IDirect3DDevice9* device)
{
    // Cleared first so every early return means not occluded.
    m_occluded = false;
    if (!m_occluderManager || (m_owner && !m_owner->GetOcclusionQueries()))
        return;
    const std::vector<OccluderQuad>& occluders = m_occluderManager->GetActiveOccluders();
    if (occluders.empty())
        return;
    D3DXMATRIX world;
    device->GetTransform(D3DTS_WORLD, &world);
    // This overwrites the shared corners on each call, so they hold only the last mesh tested.
    for (size_t i = 0; i < 8 && i < m_boundsCorners.size(); ++i)
        D3DXVec3TransformCoord(&s_occlusionCorners[i], &m_boundsCorners[i], &world);
    // One occluder must hide the whole box; a box covered only by several occluders together stays
    // unoccluded.
    for (const OccluderQuad& occluder : occluders) {
        if (occluder.HidesBox(s_occlusionCorners)) {
            m_occluded = true;
            return;
        }
    }
}

bool Mesh::UpdateOcclusion()
{
    UpdateOcclusion(CDeviceStateManager::GetInstance()->GetDevice());
    return m_occluded;
}

void Mesh::WriteMeshInfo(const std::string& folder) const
{
    // Directory errors are ignored; if the file then cannot be opened, nothing is written.
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
    FILE* file = std::fopen((folder + "/MeshInfo.txt").c_str(), "wb");
    if (!file)
        return;
    if (m_material) {
        MaterialEffect& effect = m_material->GetEffectPart();
        if (effect.GetAmbientEffect()) {
            Technique* ambient = m_material->GetAmbientTechnique();
            if (ambient)
                std::fprintf(file, "Ambient effect: %s [%u]\n", ambient->GetName().c_str(),
                             unsigned(ambient->GetPassCount()));
        }
        Technique* technique = m_material->GetTechnique();
        std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", effect.GetEffect().GetName().c_str(),
                     technique ? technique->GetName().c_str() : "",
                     technique ? unsigned(technique->GetPassCount()) : 0u);
    }
    std::fclose(file);
}

void Mesh::DrawDebugNormals()
{
    if (!m_vertexBuffer || !m_indexBuffer)
        return;
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states->GetDevice();
    states->PushStates();
    m_indexBuffer->Update();
    device->SetIndices(m_indexBuffer->GetBuffer());
    m_vertexBuffer->Update();
    device->SetStreamSource(0, m_vertexBuffer->GetBuffer(), 0, m_stride);
    device->SetFVF(m_fvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    // Wireframe in white from the texture factor, with no shaders, shows the triangle edges.
    states->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    states->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    states->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);

    // Here the offset is turned into a base vertex instead of going to SetStreamSource: offset 640
    // with stride 32 gives 20.
    const INT baseVertex = INT(m_vertexBuffer->GetOffset() / m_stride);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, m_vertexCount, m_indexBuffer->GetStartIndex(),
                                 m_triangleCount);
    AddDrawnTriangles(m_triangleCount);
    QueueNormalLines();
    states->PopStates();
}

void Mesh::QueueNormalLines()
{
    const D3DXMATRIX& world = OwnerWorld();
    D3DXMATRIX normalMatrix;
    // Normals go through the inverse transpose of the world matrix so they stay perpendicular
    // under non-uniform scale.
    D3DXMatrixInverse(&normalMatrix, nullptr, &world);
    D3DXMatrixTranspose(&normalMatrix, &normalMatrix);
    // The lines show whichever normals were last uploaded, plain or smoothed.
    const auto* vertices = static_cast<const uint8_t*>(m_vertexBuffer->GetData(false));
    const VertexBufferRef& tangentStream = GetCurrentTangentBuffer();
    const auto* tangents = tangentStream ? static_cast<const uint8_t*>(tangentStream->GetData(false)) : nullptr;
    const uint32_t count = std::min<uint32_t>(m_vertexCount, m_vertexBuffer->GetSize() / m_stride);
    const uint32_t tangentCount = tangentStream ? tangentStream->GetSize() / kTangentRecordSize : 0;
    const bool hasNormal = (m_fvf & D3DFVF_NORMAL) && m_stride >= kNormalOffset + sizeof(D3DXVECTOR3);
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    const float length = s_debugNormalLength;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* vertex = vertices + size_t(i) * m_stride;
        D3DXVECTOR3 p;
        const D3DXVECTOR3 position = ReadVector(vertex);
        D3DXVec3TransformCoord(&p, &position, &world);
        if (hasNormal)
            overlay->AddLine(p, p + TransformNormal(ReadVector(vertex + kNormalOffset), normalMatrix) * length,
                             D3DXCOLOR(1, 0, 0, 1));
        // Tangent records past the tangent buffer get no lines; the green vector is read at byte 0
        // and the blue at byte 16 of the record.
        if (tangents && i < tangentCount) {
            const uint8_t* record = tangents + size_t(i) * kTangentRecordSize;
            overlay->AddLine(p, p + TransformNormal(ReadVector(record), normalMatrix) * length, D3DXCOLOR(0, 1, 0, 1));
            overlay->AddLine(p, p + TransformNormal(ReadVector(record + 16), normalMatrix) * length,
                             D3DXCOLOR(0, 0, 1, 1));
        }
    }
}
