/*
 * Turns scene-pack records into the data the scene builds from them. ReadPackMesh copies whole
 * vertices and, for a blended format, moves each vertex's blend bytes into their own array through
 * SplitBlendData. It then calls ReadIndices, which keeps only triangles whose corners lie below
 * the vertex count. LightFromRecord fills Direct3D light values by light type. ReadProjection
 * works a Direct3D projection matrix back into camera values and refuses matrices it cannot
 * invert.
 */
#include "Scene/ScenePackObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Scene/PackValues.h"
#include "Utils/Log.h"

namespace {

// Formats whose position carries blend data (and the transformed position, which takes the same path).
constexpr DWORD kBlendFormatBits = 0x004 | 0x008 | D3DFVF_LASTBETA_UBYTE4;
constexpr UINT kPositionSize = 12;
constexpr int kMaxVertices = 65535;

void SplitBlendData(PackMeshData& mesh)
{
    // The caller admits only vertices of at least 28 bytes, so this subtraction cannot wrap. For
    // example, a 44-byte vertex leaves 16 rest bytes and shrinks to 28 bytes.
    const UINT restSize = mesh.vertexSize - kPositionSize - kBlendDataSize;
    std::vector<uint8_t> vertices(size_t(mesh.vertexCount) * (kPositionSize + restSize));
    mesh.blendData.resize(size_t(mesh.vertexCount) * kBlendDataSize);
    for (UINT i = 0; i < mesh.vertexCount; ++i) {
        const uint8_t* source = mesh.vertices.data() + size_t(i) * mesh.vertexSize;
        uint8_t* target = vertices.data() + size_t(i) * (kPositionSize + restSize);
        std::memcpy(target, source, kPositionSize);
        std::memcpy(mesh.blendData.data() + size_t(i) * kBlendDataSize, source + kPositionSize, kBlendDataSize);
        std::memcpy(target + kPositionSize, source + kPositionSize + kBlendDataSize, restSize);
    }
    mesh.vertices = std::move(vertices);
    mesh.vertexSize = kPositionSize + restSize;
    // Clearing the position mask and both last-beta bits, then setting D3DFVF_XYZ, makes the
    // format describe a 12-byte position plus the rest, which matches the new vertexSize.
    mesh.vertexFormat =
        (mesh.vertexFormat & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) | D3DFVF_XYZ;
    mesh.skinned = true;
}

void ReadIndices(const ScenePack::Mesh& record, PackMeshData& mesh)
{
    const std::string& bytes = record.indices();
    // Reads as many 16-bit indices as both the bytes and numindices allow, with a negative count
    // read as 0. With numindices 7, two triangles are read and the seventh index is dropped.
    const size_t available = std::min<size_t>(bytes.size() / 2, size_t(std::max(record.numindices(), 0)));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t triangle = 0; triangle + 3 <= available; triangle += 3) {
        uint16_t corners[3];
        for (size_t k = 0; k < 3; ++k)
            corners[k] = uint16_t(data[2 * (triangle + k)] | data[2 * (triangle + k) + 1] << 8);
        // A triangle with any corner past the copied vertices is skipped whole, so an unusable
        // mesh (vertexCount 0) keeps no triangles, and triangleCount counts only the kept ones.
        if (std::max({corners[0], corners[1], corners[2]}) >= mesh.vertexCount)
            continue;
        mesh.indices.insert(mesh.indices.end(), corners, corners + 3);
    }
    mesh.triangleCount = UINT(mesh.indices.size() / 3);
}

}  // namespace

void LogVerticesPastIndexRange(const ScenePack::Mesh& record, const std::string& objectName)
{
    if (record.numvertices() > kMaxVertices)
        LogPrintf(g_Log, "ERROR: Object %s contain more than 65535 vertices\n", objectName.c_str());
}

