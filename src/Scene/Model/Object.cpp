/*
 * Implements the scene-tree node: links between parent and child kept on both sides, modifier
 * lists, and a transform pass over the tree. Each UpdateTransforms call draws debug output if
 * asked, applies this object's modifiers, then promotes the queued ones. For each child it next
 * updates the animation, sets world = local × parent world, and turns billboards towards the
 * camera, before recursing. Static objects keep their world matrix. Billboards build an
 * orthonormal frame from the camera and apply its inverse before the current world matrix.
 */
#include "Scene/Model/Object.h"

#include <algorithm>
#include <cmath>

#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/ObjectModifier.h"
#include "Scene/Model/SceneView.h"
#include "Utils/Log.h"

namespace {

D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

D3DXVECTOR3 Translation(const D3DXMATRIX& matrix)
{
    // With row vectors the translation sits in the fourth row.
    return D3DXVECTOR3(matrix._41, matrix._42, matrix._43);
}

D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& point, const D3DXMATRIX& matrix)
{
    D3DXVECTOR3 out;
    // D3DXVec3TransformCoord divides by the resulting w, so points come out in 3D.
    D3DXVec3TransformCoord(&out, &point, &matrix);
    return out;
}

D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX out;
    D3DXMatrixInverse(&out, nullptr, &matrix);
    return out;
}

// The inverse of the matrix whose first three columns are a, b and c: a rotation that takes a to the
// local X axis, b to Y and c to Z.
D3DXMATRIX InverseOfColumns(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    // The D3DXMATRIX constructor takes its values row by row, so a, b and c fill the first three
    // columns. For an orthonormal a, b, c the inverse is the transpose, whose rows are a, b and c.
    const D3DXMATRIX columns(a.x, b.x, c.x, 0, a.y, b.y, c.y, 0, a.z, b.z, c.z, 0, 0, 0, 0, 1);
    return Inverse(columns);
}

const D3DXVECTOR3 kUp(0, 0, 1);

}  // namespace

// The key vectors are allocated empty so that key queries can dereference them, and the frame
// table starts with a single slot holding 0.
Object::Object(const std::string& name)
    : m_Timer(1.0f, 0.0f, GetGlobalTimer()), m_Name(name), m_pKeyMatrices(std::make_shared<std::vector<D3DXMATRIX>>()),
      m_pKeyTimes(std::make_shared<std::vector<float>>()), m_FrameTable{0}
{
    D3DXMatrixIdentity(&m_LocalMatrix);
    D3DXMatrixIdentity(&m_WorldMatrix);
    D3DXMatrixIdentity(&m_BlendStart);
}

// Children and the active modifiers are not copied. The key matrices and times are shared
// pointers, so both objects read the same key data.
Object::Object(const Object& source, const std::string& name)
    : m_LocalMatrix(source.m_LocalMatrix), m_WorldMatrix(source.m_WorldMatrix), m_BlendStart(source.m_BlendStart),
      m_bPlaying(source.m_bPlaying), m_LoopCount(source.m_LoopCount), m_ClipLength(source.m_ClipLength),
      m_ClipStart(source.m_ClipStart), m_bRewindAtEnd(source.m_bRewindAtEnd), m_LastTime(source.m_LastTime),
      m_Timer(source.m_Timer), m_bStartWithParent(source.m_bStartWithParent), m_bBlending(source.m_bBlending),
      m_BlendTime(source.m_BlendTime), m_bStatic(source.m_bStatic), m_Name(name),
      m_PendingModifiers(source.m_PendingModifiers), m_pParent(source.m_pParent), m_ParentName(source.m_ParentName),
      m_AnimTimeStart(source.m_AnimTimeStart), m_AnimTimeEnd(source.m_AnimTimeEnd),
      m_pKeyMatrices(source.m_pKeyMatrices), m_pKeyTimes(source.m_pKeyTimes), m_FrameDuration(source.m_FrameDuration),
      m_FrameTable(source.m_FrameTable), m_bBillboard(source.m_bBillboard), m_bUpright(source.m_bUpright),
      m_bViewAligned(source.m_bViewAligned), m_PackFrameTime(source.m_PackFrameTime),
      m_PrevCallbackTime(source.m_PrevCallbackTime), m_Callbacks(source.m_Callbacks), m_bReversed(source.m_bReversed),
      m_bShowDebugInfo(source.m_bShowDebugInfo)
{
    // A source that hangs nowhere gives a copy that hangs nowhere either.
    if (m_pParent)
        m_pParent->AddChild(this);
}

