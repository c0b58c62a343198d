/*
 * Builds a camera's projection from its settings and its view from its node's world matrix, an
 * optional look-at target, a height lock and an optional reflection. ReadProjection turns a loaded
 * matrix back into settings for the loading constructor. Every projection setter rebuilds the
 * projection at once. The view is rebuilt only by UpdateViewMatrix, which Apply, GetDirection and
 * GetUpVector call before they read it. Apply rebuilds the view, sends both matrices through the
 * state cache and only then recomputes the frustum planes, so the planes match what the device
 * received.
 */
#include "Scene/Model/Camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/ObjectInformation.h"

namespace {

// Doing this twice gives the vector back, so the same helper converts in both directions.
D3DXVECTOR3 SwapYZ(const D3DXVECTOR3& vector)
{
    return D3DXVECTOR3(vector.x, vector.z, vector.y);
}

}  // namespace

bool ReadProjection(const D3DXMATRIX& projection, ProjectionValues* out)
{
    ProjectionValues values;
    // D3DX perspective matrices have _44 equal to 0 and orthographic ones have it equal to 1.
    values.orthographic = projection._44 > 0;
    // In a perspective matrix a _33 of 1 would make the far-plane division below divide by zero.
    if (projection._11 == 0 || projection._22 == 0 || projection._33 == 0 ||
        (!values.orthographic && projection._33 == 1))
        return false;
    values.aspect = projection._22 / projection._11;
    // _22 is the cotangent of half the vertical angle, so a _22 of 1 gives 90 degrees.
    values.fov = 2.0f * std::atan(1.0f / projection._22);
    if (values.orthographic) {
        // For D3DXMatrixOrthoLH, _33 is 1/(far-near) and _43 is -near/(far-near). With near 10 and
        // far 110 these are 0.01 and -0.1, read back as near 10 and far 100 + 10.
        values.nearPlane = -projection._43 / projection._33;
        values.farPlane = 1.0f / projection._33 + values.nearPlane;
        values.orthoWidth = 2.0f / projection._11;
        values.orthoHeight = 2.0f / projection._22;
    } else {
        // For a perspective matrix _33 is far/(far-near) and _43 is -near*_33. With near 10 and
        // far 10000, _33 is about 1.001 and _43 about -10.01, so far comes out as -10.01 / -0.001,
        // about 10000, and near as (1 - 1/1.001) * 10000, about 10.
        values.farPlane = projection._43 / (1.0f - projection._33);
        values.nearPlane = (1.0f - 1.0f / projection._33) * values.farPlane;
    }
    // The orthographic sizes are not checked. On failure *out keeps its previous contents.
    for (float value : {values.aspect, values.fov, values.nearPlane, values.farPlane})
        if (!std::isfinite(value))
            return false;
    *out = values;
    return true;
}

Camera::Camera(const std::string& name) : Object(name), m_FovTimer(1.0f, 0.0f, GetGlobalTimer())
{
    InitDefaults();
    UpdateProjection();
}

Camera::Camera(const ObjectDescription& description, const D3DXMATRIX& projection)
    : Object(description), m_FovTimer(1.0f, 0.0f, GetGlobalTimer())
{
    // Defaults come first so that any setting the matrix cannot supply still has a value. A
    // readable perspective matrix sets the ortho size to 0, which only an orthographic projection
    // uses.
    InitDefaults();
    ProjectionValues values;
    if (ReadProjection(projection, &values)) {
        m_bOrthographic = values.orthographic;
        m_Aspect = values.aspect;
        m_Fov = values.fov;
        m_NearPlane = values.nearPlane;
        m_FarPlane = values.farPlane;
        m_OrthoWidth = values.orthoWidth;
        m_OrthoHeight = values.orthoHeight;
    }
    UpdateProjection();
}

Camera::Camera(const Camera& source, const std::string& name)
    : Object(source, name), m_FlipMatrix(source.m_FlipMatrix), m_ReflectMatrix(source.m_ReflectMatrix),
      m_Projection(source.m_Projection), m_View(source.m_View), m_Up(source.m_Up), m_Right(source.m_Right),
      m_Fov(source.m_Fov), m_NearPlane(source.m_NearPlane), m_FarPlane(source.m_FarPlane),
      m_bReflected(source.m_bReflected), m_bSwapYZ(source.m_bSwapYZ), m_bCursorCaptured(source.m_bCursorCaptured),
      m_SavedCursorX(source.m_SavedCursorX), m_SavedCursorY(source.m_SavedCursorY), m_pTarget(source.m_pTarget),
      m_TargetPoint(source.m_TargetPoint), m_bHasTargetPoint(source.m_bHasTargetPoint),
      m_LockedHeight(source.m_LockedHeight), m_bLockHeight(source.m_bLockHeight),
      m_bHeightLocked(source.m_bHeightLocked), m_bOrthographic(source.m_bOrthographic),
      m_FovDuration(source.m_FovDuration), m_FovTimer(source.m_FovTimer), m_FovTarget(source.m_FovTarget),
      m_FovStart(source.m_FovStart), m_Aspect(source.m_Aspect), m_bKeepHorizontal(source.m_bKeepHorizontal),
      m_OrthoWidth(source.m_OrthoWidth), m_OrthoHeight(source.m_OrthoHeight)
{
    // A plain array cannot be initialised from another array in the member list, so the planes are
    // copied here.
    std::copy(std::begin(source.m_Frustum), std::end(source.m_Frustum), m_Frustum);
}