PackMeshData ReadPackMesh(const ScenePack::Mesh& record, const std::string& objectName)
{
    PackMeshData mesh;
    mesh.vertexFormat = static_cast<DWORD>(record.vertexformat());
    mesh.vertexSize = D3DXGetFVFVertexSize(mesh.vertexFormat);
    LogVerticesPastIndexRange(record, objectName);

    const bool blended = (mesh.vertexFormat & kBlendFormatBits) != 0;
    // A format without a size, or a skinned one too small for its blend data, gives no vertices.
    const bool usable = mesh.vertexSize > 0 && (!blended || mesh.vertexSize >= kPositionSize + kBlendDataSize);
    if (usable) {
        // For example, 100 bytes at a 32-byte vertex hold 3 whole vertices: numvertices 5 gives a
        // count of 3, and -1 gives 0.
        const size_t whole = record.vertices().size() / mesh.vertexSize;
        mesh.vertexCount = UINT(std::min<size_t>(whole, size_t(std::max(record.numvertices(), 0))));
        const auto* bytes = reinterpret_cast<const uint8_t*>(record.vertices().data());
        mesh.vertices.assign(bytes, bytes + size_t(mesh.vertexCount) * mesh.vertexSize);
    }
    if (usable && blended) {
        SplitBlendData(mesh);
        for (const ScenePack::Bone& bone : record.bone())
            mesh.bones.emplace_back(bone.name(), static_cast<uint8_t>(bone.index()));
    }
    ReadIndices(record, mesh);
    return mesh;
}

D3DLIGHT9 LightFromRecord(const ScenePack::Light& record)
{
    D3DLIGHT9 light{};
    light.Diffuse = ColorFromRecord(record.diffuse());
    light.Specular = ColorFromRecord(record.specular());
    light.Ambient = ColorFromRecord(record.ambient());
    if (record.type() == ScenePack::Light::DIRECTIONAL) {
        light.Type = D3DLIGHT_DIRECTIONAL;
        return light;
    }
    light.Type = record.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
    light.Range = record.range();
    light.Attenuation0 = record.attenconst();
    light.Attenuation1 = record.attenlinear();
    light.Attenuation2 = record.attenquad();
    if (light.Type == D3DLIGHT_SPOT) {
        light.Falloff = record.falloff();
        light.Theta = record.theta();
        light.Phi = record.phi();
    }
    return light;
}

bool ReadProjection(const D3DXMATRIX& projection, ProjectionValues* out)
{
    ProjectionValues values;
    // A Direct3D perspective matrix has _44 of 0 and an orthographic one has 1.
    values.orthographic = projection._44 > 0;
    if (projection._11 == 0 || projection._22 == 0 || projection._33 == 0 ||
        (!values.orthographic && projection._33 == 1))
        return false;
    // For both kinds, _22/_11 is width over height. fov inverts _22 = cot(fov/2), so a _22 of 1
    // gives pi/2.
    values.aspect = projection._22 / projection._11;
    values.fov = 2.0f * std::atan(1.0f / projection._22);
    if (values.orthographic) {
        // In an orthographic matrix, _33 = 1/(far-near) and _43 = -near*_33. Near 1 and far 11
        // give 0.1 and -0.1, which lead back to 1 and 11.
        values.nearPlane = -projection._43 / projection._33;
        values.farPlane = 1.0f / projection._33 + values.nearPlane;
        values.orthoWidth = 2.0f / projection._11;
        values.orthoHeight = 2.0f / projection._22;
    } else {
        // In a perspective matrix, _33 = far/(far-near) and _43 = -near*_33, hence the refusal of
        // a _33 of 1. Near 1 and far 101 give 1.01 and -1.01, so far = -1.01/-0.01 = 101 and near
        // = (1-1/1.01)*101 = 1.
        values.farPlane = projection._43 / (1.0f - projection._33);
        values.nearPlane = (1.0f - 1.0f / projection._33) * values.farPlane;
    }
    for (float value : {values.aspect, values.fov, values.nearPlane, values.farPlane})
        if (!std::isfinite(value))
            return false;
    *out = values;
    return true;
}
