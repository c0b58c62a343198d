/*
 * Skins meshes on the CPU with SSE. Setup bakes each mesh's bind pose into world space as
 * SkinVertex records, with normalised weights for up to four bones. It then binds the scene
 * objects named in the first mesh's bone table to palette slots, storing the inverse of each
 * bone's world matrix at that moment. Whenever the timer has advanced, Apply rebuilds the palette
 * from the bones' current world matrices and blends each vertex's palette rows. It writes
 * position, normal and texture sets, plus tangent frames when present, straight into the vertex
 * buffer. The object's world matrix becomes identity, and one static flag enables all instances.
 */
#include "Scripting/SkeletalAnimationModifier.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "Effects/Material.h"
#include "Graphics/BufferManager.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scripting/ObjectModifiers.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

namespace {

// Position, normal and three texture sets: what a mesh with two sets is skinned into.
constexpr DWORD kThreeSetFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;
// Twelve floats: position 3, normal 3 and three two-float texture sets, as kThreeSetFvf lays them
// out.
constexpr uint32_t kThreeSetStride = 48;
constexpr DWORD kSkinnedUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
// Two four-float tangent-frame vectors per vertex.
constexpr uint32_t kTangentStride = 32;

bool s_enabled = true;

// Only positions, normals and one to three two-float texture sets can be written by the blending loops.
bool IsSkinnableLayout(const FvfVertexLayout& layout)
{
    // These rules make the source match what SkinOne writes: position at float 0, normal at 3, and
    // two-float texture sets from 6 on.
    if ((layout.format & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || !layout.hasNormal || layout.hasDiffuse ||
        layout.hasSpecular || layout.textureSets < 1 || layout.textureSets > 3)
        return false;
    for (int set = 0; set < layout.textureSets; ++set) {
        if (layout.textureFloats[set] != 2)
            return false;
    }
    return true;
}

// The sum of the weighted palette rows of the vertex's bones.
void BlendRows(const SkinVertex& record, const D3DXMATRIX* palette, __m128 rows[4])
{
    rows[0] = rows[1] = rows[2] = rows[3] = _mm_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        // Slots holding kNoBone contribute nothing, whatever their weight.
        if (record.bones[j] == kNoBone)
            continue;
        const __m128 weight = _mm_set1_ps(record.weights[j]);
        // Each palette matrix is read as four unaligned rows of four floats.
        const float* matrix = &palette[record.bones[j]]._11;
        for (int row = 0; row < 4; ++row)
            rows[row] = _mm_add_ps(rows[row], _mm_mul_ps(weight, _mm_loadu_ps(matrix + 4 * row)));
    }
}

// x row 0 + y row 1 + z row 2 (+ w row 3).
__m128 Transform(const float* v, const __m128 rows[4], bool withW)
{
    // Row vector times matrix: each input component scales one blended row, and the rows are
    // summed.
    __m128 result = _mm_mul_ps(_mm_set1_ps(v[0]), rows[0]);
    result = _mm_add_ps(result, _mm_mul_ps(_mm_set1_ps(v[1]), rows[1]));
    result = _mm_add_ps(result, _mm_mul_ps(_mm_set1_ps(v[2]), rows[2]));
    return withW ? _mm_add_ps(result, _mm_mul_ps(_mm_set1_ps(v[3]), rows[3])) : result;
}

void SkinOne(const SkinVertex& record, bool longRecords, float* out, const __m128 rows[4])
{
    // Dividing by the blended M[3][3] renormalises the weights of the bones in use; a vertex without
    // any stays where it was bound.
    float position[4];
    // The shuffle broadcasts lane 3 of the blended fourth row, the weighted sum of each bone's
    // _44. With affine bones that is the total weight of the bones in use, for example 0.8 when a
    // 0.2 slot is kNoBone.
    const float scale = _mm_cvtss_f32(_mm_shuffle_ps(rows[3], rows[3], 0xFF));
    if (scale != 0)
        _mm_storeu_ps(position, _mm_div_ps(Transform(record.position, rows, true), _mm_set1_ps(scale)));
    else
        std::memcpy(position, record.position, sizeof(position));
    float normal[4];
    // Normals use no w, so translation never reaches them, and they are not divided by the weight
    // sum.
    _mm_storeu_ps(normal, Transform(record.normal, rows, false));
    std::memcpy(out, position, 3 * sizeof(float));
    std::memcpy(out + 3, normal, 3 * sizeof(float));
    std::memcpy(out + 6, record.texture0, 2 * sizeof(float));
    // Texture sets 1 and 2 are written only for long records; single-set meshes get eight floats
    // per vertex.
    if (longRecords)
        std::memcpy(out + 8, record.texture12, 4 * sizeof(float));
}

}  // namespace