Object::Object(const ObjectDescription& description) : Object(description.name)
{
    m_ParentName = description.parentName;
    // Loaded objects are upright billboards once m_bBillboard is set, and their pack frame time is
    // 1/30 s.
    m_bUpright = true;
    m_PackFrameTime = 1.0f / 30.0f;
    m_AnimTimeStart = description.animTimeStart;
    m_AnimTimeEnd = description.animTimeEnd;
    BuildKeys(description.keys);
    // compare returns nonzero for names shorter than three characters, so only names beginning
    // with "bb3" become view-aligned billboards.
    if (m_Name.compare(0, 3, "bb3") == 0) {
        m_bBillboard = true;
        m_bViewAligned = true;
    }
}

Object::~Object()
{
    if (m_pParent)
        m_pParent->RemoveChild(this);
    for (Object* child : m_Children)
        child->m_pParent = nullptr;
}

D3DXVECTOR3 Object::GetWorldPosition() const
{
    return Translation(m_WorldMatrix);
}

D3DXVECTOR3 Object::GetLocalPosition() const
{
    return Translation(m_LocalMatrix);
}

float Object::DistanceToWorldPosition(const D3DXVECTOR3& point) const
{
    return Distance(point, GetWorldPosition());
}

float Object::DistanceToLocalPosition(const D3DXVECTOR3& point) const
{
    return Distance(point, GetLocalPosition());
}

void Object::MakeDynamic()
{
    m_bStatic = false;
    for (Object* child : m_Children)
        child->MakeDynamic();
}

bool Object::SetShowDebugInfo(bool show)
{
    m_bShowDebugInfo = show;
    return true;
}

// --- Tree ---

void Object::AddChild(Object* child)
{
    // Detaching first keeps a child in one list only; adding a child this object already holds
    // moves it to the end of the list.
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_ParentName = m_Name;
    m_Children.push_back(child);
}

void Object::RemoveChild(Object* child)
{
    const auto found = std::find(m_Children.begin(), m_Children.end(), child);
    if (found != m_Children.end())
        m_Children.erase(found);
    // Recomputed after every call, even when child was not in the list.
    m_bHasChildren = !m_Children.empty();
}

Object* Object::GetChild(int index) const
{
    // Negative indices and indices at or past the count both give null.
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_Children[static_cast<size_t>(index)];
}

bool Object::HasChild(const Object* child) const
{
    return std::find(m_Children.begin(), m_Children.end(), child) != m_Children.end();
}

void Object::ForEachDescendant(const std::function<void(Object*)>& function) const
{
    // Each level's children are visited before their subtrees: a root with children A and B, where
    // A has A1, visits A, B, then A1.
    for (Object* child : m_Children)
        function(child);
    for (Object* child : m_Children)
        child->ForEachDescendant(function);
}

void Object::PrintHierarchyToLog(const std::string& prefix) const
{
    LogPrintf(g_Log, "%s%s\n", prefix.c_str(), m_Name.c_str());
    for (Object* child : m_Children)
        child->PrintHierarchyToLog(prefix + "\t");
}

// --- Modifiers ---

void Object::RemoveModifier(ObjectModifier* modifier)
{
    const auto found = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
    if (found != m_Modifiers.end())
        m_Modifiers.erase(found);
}

ObjectModifier* Object::FindModifier(const std::string& name, int skip) const
{
    for (ObjectModifier* modifier : m_Modifiers) {
        if (modifier->GetName() != name)
            continue;
        // skip counts down over matches only. With two "Wave" modifiers, skip 1 returns the
        // second; a negative skip never reaches 0 and gives null.
        if (skip-- == 0)
            return modifier;
    }
    return nullptr;
}

// --- Transforms ---

