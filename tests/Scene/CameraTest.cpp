/*
 * Tests the scene's Camera, built either directly by name or from a pack record that
 * ScenePackWriter::AddCamera writes and CreatePackCamera reads back. They cover the field of view
 * and planes recovered from a stored projection, aspect changes, timed field-of-view changes, the
 * view matrix, pick rays, swapped Y/Z axes, the frustum published by Apply, reflection, and
 * copying. Each test starts with the debug timer at time 0, so timed changes have a known start. A
 * camera's view is computed only after its parent's UpdateTransforms has given it a world matrix.
 */
#include <gtest/gtest.h>

#include <memory>
#include <cmath>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "SceneTestSupport.h"
#include "Support/RecordingDeviceFixture.h"

using namespace SceneTest;

namespace {

// Compares all sixteen entries and names the row and column that differ; a tolerance of 0 demands
// exact equality.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = 1e-4f)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.m[row][column], expected.m[row][column], tolerance) << row << "," << column;
}

// The return type is a value, so the record is copied out before the local scene is destroyed.
ScenePack::Camera CameraRecord(const D3DXMATRIX& projection, const D3DXMATRIX& world = Identity())
{
    ScenePack::Scene scene;
    return *ScenePackWriter::AddCamera(&scene, "Camera01", world, projection);
}

// A node at `eye` whose negative z axis looks along +y (world) with +z up.
D3DXMATRIX LookingAlongY(const D3DXVECTOR3& eye)
{
    // Rows are the images of the node's axes (row-vector convention): x stays x, y becomes world
    // +z (up), z becomes world −y, and the last row places the node at `eye`.
    return D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, eye.x, eye.y, eye.z, 1);
}

// The camera under a scene root with the given local matrix, its transforms and view brought up to date.
void HangUnderRoot(Camera& camera, Object& root, const D3DXMATRIX& local)
{
    // The local matrix must be set before UpdateTransforms derives the world matrix, and the view
    // must be updated last, because it is built from that world matrix.
    camera.SetLocalMatrix(local);
    root.AddChild(&camera);
    root.UpdateTransforms();
    camera.UpdateViewMatrix();
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Timed field-of-view changes measure their progress against this timer, so it must start
        // at 0 in every test.
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(0);
    }
};

}  // namespace

TEST_F(CameraTest, APackCameraTakesItsProjectionApart)
{
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, D3DX_PI / 4, 4.0f / 3.0f, 1, 1000);
    const std::unique_ptr<Camera> cameraPack = CreatePackCamera(CameraRecord(perspective));
    Camera& camera = *cameraPack;
    EXPECT_EQ(camera.GetType(), Object::kCamera);
    EXPECT_FALSE(camera.IsOrthographic());
    // The angle is read back from the stored perspective matrix; a perspective camera reports an
    // orthographic width of 0.
    EXPECT_NEAR(camera.GetFov(), D3DX_PI / 4, 1e-5f);
    EXPECT_EQ(camera.GetOrthoWidth(), 0.0f);
    ExpectMatrixNear(camera.GetProjectionMatrix(), perspective, 1e-3f);

    D3DXMATRIX orthographic;
    // An orthographic projection 200 wide and 100 high is recognised as orthographic and rebuilt
    // almost exactly.
    D3DXMatrixOrthoLH(&orthographic, 200, 100, 1, 1000);
    const std::unique_ptr<Camera> flatPack = CreatePackCamera(CameraRecord(orthographic));
    Camera& flat = *flatPack;
    EXPECT_TRUE(flat.IsOrthographic());
    ExpectMatrixNear(flat.GetProjectionMatrix(), orthographic, 1e-5f);

    // A matrix the values cannot be read from keeps the defaults.
    const std::unique_ptr<Camera> brokenPack = CreatePackCamera(CameraRecord(D3DXMATRIX()));
    Camera& broken = *brokenPack;
    // The fallbacks are a field of view of π/2, a near plane of 10 and a far plane of 10000, and
    // they still give a finite projection.
    EXPECT_FLOAT_EQ(broken.GetFov(), D3DX_PI / 2);
    EXPECT_FLOAT_EQ(broken.GetNearPlane(), 10.0f);
    EXPECT_FLOAT_EQ(broken.GetFarPlane(), 10000.0f);
    EXPECT_TRUE(std::isfinite(broken.GetProjectionMatrix()._11));
}

