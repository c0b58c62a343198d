/*
 * Turns parsed pack records into the model's objects, vertex and index data, and Direct3D lights.
 * Objects, lights and cameras pass through ToObjectDescription into the model's constructors, and
 * a geometry object's meshes pass through ToMeshDescription, which keeps views into the record's
 * bytes. ReadPackMesh copies instead: it clamps the vertex and index counts to what the record
 * actually holds and, for blended formats, moves each vertex's blend bytes into an array of their
 * own.
 */
#include "Scene/Pack/ScenePackObjects.h"

#include <algorithm>
#include <cstring>

#include "Scene/Pack/PackValues.h"
#include "Utils/Log.h"

namespace {

// Formats whose position carries blend data (and the transformed position, which takes the same path).
constexpr DWORD kBlendFormatBits = 0x004 | 0x008 | D3DFVF_LASTBETA_UBYTE4;
// The position is three 4-byte floats, as in D3DFVF_XYZ.
constexpr UINT kPositionSize = 12;

// Needs vertexSize of at least 28, which ReadPackMesh checks first. With vertexSize 44, the rest
// is 44 - 12 - 16 = 16 bytes, each new vertex is 28 bytes, and 16 bytes per vertex go to
// blendData.
void SplitBlendData(PackMeshData& mesh)
{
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
    // The position and last-beta bits are cleared and D3DFVF_XYZ is set, so the format describes
    // the shortened vertex without its blend part.
    mesh.vertexFormat =
        (mesh.vertexFormat & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) | D3DFVF_XYZ;
    mesh.skinned = true;
}

void ReadIndices(const ScenePack::Mesh& record, PackMeshData& mesh)
{
    const std::string& bytes = record.indices();
    // Takes the smaller of the whole 16-bit values in the bytes and the record's count, with a
    // negative count treated as 0. For example, 14 bytes with numindices 9 give 7 indices, which
    // is two triangles; the seventh index is dropped.
    const size_t available = std::min<size_t>(bytes.size() / 2, size_t(std::max(record.numindices(), 0)));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t triangle = 0; triangle + 3 <= available; triangle += 3) {
        uint16_t corners[3];
        for (size_t k = 0; k < 3; ++k)
            corners[k] = uint16_t(data[2 * (triangle + k)] | data[2 * (triangle + k) + 1] << 8);
        // A triangle with any corner past the vertices is dropped whole, so the kept indices stay
        // in triples. With vertexCount 4, the triangle (0, 2, 5) is skipped.
        if (std::max({corners[0], corners[1], corners[2]}) >= mesh.vertexCount)
            continue;
        mesh.indices.insert(mesh.indices.end(), corners, corners + 3);
    }
    mesh.triangleCount = UINT(mesh.indices.size() / 3);
}

