// A camera: the scene node through which the scene is seen. Its view follows its node's world matrix (the
// key-frame path of its pack) or looks at a target; its projection is rebuilt whenever a parameter changes.
// Applying a camera sends its view and projection to the device through the state cache and computes its
// six frustum planes; the scene's frame view takes them from there.
//
// The scene is modelled right-handed with +Z up while device views are left-handed: every view built here
// is mirrored left to right. The camera looks along its node's negative z axis with the node's y axis up.
#pragma once

#include "Graphics/ViewMatrixSource.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Model/Object.h"
#include "Utils/Timer.h"

// What a camera takes from its projection matrix: perspective when _44 is not above 0, else orthographic.
struct ProjectionValues {
    bool orthographic = false;
    float aspect = 0;
    float fov = 0;  // vertical, in radians
    float nearPlane = 0;
    float farPlane = 0;
    float orthoWidth = 0;  // 0 for a perspective matrix
    float orthoHeight = 0;
};

// False, leaving `values` alone, for a matrix the values cannot be derived from (a zero _11, _22 or _33, a
// perspective _33 of 1, or results that are not finite).
bool ReadProjection(const D3DXMATRIX& projection, ProjectionValues* values);

class Camera : public Object, public IViewMatrixSource, public IBillboardCamera {
public:
    static constexpr int kFrustumPlanes = 6;  // left, right, top, bottom, near, far

    explicit Camera(const std::string& name);
    // Aspect, field of view, near and far planes and the orthographic flag and size come from the loaded
    // projection matrix; a matrix they cannot be read from leaves the defaults.
    Camera(const ObjectDescription& description, const D3DXMATRIX& projection);
    // A copy of every setting of `source` under a new name; its node is copied as Object's copy does it.
    Camera(const Camera& source, const std::string& name);
    // A camera that goes leaves the object-information registry.
    ~Camera() override;

    int GetType() const override { return kCamera; }
    D3DXVECTOR3 GetWorldPosition() const override;

    // Sends view and projection to the device and computes the frustum planes. The device argument is not
    // used: the state cache's device is.
    virtual void Apply(IDirect3DDevice9* device);
    // Writes the local translation (y and z exchanged with swapYZ) and updates the subtree.
    virtual void SetPosition(const D3DXVECTOR3& position);
    // Runs a field-of-view change, the height lock, the target look-at and the reflection.
    void UpdateViewMatrix() override;
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_Projection; }
    // Replaces the projection until a parameter of it changes; passes that zoom or shift the view use it.
    void SetProjectionMatrix(const D3DXMATRIX& projection) { m_Projection = projection; }

    // The world viewing direction, after bringing the view up to date.
    D3DXVECTOR3 GetDirection();
    D3DXVECTOR3 GetUpVector() override;
    D3DXVECTOR3 GetRightVector() const { return m_Right; }

    void SetNearPlane(float nearPlane);
    void SetFarPlane(float farPlane);
    void SetAspect(float aspect);
    void SetFov(float fov);
    // Moves the field of view to `fov` over `seconds` along a cosine curve.
    void SetFov(float fov, float seconds);
    void SetOrthoSize(float width, float height);
    void SetKeepHorizontal(bool keepHorizontal);
    float GetFov() const { return m_Fov; }
    float GetNearPlane() const { return m_NearPlane; }
    float GetFarPlane() const { return m_FarPlane; }
    float GetAspect() const { return m_Aspect; }
    float GetOrthoWidth() const { return m_OrthoWidth; }
    float GetOrthoHeight() const { return m_OrthoHeight; }
    bool IsOrthographic() const { return m_bOrthographic; }

    void SetTargetObject(Object* target);
    void SetTargetPoint(const D3DXVECTOR3& point);
    void ClearTarget();
    Object* GetTargetObject() const { return m_pTarget; }
    D3DXVECTOR3 GetTargetPosition() const;
    void SetLockHeight(bool lockHeight) { m_bLockHeight = lockHeight; }
    void SetSwapYZ(bool swapYZ) { m_bSwapYZ = swapYZ; }
    void SetReflected(bool reflected) { m_bReflected = reflected; }
    void SetReflectionPlane(const D3DXPLANE& plane);

    // Computes the six planes from the view and projection as they stand.
    const D3DXPLANE* UpdateFrustumPlanes();
    // The six planes as last computed.
    const D3DXPLANE* GetFrustumPlanes() const { return m_Frustum; }
    // The world direction through a point of the viewport given as fractions (0 to 1, y downwards).
    D3DXVECTOR3 GetPickRay(float x, float y) const;
    // The rotation angles of the world matrix (row vectors: x about x, y about y, z about z); false, with z
    // 0, when y is a right angle and x and z cannot be told apart.
    bool GetEulerAngles(float& x, float& y, float& z) const;

    const D3DXMATRIX& GetBillboardWorldMatrix() const override { return GetWorldMatrix(); }
    const D3DXMATRIX& GetBillboardViewMatrix() const override { return m_View; }

protected:
    void UpdateProjection();
    // Moves a running field-of-view change on and rebuilds the projection.
    void UpdateFovChange();

    // What the steered cameras build their view from and remember of the cursor while they hold it.
    D3DXMATRIX m_FlipMatrix;
    D3DXMATRIX m_ReflectMatrix;
    D3DXMATRIX m_Projection;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_Up{0, 0, 0};
    D3DXVECTOR3 m_Right{0, 0, 0};
    float m_Fov = 0;
    float m_NearPlane = 0;
    float m_FarPlane = 0;
    bool m_bReflected = false;
    bool m_bSwapYZ = false;
    bool m_bCursorCaptured = false;
    int m_SavedCursorX = 0;
    int m_SavedCursorY = 0;

private:
    void InitDefaults();

    Object* m_pTarget = nullptr;
    D3DXVECTOR3 m_TargetPoint{0, 0, 0};
    bool m_bHasTargetPoint = false;
    float m_LockedHeight = 0;
    bool m_bLockHeight = false;
    bool m_bHeightLocked = false;
    D3DXPLANE m_Frustum[kFrustumPlanes]{};
    bool m_bOrthographic = false;
    float m_FovDuration = 0;
    CLocalTimer m_FovTimer;
    float m_FovTarget = 0;
    float m_FovStart = 0;
    float m_Aspect = 0;
    bool m_bKeepHorizontal = false;
    float m_OrthoWidth = 1;
    float m_OrthoHeight = 1;
};
