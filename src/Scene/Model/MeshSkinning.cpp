// The skinning data of a mesh (the skin stream, the bone palette bound to scene objects and the matrices
// handed to the effect) and the blend of two CPU-side mesh frames into its vertex buffer.
#include <algorithm>
#include <cstring>

#include "Effects/EffectVariable.h"
#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scene/Model/SoftwareMesh.h"
#include "Utils/Log.h"

namespace {

// 12 bytes of floats and one 32-bit word: how the skin stream's records are described.
constexpr DWORD kSkinFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr uint32_t kSkinRecordSize = sizeof(BlendRecord);
constexpr uint8_t kNoBone = 255;
// Rows of a palette entry: the first three columns of its 4x4 matrix.
constexpr size_t kRowsPerBone = 3;

D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

// Where an object stands in the first frame of its animation and of every ancestor's: the pose the mesh
// was bound in, whatever the animation shows now.
D3DXMATRIX BindPose(const Object* object)
{
    D3DXMATRIX pose = IdentityMatrix();
    for (; object; object = object->GetParent())
        pose *= object->GetFirstMatrixFrame().matrix;
    return pose;
}

BlendRecord SkinRecord(BlendRecord record)
{
    for (int i = 0; i < 4; ++i) {
        if (record.boneIndices[i] != kNoBone)
            continue;
        record.boneIndices[i] = 0;
        if (i < 3)
            record.weights[i] = 0;
    }
    return record;
}

}  // namespace

void Mesh::SetSkinningEnabled(bool enabled)
{
    m_skinningEnabled = enabled;
    if (!enabled)
        return;
    if (!m_blendData.empty() && !m_skinBuffer) {
        CreateSkinBuffer();
        m_bonesResolved = false;
    }
    m_cullingEnabled = false;
}

void Mesh::CreateSkinBuffer()
{
    if (m_blendData.empty()) {
        m_skinBuffer.reset();
        return;
    }
    m_skinBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(UINT(m_blendData.size() * kSkinRecordSize),
                                                                     kSkinFvf, 0, D3DPOOL_DEFAULT, false, "BoneInfo");
    auto* records = static_cast<BlendRecord*>(m_skinBuffer->GetData(true));
    for (size_t i = 0; i < m_blendData.size(); ++i)
        records[i] = SkinRecord(m_blendData[i]);
}

void Mesh::ResolveBones()
{
    const size_t count = m_bones.size();
    m_boneObjects.assign(count, nullptr);
    m_bindOffsets.assign(count, IdentityMatrix());
    const D3DXMATRIX ownerPose = BindPose(m_owner);
    for (const MeshBone& bone : m_bones) {
        // The palette has one entry per bone: an index past it names no entry and is left out.
        if (bone.paletteIndex >= count) {
            LogPrintf(g_Log, "ERROR: Mesh %u of object %s: bone %s has palette index %u, beyond its %zu bones\n",
                      m_meshIndex, OwnerName().c_str(), bone.name.c_str(), unsigned(bone.paletteIndex), count);
            continue;
        }
        Object* object = m_scene ? m_scene->FindObject(bone.name, Object::kPlainObject) : nullptr;
        m_boneObjects[bone.paletteIndex] = object;
        if (!object)
            continue;
        D3DXMATRIX inverse = IdentityMatrix();
        const D3DXMATRIX bonePose = BindPose(object);
        D3DXMatrixInverse(&inverse, nullptr, &bonePose);
        m_bindOffsets[bone.paletteIndex] = ownerPose * inverse;
    }
    m_bonesResolved = true;
}

D3DXMATRIX Mesh::PaletteMatrix(size_t index) const
{
    // An entry without a bone object moves its vertices with the owner, as if they were not skinned.
    const Object* bone = index < m_boneObjects.size() ? m_boneObjects[index] : nullptr;
    if (!bone)
        return OwnerWorld();
    return m_bindOffsets[index] * bone->GetWorldMatrix();
}