Camera::~Camera()
{
    // The registry is told only when one is present.
    if (CObjectInformationManager* information = CObjectInformationManager::PeekInstance())
        information->ForgetCamera(this);
}

void Camera::InitDefaults()
{
    // The defaults are a 90-degree vertical field of view, planes from 10 to 10000 and a 4:3
    // aspect. The flip matrix negates y, and the default reflection plane is z = 0.
    m_Fov = D3DX_PI / 2;
    m_NearPlane = 10;
    m_FarPlane = 10000;
    m_Aspect = 4.0f / 3.0f;
    D3DXMatrixScaling(&m_FlipMatrix, 1, -1, 1);
    SetReflectionPlane(D3DXPLANE(0, 0, 1, 0));
    D3DXMatrixIdentity(&m_View);
    // The field-of-view clock counts a change down to 0.
    m_FovTimer.SetSpeed(-1);
}

void Camera::UpdateProjection()
{
    float fov = m_Fov;
    if (m_bKeepHorizontal)
        fov = 2.0f * std::atan2(std::tan(m_Fov / 2) * 4.0f / 3.0f, m_Aspect);
    // An orthographic projection ignores the field of view.
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&m_Projection, m_OrthoWidth, m_OrthoHeight, m_NearPlane, m_FarPlane);
    else
        D3DXMatrixPerspectiveFovLH(&m_Projection, fov, m_Aspect, m_NearPlane, m_FarPlane);
}

void Camera::UpdateFovChange()
{
    // A duration of 0 means no change is running.
    if (m_FovDuration <= FLT_EPSILON)
        return;
    // The timer counts down from the duration, so t is the time left.
    const float t = static_cast<float>(m_FovTimer.GetTime());
    if (t > 0) {
        // At t equal to the duration s is 1, giving the start value. At half the duration s is
        // 0.5, the midpoint. At t equal to 0 s is 0, giving the target.
        const float s = 0.5f - 0.5f * std::cos(D3DX_PI * t / m_FovDuration);
        m_Fov = s * m_FovStart + (1 - s) * m_FovTarget;
    } else {
        m_Fov = m_FovTarget;
        m_FovDuration = 0;
    }
    UpdateProjection();
}

void Camera::UpdateViewMatrix()
{
    UpdateFovChange();
    D3DXMATRIX& world = MutableWorldMatrix();
    // The first update after locking records the world height. Every later update forces the
    // height back to it.
    if (m_bLockHeight) {
        if (m_bHeightLocked) {
            world._43 = m_LockedHeight;
        } else {
            m_LockedHeight = world._43;
            m_bHeightLocked = true;
        }
    }

    // Negating the third row reverses the node's z axis, so the inverse looks along the node's
    // negative z.
    D3DXMATRIX lookingDown = world;
    lookingDown._31 = -lookingDown._31;
    lookingDown._32 = -lookingDown._32;
    lookingDown._33 = -lookingDown._33;
    D3DXMatrixInverse(&m_View, nullptr, &lookingDown);

    if (m_pTarget || m_bHasTargetPoint) {
        // The eye is the raw world translation, so swapYZ does not apply to it. An object target
        // goes through its own GetWorldPosition.
        const D3DXVECTOR3 eye(world._41, world._42, world._43);
        const D3DXVECTOR3 target = m_pTarget ? m_pTarget->GetWorldPosition() : m_TargetPoint;
        const D3DXVECTOR3 up(0, 0, 1);
        D3DXMatrixLookAtLH(&m_View, &eye, &target, &up);
        // Mirrored from the right-handed scene into the left-handed view.
        m_View._11 = -m_View._11;
        m_View._21 = -m_View._21;
        m_View._31 = -m_View._31;
        m_View._41 = -m_View._41;
    }
    // The reflection is applied in world space before the view, and the y flip after it.
    if (m_bReflected)
        m_View = m_ReflectMatrix * m_View * m_FlipMatrix;
    // For this view matrix the first three columns are the camera's right, up and forward axes in
    // world space.
    m_Up = Normalised(D3DXVECTOR3(m_View._12, m_View._22, m_View._32));
    m_Right = Normalised(D3DXVECTOR3(m_View._11, m_View._21, m_View._31));
}

const D3DXPLANE* Camera::UpdateFrustumPlanes()
{
    // This uses the view as it stands, so UpdateViewMatrix has to run first, as Apply does.
    ExtractFrustumPlanes(m_Frustum, m_View * m_Projection);
    return m_Frustum;
}