void Object::UpdateTransforms(const SceneView* view)
{
    if (m_bShowDebugInfo)
        DrawDebugInfo(view);
    // Modifiers may queue others while they run; those wait for the next update.
    for (size_t i = 0; i < m_Modifiers.size(); ++i)
        m_Modifiers[i]->Apply(this, view);
    // Queued modifiers are appended after the pass, so they first run on the next update.
    if (!m_PendingModifiers.empty()) {
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
    if (!m_bHasChildren)
        return;
    // A child's world matrix is set before its own children are updated, so every level reads a
    // parent matrix computed in this pass.
    for (size_t i = 0; i < m_Children.size(); ++i) {
        Object* child = m_Children[i];
        child->UpdateAnimation();
        // Without a view no camera is passed, and billboards keep the orientation they inherit
        // from the parent.
        child->UpdateWorldTransform(m_WorldMatrix, view ? view->camera : nullptr);
        child->UpdateTransforms(view);
    }
}

void Object::UpdateWorldTransform(const D3DXMATRIX& parentWorld, IBillboardCamera* viewer)
{
    // A static object skips both sampling and the world-matrix update, so its world matrix stays
    // as last computed; SetLocalPosition clears the flag.
    if (m_bStatic)
        return;
    SampleAnimation();
    // Row-vector order: the local transform applies first, then the parent's.
    m_WorldMatrix = m_LocalMatrix * parentWorld;
    if (m_bBillboard && viewer)
        TurnBillboard(*viewer);
}

void Object::SetLocalPosition(float x, float y, float z)
{
    m_LocalMatrix._41 = x;
    m_LocalMatrix._42 = y;
    m_LocalMatrix._43 = z;
    m_bStatic = false;
}

void Object::TurnBillboard(IBillboardCamera& camera)
{
    const D3DXMATRIX& cameraWorld = camera.GetBillboardWorldMatrix();
    if (m_bViewAligned) {
        // Turns about the local Z axis so that local Y lies opposite to the camera's up axis as seen in
        // the object's XY plane.
        const D3DXMATRIX worldInverse = Inverse(m_WorldMatrix);
        const D3DXVECTOR3 eye = Translation(cameraWorld);
        const D3DXMATRIX& view = camera.GetBillboardViewMatrix();
        // The second column of the view matrix is the camera's up axis in world space. u expresses
        // that up direction in object space as the difference of two transformed points.
        const D3DXVECTOR3 cameraUp(view._12, view._22, view._32);
        const float distance = D3DXVec3Length(&eye);
        const D3DXVECTOR3 u =
            Normalised(TransformPoint(eye + distance * cameraUp, worldInverse) - TransformPoint(eye, worldInverse));
        const D3DXVECTOR3 r = Normalised(Cross(kUp, u));
        const D3DXVECTOR3 v = Normalised(Cross(kUp, r));
        m_WorldMatrix = InverseOfColumns(r, v, kUp) * m_WorldMatrix;
    } else if (m_bUpright) {
        // Turns about the local Z axis so that local +Y points at the camera.
        const D3DXVECTOR3 k = Translation(cameraWorld * Inverse(m_WorldMatrix));
        const D3DXVECTOR3 a = Normalised(D3DXVECTOR3(k.x, k.y, 0));
        const D3DXVECTOR3 b = Normalised(Cross(a, kUp));
        m_WorldMatrix = InverseOfColumns(b, a, kUp) * m_WorldMatrix;
    } else {
        // Replaces the world rotation: local +Y at the camera, the scale and position kept.
        const D3DXVECTOR3 d = Normalised(Translation(cameraWorld) - Translation(m_WorldMatrix));
        const D3DXVECTOR3 up = camera.GetUpVector();
        const D3DXVECTOR3 s = Normalised(Cross(d, up));
        const D3DXVECTOR3 w = Normalised(Cross(s, d));
        D3DXMATRIX translation, scale, rotation;
        DecomposeMatrix(m_WorldMatrix, &translation, &scale, &rotation);
        // The world rotation is discarded; the new frame applies first, then the kept scale, then
        // the translation.
        m_WorldMatrix = InverseOfColumns(s, d, w) * scale * translation;
    }
}

void Object::DecomposeMatrix(const D3DXMATRIX& world, D3DXMATRIX* translation, D3DXMATRIX* scale, D3DXMATRIX* rotation)
{
    // The scale is the length of each of the first three columns, and each column divided by its
    // length forms the rotation. For example, diag(2,3,4) gives scale 2, 3, 4 and identity
    // rotation; a zero-length column gives a zero rotation column.
    float lengths[3];
    for (int column = 0; column < 3; ++column) {
        const D3DXVECTOR3 axis(world.m[0][column], world.m[1][column], world.m[2][column]);
        lengths[column] = D3DXVec3Length(&axis);
    }
    D3DXMatrixScaling(scale, lengths[0], lengths[1], lengths[2]);
    *rotation = IdentityMatrix();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation->m[row][column] = lengths[column] > 0 ? world.m[row][column] / lengths[column] : 0;
    D3DXMatrixTranslation(translation, world._41, world._42, world._43);
}

void Object::LerpMatrix(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float t)
{
    // The blend is per element, so a blend between two rotations is not a rotation in general. t =
    // 0 gives a, t = 1 gives b, and t = 0.25 between 4 and 8 gives 5.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out->m[row][column] = a.m[row][column] * (1 - t) + b.m[row][column] * t;
}

void Object::PrintMatrix(CLog& log, const D3DXMATRIX& matrix)
{
    for (int row = 0; row < 4; ++row)
        LogPrintf(log, "%f %f %f %f\n", double(matrix.m[row][0]), double(matrix.m[row][1]), double(matrix.m[row][2]),
                  double(matrix.m[row][3]));
}