FvfVertexLayout::FvfVertexLayout(DWORD fvf, const void* vertices)
    : data(static_cast<const uint8_t*>(vertices)), format(fvf), size(D3DXGetFVFVertexSize(fvf)),
      hasPosition((fvf & D3DFVF_XYZ) != 0), hasNormal((fvf & D3DFVF_NORMAL) != 0),
      hasDiffuse((fvf & D3DFVF_DIFFUSE) != 0), hasSpecular((fvf & D3DFVF_SPECULAR) != 0)
{
    // Offsets follow FVF order: position, normal, diffuse, specular, then texture sets. Only the
    // XYZ bit is tested, and position counts as 12 bytes.
    normalOffset = hasPosition ? 12 : 0;
    diffuseOffset = normalOffset + (hasNormal ? 12 : 0);
    specularOffset = diffuseOffset + (hasDiffuse ? 4 : 0);
    textureSets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    uint32_t offset = specularOffset + (hasSpecular ? 4 : 0);
    static constexpr int kFloatsByCode[4] = {2, 3, 4, 1};
    for (int set = 0; set < 8; ++set) {
        // Two bits per set from bit 16 give each set's float count in Direct3D's texture-format
        // encoding. Sets beyond textureSets keep the offset where the used sets end. For XYZ, a
        // normal and two two-float sets: normal at 12, texture 0 at 24, texture 1 at 32.
        textureFloats[set] = kFloatsByCode[(fvf >> (16 + 2 * set)) & 3];
        textureOffset[set] = offset;
        if (set < textureSets)
            offset += 4 * uint32_t(textureFloats[set]);
    }
}

void SkinVertices(uint32_t count, const SkinVertex* records, bool longRecords, uint8_t* destination,
                  uint32_t destinationStride, const D3DXMATRIX* palette)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Prefetches the record three ahead with a non-temporal hint while the current one is
        // blended.
        _mm_prefetch(reinterpret_cast<const char*>(records + i + 3), _MM_HINT_NTA);
        __m128 rows[4];
        BlendRows(records[i], palette, rows);
        SkinOne(records[i], longRecords, reinterpret_cast<float*>(destination + size_t(i) * destinationStride), rows);
    }
}

void SkinVerticesWithTangents(uint32_t count, const SkinVertex* records, bool longRecords, uint8_t* destination,
                              uint32_t destinationStride, const D3DXMATRIX* palette, const D3DXVECTOR4* tangents,
                              uint8_t* tangentStream)
{
    for (uint32_t i = 0; i < count; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(records + i + 3), _MM_HINT_NTA);
        __m128 rows[4];
        BlendRows(records[i], palette, rows);
        SkinOne(records[i], longRecords, reinterpret_cast<float*>(destination + size_t(i) * destinationStride), rows);
        auto* frame = reinterpret_cast<float*>(tangentStream + size_t(i) * kTangentStride);
        // Both tangent-frame vectors of vertex i are turned by the same blended rows as its
        // normal, without translation, into its 32-byte slot.
        _mm_storeu_ps(frame, Transform(&tangents[2 * i].x, rows, false));
        _mm_storeu_ps(frame + 4, Transform(&tangents[2 * i + 1].x, rows, false));
    }
}

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* scene)
    : m_bones(kMaxSkinBones), m_palette(kMaxSkinBones, D3DXMATRIX()), m_scene(scene), m_timer(1, 0, GetGlobalTimer())
{}

void SkeletalAnimationModifierSSE::SetEnabled(bool enabled)
{
    // Static, so switching one modifier off switches off every instance.
    s_enabled = enabled;
}

bool SkeletalAnimationModifierSSE::IsEnabled()
{
    return s_enabled;
}

void SkeletalAnimationModifierSSE::Setup(GeomObject* object)
{
    // A fresh setup forgets all bones and meshes, so a re-setup after a vertex-count change starts
    // clean.
    m_bones.assign(kMaxSkinBones, Bone{});
    m_boneCount = 0;
    m_setUp = true;
    m_meshes.clear();
    const D3DXMATRIX& world = object->GetWorldMatrix();
    D3DXMATRIX normals;
    // The normal matrix is the inverse transpose of the world matrix, which keeps normals
    // perpendicular under non-uniform scale.
    D3DXMatrixInverse(&normals, nullptr, &world);
    D3DXMatrixTranspose(&normals, &normals);
    for (uint32_t k = 0; k < uint32_t(object->GetMeshCount()); ++k)
        SetupMesh(object, k, world, normals);
    BindBones(object);
}