// The span points into the string's storage and is valid only while that string lives.
std::span<const uint8_t> Bytes(const std::string& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

ObjectDescription ToObjectDescription(const ScenePack::ObjectProperties& record)
{
    ObjectDescription description;
    description.name = record.name();
    description.parentName = record.parentname();
    description.animTimeStart = record.animtimestart();
    description.animTimeEnd = record.animtimeend();
    description.keys.reserve(static_cast<size_t>(record.matrixframe_size()));
    for (const ScenePack::MatrixFrame& frame : record.matrixframe())
        description.keys.push_back({frame.time(), MatrixFromRecord(frame.matrix())});
    return description;
}

MeshDescription ToMeshDescription(const ScenePack::Mesh& record)
{
    MeshDescription description;
    description.materialName = record.materialname();
    description.vertexFormat = static_cast<DWORD>(record.vertexformat());
    description.vertexCount = record.numvertices();
    description.vertices = Bytes(record.vertices());
    description.indexCount = record.numindices();
    description.indices = Bytes(record.indices());
    for (const ScenePack::Bone& bone : record.bone())
        description.bones.push_back({bone.name(), static_cast<uint8_t>(bone.index())});
    return description;
}

std::unique_ptr<GeomObject> CreatePackGeomObject(const ScenePack::GeomObject& record, Scene* scene)
{
    std::vector<MeshFrameDescription> frames;
    frames.reserve(static_cast<size_t>(record.meshframe_size()));
    for (const ScenePack::MeshFrame& frame : record.meshframe()) {
        MeshFrameDescription& target = frames.emplace_back();
        target.timeMs = frame.time();
        for (const ScenePack::Mesh& mesh : frame.mesh())
            target.meshes.push_back(ToMeshDescription(mesh));
    }
    return std::make_unique<GeomObject>(ToObjectDescription(record.object()), frames, scene);
}

std::unique_ptr<Light> CreatePackLight(const ScenePack::Light& record)
{
    return std::make_unique<Light>(
        ToObjectDescription(record.object()), LightFromRecord(record), record.range(),
        std::vector<std::string>(record.excludedobject().begin(), record.excludedobject().end()));
}

std::unique_ptr<Camera> CreatePackCamera(const ScenePack::Camera& record)
{
    return std::make_unique<Camera>(ToObjectDescription(record.object()), MatrixFromRecord(record.projectionmatrix()));
}

PackMeshData ReadPackMesh(const ScenePack::Mesh& record, const std::string& objectName)
{
    PackMeshData mesh;
    mesh.vertexFormat = static_cast<DWORD>(record.vertexformat());
    mesh.vertexSize = D3DXGetFVFVertexSize(mesh.vertexFormat);
    LogVerticesPastIndexRange(record.numvertices(), objectName);

    // Transformed positions share this path, as the mask's comment says.
    const bool blended = (mesh.vertexFormat & kBlendFormatBits) != 0;
    // A format without a size, or a skinned one too small for its blend data, gives no vertices.
    const bool usable = mesh.vertexSize > 0 && (!blended || mesh.vertexSize >= kPositionSize + kBlendDataSize);
    if (usable) {
        const size_t whole = record.vertices().size() / mesh.vertexSize;
        // Whole vertices only. With vertexSize 32, 100 bytes and numvertices 5, there are 3 whole
        // vertices, so 3 are taken and 96 bytes are copied.
        mesh.vertexCount = UINT(std::min<size_t>(whole, size_t(std::max(record.numvertices(), 0))));
        const auto* bytes = reinterpret_cast<const uint8_t*>(record.vertices().data());
        mesh.vertices.assign(bytes, bytes + size_t(mesh.vertexCount) * mesh.vertexSize);
    }
    if (usable && blended) {
        SplitBlendData(mesh);
        for (const ScenePack::Bone& bone : record.bone())
            mesh.bones.emplace_back(bone.name(), static_cast<uint8_t>(bone.index()));
    }
    // When the vertices are unusable, vertexCount is 0, so every triangle fails the range check
    // and triangleCount comes out as 0.
    ReadIndices(record, mesh);
    return mesh;
}

D3DLIGHT9 LightFromRecord(const ScenePack::Light& record)
{
    D3DLIGHT9 light{};
    light.Diffuse = ColorFromRecord(record.diffuse());
    light.Specular = ColorFromRecord(record.specular());
    light.Ambient = ColorFromRecord(record.ambient());
    // A directional light keeps range, attenuation and cone at the zeros of the value-initialised
    // struct.
    if (record.type() == ScenePack::Light::DIRECTIONAL) {
        light.Type = D3DLIGHT_DIRECTIONAL;
        return light;
    }
    // Any type other than SPOT, including DIRECTIONAL's neighbours, becomes a point light.
    light.Type = record.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
    light.Range = record.range();
    light.Attenuation0 = record.attenconst();
    light.Attenuation1 = record.attenlinear();
    light.Attenuation2 = record.attenquad();
    // Cone values are read only for spot lights; point lights keep zeros.
    if (light.Type == D3DLIGHT_SPOT) {
        light.Falloff = record.falloff();
        light.Theta = record.theta();
        light.Phi = record.phi();
    }
    return light;
}