TEST_F(CameraTest, AspectChangesKeepTheVerticalFieldOfViewUnlessTheHorizontalOneIsKept)
{
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, 1.0f, 4.0f / 3.0f, 1, 1000);
    const std::unique_ptr<Camera> cameraPack = CreatePackCamera(CameraRecord(perspective));
    Camera& camera = *cameraPack;
    camera.SetAspect(16.0f / 9.0f);
    // _22 is cot(fovY/2), so 2·atan(1/_22) recovers the vertical angle, which stays at 1.0 when
    // the aspect goes from 4:3 to 16:9.
    EXPECT_NEAR(2 * std::atan(1 / camera.GetProjectionMatrix()._22), 1.0f, 1e-5f);

    camera.SetKeepHorizontal(true);
    // With the horizontal angle kept, tan(fovY/2)·aspect stays at tan(0.5)·4/3 ≈ 0.728, so at 16:9
    // tan(fovY/2) ≈ 0.410 and fovY ≈ 0.778.
    const float fovY = 2 * std::atan(1 / camera.GetProjectionMatrix()._22);
    EXPECT_NEAR(std::tan(fovY / 2) * 16.0f / 9.0f, std::tan(0.5f) * 4.0f / 3.0f, 1e-5f);
}

TEST_F(CameraTest, AFieldOfViewChangeFollowsACosineOverItsDuration)
{
    Camera camera("Free");
    camera.SetFov(1.0f);
    // Starts a change from 1 to 2 lasting 2 seconds, following 1 + (1 − cos(π·t/2))/2: about 1.146
    // at t = 0.5, 1.5 at t = 1, and held at 2 once t passes 2.
    camera.SetFov(2.0f, 2.0f);
    // A quarter of the way the cosine has moved the angle a little from where it started.
    GetGlobalTimer()->SetTime(0.5f);
    camera.UpdateViewMatrix();
    EXPECT_NEAR(camera.GetFov(), 1.0f + 0.5f - 0.5f * std::cos(D3DX_PI / 4), 1e-5f);
    GetGlobalTimer()->SetTime(1.0f);
    camera.UpdateViewMatrix();
    EXPECT_NEAR(camera.GetFov(), 1.5f, 1e-5f);
    GetGlobalTimer()->SetTime(2.5f);
    camera.UpdateViewMatrix();
    EXPECT_FLOAT_EQ(camera.GetFov(), 2.0f);
    GetGlobalTimer()->SetTime(3.0f);
    // Without a duration the angle is set at once, and nothing is left of the earlier change.
    camera.SetFov(1.2f);
    camera.UpdateViewMatrix();
    EXPECT_FLOAT_EQ(camera.GetFov(), 1.2f);  // the change has ended
}

TEST_F(CameraTest, TheViewLooksDownTheNodeZAxisMirroredLeftToRight)
{
    Camera camera("Free");
    Object root("SceneRoot");
    HangUnderRoot(camera, root, LookingAlongY(D3DXVECTOR3(1, 2, 3)));
    // The direction and up vector come straight from LookingAlongY: +y and +z.
    ExpectNear(camera.GetDirection(), D3DXVECTOR3(0, 1, 0));
    ExpectNear(camera.GetUpVector(), D3DXVECTOR3(0, 0, 1));

    // Looking at a target: LookAtLH with z up, its first column negated.
    camera.SetTargetPoint(D3DXVECTOR3(10, 20, 3));
    camera.UpdateViewMatrix();
    D3DXMATRIX expected;
    const D3DXVECTOR3 eye(1, 2, 3), target(10, 20, 3), up(0, 0, 1);
    // Negating the first column mirrors the view left to right, the same as negating camera-space
    // x.
    D3DXMatrixLookAtLH(&expected, &eye, &target, &up);
    for (int row = 0; row < 4; ++row)
        expected.m[row][0] = -expected.m[row][0];
    ExpectMatrixNear(camera.GetViewMatrix(), expected);
    D3DXVECTOR3 toTarget;
    const D3DXVECTOR3 towards = target - eye;
    D3DXVec3Normalize(&toTarget, &towards);
    ExpectNear(camera.GetDirection(), toTarget);
}