void SkeletalAnimationModifierSSE::SetupMesh(GeomObject* object, uint32_t k, const D3DXMATRIX& world,
                                             const D3DXMATRIX& normals)
{
    Mesh* mesh = object->GetMesh(int(k));
    const char* name = object->GetName().c_str();
    // Tangents are built first, when the material needs them and none exist, so they can be
    // captured below.
    if (!mesh->GetCurrentTangentBuffer() && mesh->GetMaterial() && mesh->GetMaterial()->NeedsTangents())
        mesh->PrepareTangents();
    // A mesh that fails any check here stays out of m_meshes and is never skinned.
    if (mesh->GetBones().empty()) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", k, name);
        return;
    }
    const uint32_t count = mesh->GetVertexCount();
    if (mesh->GetBlendData().size() < count || count == 0 || !mesh->GetVertexBuffer()) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", k, name);
        return;
    }
    const FvfVertexLayout source(mesh->GetFVF(), mesh->GetVertexBuffer()->GetData(false));
    if (!IsSkinnableLayout(source)) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s has vertices skinning can't write!\n", k, name);
        return;
    }
    const Mesh::VertexBufferRef& tangentBuffer = mesh->GetCurrentTangentBuffer();
    const auto* tangentData = tangentBuffer ? static_cast<const D3DXVECTOR4*>(tangentBuffer->GetData(false)) : nullptr;
    // longRecords is set when the source has two or three sets; a two-set buffer is replaced below
    // by one with three.
    MeshRecord record{mesh, std::vector<SkinVertex>(count), {}, source.textureSets > 1};
    if (tangentData)
        record.tangents.resize(size_t(count) * 2);

    Mesh::VertexBufferRef threeSets;
    if (source.textureSets == 2) {
        // The buffer is named after the object, followed by the mesh index.
        const std::string bufferName = object->GetName() + FormatString("mesh%02u_skeletal", k);
        threeSets = CVertexBufferManager::GetInstance()->CreateBuffer(
            count * kThreeSetStride, kThreeSetFvf, kSkinnedUsage, D3DPOOL_DEFAULT, false, bufferName.c_str());
    }
    auto* threeSetData = threeSets ? static_cast<float*>(threeSets->GetData(true)) : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        SkinVertex& skin = record.vertices[i];
        const BlendRecord& blend = mesh->GetBlendData()[i];
        D3DXVECTOR3 position(source.Position(i));
        D3DXVECTOR3 normal(source.Normal(i));
        D3DXVECTOR3 transformed;
        // Bind-pose positions and normals are stored in world space, so inverse bind times current
        // bone world maps them straight to current world space.
        D3DXVec3TransformCoord(&transformed, &position, &world);
        skin.position[0] = transformed.x, skin.position[1] = transformed.y, skin.position[2] = transformed.z;
        skin.position[3] = 1;
        D3DXVec3TransformNormal(&transformed, &normal, &normals);
        skin.normal[0] = transformed.x, skin.normal[1] = transformed.y, skin.normal[2] = transformed.z;
        skin.normal[3] = 0;
        // The fourth weight is implied: 0.5, 0.3 and 0.1 give 0.1, so the sum is 1 up to rounding.
        const float weights[4] = {blend.weights[0], blend.weights[1], blend.weights[2],
                                  1 - (blend.weights[0] + blend.weights[1] + blend.weights[2])};
        // Normalised by their sum through a refined reciprocal estimate.
        const float sum = weights[0] + weights[1] + weights[2] + weights[3];
        float reciprocal = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(sum)));
        // One Newton-Raphson step, r' = 2r - r*r*sum, refines the rough _mm_rcp_ss estimate.
        reciprocal = 2 * reciprocal - reciprocal * reciprocal * sum;
        skin.influenceCount = 0;
        for (int j = 0; j < 4; ++j) {
            skin.weights[j] = weights[j] * reciprocal;
            skin.bones[j] = blend.boneIndices[j];
            skin.influenceCount += blend.boneIndices[j] != kNoBone ? 1 : 0;
        }
        std::memcpy(skin.texture0, source.Texture(i, 0), sizeof(skin.texture0));
        // Zeroed so that meshes with one set carry defined data in the unused sets.
        std::memset(skin.texture12, 0, sizeof(skin.texture12));
        for (int set = 1; set < source.textureSets; ++set)
            std::memcpy(skin.texture12 + 2 * (set - 1), source.Texture(i, set), 2 * sizeof(float));
        for (int t = 0; tangentData && t < 2; ++t) {
            const D3DXVECTOR4& frame = tangentData[2 * i + t];
            const D3DXVECTOR3 axis(frame.x, frame.y, frame.z);
            D3DXVec3TransformNormal(&transformed, &axis, &normals);
            record.tangents[2 * i + t] = D3DXVECTOR4(transformed.x, transformed.y, transformed.z, frame.w);
        }
        if (threeSetData) {
            // The replacement buffer gets the untransformed source data with the third set zeroed.
            float* out = threeSetData + size_t(i) * (kThreeSetStride / sizeof(float));
            std::memcpy(out, source.Position(i), 3 * sizeof(float));
            std::memcpy(out + 3, source.Normal(i), 3 * sizeof(float));
            std::memcpy(out + 6, source.Texture(i, 0), 2 * sizeof(float));
            std::memcpy(out + 8, source.Texture(i, 1), 2 * sizeof(float));
            std::memset(out + 10, 0, 2 * sizeof(float));
        }
    }
    // From here the mesh's stride is 48, matching the twelve floats SkinOne writes for long
    // records.
    if (threeSets)
        mesh->ReplaceVertexBuffer(threeSets, kThreeSetFvf);
    m_meshes.push_back(std::move(record));
}