D3DXVECTOR3 Camera::GetPickRay(float x, float y) const
{
    // Every point with these screen coordinates lies on the ray from the eye; any depth finds one.
    D3DXMATRIX viewProjection = m_View * m_Projection;
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    // Fractions map to clip space with y reversed: (0.5, 0.5) becomes (0, 0) and (0, 0) becomes
    // (-1, 1). A depth of -100 still gives a point on the ray.
    const D3DXVECTOR3 screen(2 * x - 1, 1 - 2 * y, -100);
    D3DXVECTOR3 point;
    D3DXVec3TransformCoord(&point, &screen, &inverse);
    // The ray is measured from GetWorldPosition, which exchanges y and z under swapYZ.
    const D3DXVECTOR3 away = point - GetWorldPosition();
    D3DXVECTOR3 ray;
    D3DXVec3Normalize(&ray, &away);
    return ray;
}

bool Camera::GetEulerAngles(float& x, float& y, float& z) const
{
    const D3DXMATRIX& m = GetWorldMatrix();
    // At a _13 of plus or minus 1, asin reaches its end and x and z share one axis. All of the
    // turn is then put into x.
    if (m._13 >= 1) {
        x = std::atan2(m._21, m._22);
        y = D3DX_PI / 2;
        z = 0;
        return false;
    }
    if (m._13 <= -1) {
        x = -std::atan2(m._21, m._22);
        y = -D3DX_PI / 2;
        z = 0;
        return false;
    }
    x = std::atan2(-m._23, m._33);
    y = std::asin(m._13);
    z = std::atan2(-m._12, m._11);
    return true;
}

void Camera::Apply(IDirect3DDevice9*)
{
    UpdateViewMatrix();
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The view is brought up to date, including any field-of-view change, before it is sent.
    states->SetTransform(D3DTS_VIEW, &m_View);
    states->SetTransform(D3DTS_PROJECTION, &m_Projection);
    UpdateFrustumPlanes();
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    // The position is written into the local matrix, not the world matrix. UpdateTransforms then
    // carries it to the world matrix.
    const D3DXVECTOR3 local = m_bSwapYZ ? SwapYZ(position) : position;
    D3DXMATRIX& matrix = MutableLocalMatrix();
    matrix._41 = local.x;
    matrix._42 = local.y;
    matrix._43 = local.z;
    UpdateTransforms();
}

D3DXVECTOR3 Camera::GetWorldPosition() const
{
    const D3DXVECTOR3 position = Object::GetWorldPosition();
    return m_bSwapYZ ? SwapYZ(position) : position;
}

D3DXVECTOR3 Camera::GetDirection()
{
    UpdateViewMatrix();
    // The third column is the viewing direction. Unlike GetUpVector, it is not exchanged under
    // swapYZ.
    return D3DXVECTOR3(m_View._13, m_View._23, m_View._33);
}

D3DXVECTOR3 Camera::GetUpVector()
{
    UpdateViewMatrix();
    return m_bSwapYZ ? SwapYZ(m_Up) : m_Up;
}

void Camera::SetNearPlane(float nearPlane)
{
    m_NearPlane = nearPlane;
    UpdateProjection();
}

void Camera::SetFarPlane(float farPlane)
{
    m_FarPlane = farPlane;
    UpdateProjection();
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    UpdateProjection();
}

void Camera::SetFov(float fov)
{
    m_Fov = fov;
    UpdateProjection();
}

void Camera::SetFov(float fov, float seconds)
{
    // A duration under FLT_EPSILON applies the new value at once.
    if (seconds < FLT_EPSILON) {
        m_Fov = fov;
    } else {
        // The change starts from the current value. UpdateFovChange moves it on with each view
        // update.
        m_FovStart = m_Fov;
        m_FovTarget = fov;
        m_FovTimer.SetTime(seconds);
        m_FovDuration = seconds;
    }
    UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height)
{
    m_OrthoWidth = width;
    m_OrthoHeight = height;
    UpdateProjection();
}

void Camera::SetKeepHorizontal(bool keepHorizontal)
{
    m_bKeepHorizontal = keepHorizontal;
    UpdateProjection();
}

void Camera::SetTargetObject(Object* target)
{
    // An object and a point exclude each other; setting one clears the other.
    m_pTarget = target;
    m_bHasTargetPoint = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3& point)
{
    m_TargetPoint = point;
    m_bHasTargetPoint = true;
    m_pTarget = nullptr;
}

void Camera::ClearTarget()
{
    m_pTarget = nullptr;
    m_bHasTargetPoint = false;
    m_TargetPoint = D3DXVECTOR3(0, 0, 0);
}

D3DXVECTOR3 Camera::GetTargetPosition() const
{
    if (m_pTarget)
        return m_pTarget->GetWorldPosition();
    // With no target the result is the origin.
    return m_bHasTargetPoint ? m_TargetPoint : D3DXVECTOR3(0, 0, 0);
}

void Camera::SetReflectionPlane(const D3DXPLANE& plane)
{
    // The matrix is used only while the camera is reflected.
    D3DXMatrixReflect(&m_ReflectMatrix, &plane);
}