TEST_F(CameraTest, APickRayLeadsFromTheEyeBackToItsPointOfTheViewport)
{
    Camera camera("Free");
    Object root("SceneRoot");
    HangUnderRoot(camera, root, LookingAlongY(D3DXVECTOR3(1, 2, 3)));
    const D3DXVECTOR3 direction = camera.GetDirection();
    // The centre of the viewport, (0.5, 0.5), gives the view direction itself.
    ExpectNear(camera.GetPickRay(0.5f, 0.5f), direction);

    const D3DXMATRIX viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
    // Viewport coordinates run from 0 to 1 with y pointing down, so a point 50 units along the ray
    // projects to x = 2u − 1 and y = 1 − 2v; for example, (0.25, 0.75) lands at (−0.5, −0.5).
    const float points[][2] = {{0, 0}, {1, 0}, {0.25f, 0.75f}, {1, 1}, {0.9f, 0.1f}};
    for (const auto& point : points) {
        const D3DXVECTOR3 ray = camera.GetPickRay(point[0], point[1]);
        EXPECT_NEAR(D3DXVec3Length(&ray), 1, 1e-5f);
        const D3DXVECTOR3 along = D3DXVECTOR3(1, 2, 3) + ray * 50;
        D3DXVECTOR3 screen;
        D3DXVec3TransformCoord(&screen, &along, &viewProjection);
        EXPECT_NEAR(screen.x, 2 * point[0] - 1, 1e-4f) << point[0] << "," << point[1];
        EXPECT_NEAR(screen.y, 1 - 2 * point[1], 1e-4f) << point[0] << "," << point[1];
        EXPECT_GT(D3DXVec3Dot(&ray, &direction), 0) << "in front of the eye";
    }
}