// Every mesh of the object indexes the bone table of its first mesh.
void SkeletalAnimationModifierSSE::BindBones(GeomObject* object)
{
    if (object->GetMeshCount() == 0)
        return;
    for (const MeshBone& entry : object->GetMesh(0)->GetBones()) {
        // Bones are looked up by name in the scene's object map; missing or null entries are
        // logged and their slots stay empty.
        const auto found = m_scene->GetObjects().find(entry.name);
        if (found == m_scene->GetObjects().end() || !found->second) {
            LogPrintf(&g_Log, "Error: can't find bone object %s\n", entry.name.c_str());
            continue;
        }
        AddBone(found->second, entry.paletteIndex);
    }
}

void SkeletalAnimationModifierSSE::AddBone(Object* bone, int index)
{
    if (index < 0 || index >= kMaxSkinBones) {
        LogPrintf(&g_Log, "Error: bone %s has the index %i, beyond the bone table!\n", bone->GetName().c_str(), index);
        return;
    }
    // Bones are not drawn.
    if (bone->GetType() == Object::kGeomObject)
        static_cast<GeomObject*>(bone)->SetVisible(false, false);
    Bone& record = m_bones[size_t(index)];
    if (record.object) {
        LogPrintf(&g_Log, "Error: bone %s with index %i is already present!\n", bone->GetName().c_str(), index);
        return;
    }
    // Apply's palette loop runs up to the highest bound index plus one and skips empty slots below
    // it.
    m_boneCount = std::max(m_boneCount, index + 1);
    // The inverse of the bone's world matrix at bind time; multiplied by its current world matrix
    // it gives the bone's motion since binding.
    D3DXMatrixInverse(&record.inverseBind, nullptr, &bone->GetWorldMatrix());
    record.object = bone;
}

bool SkeletalAnimationModifierSSE::NeedsSetup() const
{
    if (!m_setUp)
        return true;
    return std::any_of(m_meshes.begin(), m_meshes.end(), [](const MeshRecord& record) {
        // A change in any recorded mesh's vertex count forces a new Setup.
        return record.vertices.size() != record.mesh->GetVertexCount();
    });
}

void SkeletalAnimationModifierSSE::Apply(Object* object, const SceneView*)
{
    if (!s_enabled || object->GetType() != Object::kGeomObject)
        return;
    auto* geom = static_cast<GeomObject*>(object);
    if (NeedsSetup())
        Setup(geom);
    if (!m_active)
        return;
    // The skinned vertices are in world space already.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Set on every call, even when the timer has not moved, so the world matrix stays identity.
    SetObjectWorldMatrix(object, identity);
    // Skinning runs only once the timer has advanced since its last reset; resetting it to 0 makes
    // each run consume the elapsed time.
    if (m_timer.GetTime() < FLT_EPSILON)
        return;
    m_timer.SetTime(0);
    for (int i = 0; i < m_boneCount; ++i) {
        const Bone& bone = m_bones[size_t(i)];
        // Slots without a bone keep whatever matrix they held.
        if (bone.object)
            m_palette[size_t(i)] = bone.inverseBind * bone.object->GetWorldMatrix();
    }
    for (MeshRecord& record : m_meshes) {
        if (!record.mesh->GetVertexBuffer())
            continue;
        auto* vertices = static_cast<uint8_t*>(record.mesh->GetVertexBuffer()->GetData(true));
        const uint32_t count = uint32_t(record.vertices.size());
        const Mesh::VertexBufferRef& tangents = record.mesh->GetCurrentTangentBuffer();
        // The tangent path needs both the captured frames and a current tangent buffer; otherwise
        // only positions, normals and texture sets are written.
        if (!record.tangents.empty() && tangents) {
            SkinVerticesWithTangents(count, record.vertices.data(), record.longRecords, vertices,
                                     record.mesh->GetStride(), m_palette.data(), record.tangents.data(),
                                     static_cast<uint8_t*>(tangents->GetData(true)));
        } else {
            SkinVertices(count, record.vertices.data(), record.longRecords, vertices, record.mesh->GetStride(),
                         m_palette.data());
        }
    }
}