UINT Mesh::SetBoneMatrices(IDirect3DDevice9* device, UINT stream)
{
    if (!m_bonesResolved)
        ResolveBones();
    if (m_material != m_boneMaterial || m_boneVariable.expired()) {
        m_boneMaterial = m_material;
        m_boneVariable.reset();
        if (Technique* technique = m_material ? m_material->GetTechnique() : nullptr)
            m_boneVariable = technique->GetVariable("BoneMatrices");
    }
    const EffectVariablePtr variable = m_boneVariable.lock();
    if (!variable || !m_skinBuffer)
        return stream;

    m_boneRows.resize(kRowsPerBone * m_bones.size());
    for (size_t i = 0; i < m_bones.size(); ++i) {
        const D3DXMATRIX m = PaletteMatrix(i);
        m_boneRows[kRowsPerBone * i] = D3DXVECTOR4(m._11, m._21, m._31, m._41);
        m_boneRows[kRowsPerBone * i + 1] = D3DXVECTOR4(m._12, m._22, m._32, m._42);
        m_boneRows[kRowsPerBone * i + 2] = D3DXVECTOR4(m._13, m._23, m._33, m._43);
    }
    variable->SetVectorArray(reinterpret_cast<const float*>(m_boneRows.data()), DWORD(m_boneRows.size()));
    m_skinBuffer->Update();
    device->SetStreamSource(stream, m_skinBuffer->GetBuffer(), m_skinBuffer->GetOffset(), kSkinRecordSize);
    return stream + 1;
}

void Mesh::ForgetBoneRows()
{
    // The variable reads the rows where this mesh keeps them: it must not keep reading them once they go.
    const EffectVariablePtr variable = m_boneVariable.lock();
    if (variable && !m_boneRows.empty() &&
        variable->GetVectorArray() == reinterpret_cast<const float*>(m_boneRows.data()))
        variable->SetVectorArray(nullptr, 0);
}

void Mesh::AppendBoneNameSuffix(const std::string& suffix)
{
    for (MeshBone& bone : m_bones)
        bone.name += suffix;
    m_bonesResolved = false;
}

void Mesh::RenameBone(const std::string& oldName, const std::string& newName)
{
    const auto found =
        std::find_if(m_bones.begin(), m_bones.end(), [&](const MeshBone& bone) { return bone.name == oldName; });
    if (found != m_bones.end())
        found->name = newName;
    m_bonesResolved = false;
}

int Mesh::GetBoneIndex(const std::string& name) const
{
    for (const MeshBone& bone : m_bones)
        if (bone.name == name)
            return bone.paletteIndex;
    return -1;
}

void Mesh::DrawBones()
{
    if (!m_bonesResolved)
        ResolveBones();
    const D3DXVECTOR3 extent = m_boundsMax - m_boundsMin;
    const float margin = 0.05f * std::min({extent.x, extent.y, extent.z});
    for (const Object* bone : m_boneObjects) {
        if (!bone)
            continue;
        // The box reaches a little round the bone and out to where its children start.
        D3DXVECTOR3 low(-margin, -margin, -margin), high(margin, margin, margin);
        for (int c = 0; c < bone->GetChildCount(); ++c) {
            const D3DXVECTOR3 child = bone->GetChild(c)->GetLocalPosition();
            D3DXVec3Minimize(&low, &low, &child);
            D3DXVec3Maximize(&high, &high, &child);
        }
        const D3DXVECTOR3 middle = (low + high) * 0.5f;
        D3DXVECTOR3 offset;
        D3DXVec3TransformNormal(&offset, &middle, &bone->GetWorldMatrix());
        CDebugInfo::GetInstance()->AddBox(bone->GetWorldPosition() + offset, high - low, bone->GetWorldMatrix(),
                                          D3DXCOLOR(1, 1, 1, 1));
    }
}

void Mesh::BlendFrames(const SoftwareMesh& from, const SoftwareMesh& to, float weight)
{
    auto* vertices = m_vertexBuffer ? static_cast<uint8_t*>(m_vertexBuffer->GetData(true)) : nullptr;
    if (!vertices || m_stride == 0)
        return;
    const uint32_t count = std::min<uint32_t>(m_vertexCount, m_vertexBuffer->GetSize() / m_stride);
    const size_t bytes = std::min<size_t>(sizeof(SoftwareVertex), m_stride);
    const uint32_t frameCount = std::min(from.GetVertexCount(), to.GetVertexCount());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t source = i < m_mapNewToOld.size() ? m_mapNewToOld[i] : i;
        if (source >= frameCount)
            continue;
        const SoftwareVertex& a = from.GetVertices()[source];
        const SoftwareVertex& b = to.GetVertices()[source];
        const SoftwareVertex blended{a.position * (1 - weight) + b.position * weight,
                                     a.normal * (1 - weight) + b.normal * weight};
        std::memcpy(vertices + size_t(i) * m_stride, &blended, bytes);
    }
}