TEST_F(CameraTest, SwappedAxesAreGivenAndReportedAsYZ)
{
    Camera camera("Free");
    Object root("SceneRoot");
    root.AddChild(&camera);
    // With swapping on, the position (1,2,3) is stored locally as (1,3,2). The root is the
    // identity, so the world position is reported back as (1,2,3) only because it is swapped on
    // the way out.
    camera.SetSwapYZ(true);
    camera.SetPosition(D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(camera.GetLocalPosition(), D3DXVECTOR3(1, 3, 2));
    root.UpdateTransforms();
    EXPECT_EQ(camera.GetWorldPosition(), D3DXVECTOR3(1, 2, 3));
}

TEST_F(CameraTest, ApplyPublishesTheCameraItsMatricesAndItsFrustum)
{
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    // The camera lives in its own block so that it is destroyed before the managers are torn down
    // and the device is checked for release.
    ASSERT_NE(device, nullptr);
    {
        Camera camera("Free");
        camera.SetNearPlane(10);
        camera.SetLocalMatrix(LookingAlongY(D3DXVECTOR3(0, 0, 0)));
        Object root("SceneRoot");
        root.AddChild(&camera);
        root.UpdateTransforms();
        camera.Apply(device);

        CDeviceStateManager* states = CDeviceStateManager::GetInstance();
        ExpectMatrixNear(*states->GetTransform(D3DTS_VIEW), camera.GetViewMatrix());
        ExpectMatrixNear(*states->GetTransform(D3DTS_PROJECTION), camera.GetProjectionMatrix());
        const D3DXPLANE* frustum = camera.GetFrustumPlanes();
        for (int i = 0; i < Camera::kFrustumPlanes; ++i)
            EXPECT_GT(PlaneDotPoint(frustum[i], D3DXVECTOR3(0, 20, 0)), 0.0f) << i;
        // Plane 4 is the near plane: points at 5 and 9.99 lie outside it and a point at 10.01 lies
        // inside. Plane 5 is the far plane, and 20000 lies beyond it.
        EXPECT_LT(PlaneDotPoint(frustum[4], D3DXVECTOR3(0, 5, 0)), 0.0f);
        // The near plane lies at the near distance.
        EXPECT_LT(PlaneDotPoint(frustum[4], D3DXVECTOR3(0, 9.99f, 0)), 0.0f);
        EXPECT_GT(PlaneDotPoint(frustum[4], D3DXVECTOR3(0, 10.01f, 0)), 0.0f);
        EXPECT_LT(PlaneDotPoint(frustum[5], D3DXVECTOR3(0, 20000, 0)), 0.0f);
        // The node's x axis points to the right of the picture.
        EXPECT_LT(PlaneDotPoint(frustum[1], D3DXVECTOR3(1000, 20, 0)), 0.0f);
        EXPECT_LT(PlaneDotPoint(frustum[0], D3DXVECTOR3(-1000, 20, 0)), 0.0f);
    }
    TestSupport::DestroyManagers();
    TestSupport::ExpectReleased(device);
}

TEST_F(CameraTest, AReflectedViewMirrorsInTheWaterPlaneThenFlipsY)
{
    Camera camera("Water");
    Object root("SceneRoot");
    HangUnderRoot(camera, root, LookingAlongY(D3DXVECTOR3(0, 0, 5)));
    const D3DXMATRIX plain = camera.GetViewMatrix();
    camera.SetReflected(true);
    camera.UpdateViewMatrix();
    D3DXMATRIX reflect, flip;
    const D3DXPLANE water(0, 0, 1, 0);
    D3DXMatrixReflect(&reflect, &water);
    D3DXMatrixScaling(&flip, 1, -1, 1);
    // Read in row-vector order, a world point is first reflected in the plane z = 0, then put
    // through the plain view, then has its y negated.
    ExpectMatrixNear(camera.GetViewMatrix(), reflect * plain * flip);
}

TEST_F(CameraTest, ACopyUnderANewNameKeepsEverySettingAndHangsBesideTheSource)
{
    Object root("SceneRoot");
    Object target("Target");
    Camera camera("Free");
    camera.SetOrthoSize(30, 20);
    camera.SetKeepHorizontal(true);
    camera.SetAspect(16.0f / 9.0f);
    camera.SetNearPlane(2);
    camera.SetFarPlane(500);
    camera.SetTargetObject(&target);
    camera.SetLockHeight(true);
    camera.SetSwapYZ(true);
    camera.SetReflected(true);
    camera.SetFov(1.0f);
    camera.SetFov(2.0f, 2.0f);
    // Every setting differs from the defaults, and a field-of-view change is still in progress, so
    // the copy has to carry all of them.
    HangUnderRoot(camera, root, LookingAlongY(D3DXVECTOR3(1, 2, 3)));
    // Brings the planes up to date so that the copy's planes have valid values to be compared
    // with.
    camera.UpdateFrustumPlanes();

    Camera copy(camera, "Copy");
    EXPECT_EQ(copy.GetName(), "Copy");
    EXPECT_EQ(copy.GetParent(), &root);
    EXPECT_EQ(copy.GetType(), Object::kCamera);
    EXPECT_FLOAT_EQ(copy.GetAspect(), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(copy.GetNearPlane(), 2.0f);
    EXPECT_FLOAT_EQ(copy.GetFarPlane(), 500.0f);
    EXPECT_FLOAT_EQ(copy.GetOrthoWidth(), 30.0f);
    EXPECT_EQ(copy.GetTargetObject(), &target);
    // Tolerance 0: the copy's matrices must equal the source's exactly.
    ExpectMatrixNear(copy.GetProjectionMatrix(), camera.GetProjectionMatrix(), 0);
    ExpectMatrixNear(copy.GetViewMatrix(), camera.GetViewMatrix(), 0);
    for (int plane = 0; plane < Camera::kFrustumPlanes; ++plane)
        EXPECT_EQ(copy.GetFrustumPlanes()[plane], camera.GetFrustumPlanes()[plane]) << plane;
    EXPECT_EQ(copy.GetWorldPosition(), camera.GetWorldPosition()) << "y and z stay swapped";
    // The field-of-view change goes on in the copy as in the source.
    GetGlobalTimer()->SetTime(1.0f);
    camera.UpdateViewMatrix();
    copy.UpdateViewMatrix();
    EXPECT_NEAR(copy.GetFov(), 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(copy.GetFov(), camera.GetFov());
    ExpectMatrixNear(copy.GetViewMatrix(), camera.GetViewMatrix(), 0);
}
