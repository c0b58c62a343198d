#include <gtest/gtest.h>

#include <vector>

#include "MeshFixture.h"
#include "Scene/Culling/Occluders.h"
#include "Scene/Model/Camera.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "SceneTestSupport.h"

namespace {

using SceneTest::AddVertex212;
using SceneTest::kFvf212;
using SceneTest::MeshRecord;
using SceneTest::Translation;
using SceneTest::TriangleRecord;

// A camera node at `eye` looking along +y (sign 1) or -y (sign -1), with +z up.
D3DXMATRIX LookingAlongY(float sign, const D3DXVECTOR3& eye)
{
    return D3DXMATRIX(sign, 0, 0, 0, 0, 0, 1, 0, 0, -sign, 0, 0, eye.x, eye.y, eye.z, 1);
}

// An occluder quad of 10 by 10 in its local xy plane, turned upright into the world's xz plane at y = 0.
class OccludersTest : public SceneTest::MeshFixture {
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        std::vector<float> floats;
        AddVertex212(floats, -5, -5, 0);
        AddVertex212(floats, -5, 5, 0);
        AddVertex212(floats, 5, 5, 0);
        AddVertex212(floats, 5, -5, 0);
        occluderMesh = Keep(new Mesh(ToMeshDescription(MeshRecord(kFvf212, floats, {0, 1, 2, 0, 2, 3})), scene.get(),
                                     &occluder, 0, false));
        occluder.SetLocalMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1));
        occluder.UpdateWorldTransform(SceneTest::Identity());
        camera.SetNearPlane(1);
        root.AddChild(&camera);
        box = Build(TriangleRecord());  // box (0, 0, 0) to (1, 1, 0)
        box->SetOccluderManager(&manager);
    }

    // Puts the camera there, applies it and runs the frame's occluder step.
    void ViewFrom(float sign, const D3DXVECTOR3& eye)
    {
        camera.SetLocalMatrix(LookingAlongY(sign, eye));
        root.UpdateTransforms();
        camera.Apply(m_device);
        manager.Cull(SceneView(&camera, nullptr));
    }

    bool BoxHiddenAt(float x, float y, float z)
    {
        const D3DXMATRIX world = Translation(x, y, z);
        m_device->SetTransform(D3DTS_WORLD, &world);
        return box->UpdateOcclusion();
    }

    GeomObject occluder{"Occluder01"};
    Camera camera{"Camera01"};
    Object root{"SceneRoot"};
    COccluderManager manager;
    Mesh* occluderMesh = nullptr;
    Mesh* box = nullptr;
};

}  // namespace

TEST_F(OccludersTest, AnOccluderTakesTheRectangleOfItsFirstMeshAndSwitchesTheManagerOn)
{
    EXPECT_FALSE(manager.IsActive());
    manager.Cull(SceneView(&camera, nullptr));  // nothing added yet: nothing to do
    EXPECT_EQ(manager.GetCamera(), nullptr);

    GeomObject empty("EmptyOccluder");
    manager.AddOccluder(&empty);  // no mesh, no rectangle
    EXPECT_TRUE(manager.GetOccluders().empty());
    manager.AddOccluder(&occluder, *occluderMesh);
    ASSERT_EQ(manager.GetOccluders().size(), 1u);
    const OccluderQuad& quad = manager.GetOccluders()[0];
    EXPECT_EQ(quad.object, &occluder);
    SceneTest::ExpectNear(quad.corners[0], D3DXVECTOR3(-5, -5, 0));
    SceneTest::ExpectNear(quad.corners[1], D3DXVECTOR3(-5, 5, 0));
    SceneTest::ExpectNear(quad.corners[2], D3DXVECTOR3(5, 5, 0));
    SceneTest::ExpectNear(quad.corners[3], D3DXVECTOR3(5, -5, 0));
    for (const D3DXPLANE& plane : quad.planes)
        EXPECT_EQ(plane, D3DXPLANE(0, 0, 0, 0));

    ViewFrom(1, D3DXVECTOR3(0, -10, 0));
    EXPECT_TRUE(manager.IsActive());
    EXPECT_EQ(manager.GetCamera(), &camera);
    ASSERT_EQ(manager.GetActiveOccluders().size(), 1u);
    SceneTest::ExpectNear(manager.GetActiveOccluders()[0].corners[1], D3DXVECTOR3(-5, 0, 5));
}

TEST_F(OccludersTest, AnOccluderHidesABoxBehindItAndNotOnceTheCameraHasMovedToTheOtherSide)
{
    manager.AddOccluder(&occluder, *occluderMesh);
    ViewFrom(1, D3DXVECTOR3(0, -10, 0));
    EXPECT_TRUE(BoxHiddenAt(0, 5, 0));
    EXPECT_TRUE(BoxHiddenAt(-4, 30, 2));       // the volume widens behind the quad
    EXPECT_FALSE(BoxHiddenAt(0, -5, 0));       // between the camera and the quad
    EXPECT_FALSE(BoxHiddenAt(4.5f, 0.5f, 0));  // just behind the quad, reaching past its edge at x = 5
    EXPECT_TRUE(BoxHiddenAt(5.5f, 5, 0));      // further back the volume is wider than the quad
    EXPECT_FALSE(BoxHiddenAt(0, 5, 9));        // above the quad's top edge as seen from the camera

    ViewFrom(-1, D3DXVECTOR3(0, 20, 0));
    ASSERT_EQ(manager.GetActiveOccluders().size(), 1u);
    EXPECT_FALSE(BoxHiddenAt(0, 5, 0));  // now in front of the quad
    EXPECT_TRUE(BoxHiddenAt(0, -5, 0));
}

TEST_F(OccludersTest, AQuadOutOfViewOrBehindTheCameraBuildsNoVolume)
{
    manager.AddOccluder(&occluder, *occluderMesh);
    ViewFrom(-1, D3DXVECTOR3(0, -10, 0));  // looking away from the quad
    EXPECT_TRUE(manager.GetActiveOccluders().empty());
    EXPECT_FALSE(BoxHiddenAt(0, 5, 0));

    ViewFrom(1, D3DXVECTOR3(100, -10, 0));  // looking past it
    EXPECT_TRUE(manager.GetActiveOccluders().empty());
}

TEST_F(OccludersTest, WithoutACameraTheFrameKeepsNoVolumeAndHidesNothing)
{
    manager.AddOccluder(&occluder, *occluderMesh);
    ViewFrom(1, D3DXVECTOR3(0, -10, 0));
    ASSERT_TRUE(BoxHiddenAt(0, 5, 0));

    manager.Cull(SceneView());
    EXPECT_TRUE(manager.GetActiveOccluders().empty());
    EXPECT_FALSE(manager.IsActive());
    EXPECT_FALSE(BoxHiddenAt(0, 5, 0));
}

TEST_F(OccludersTest, ADisabledManagerHidesNothingUntilItIsEnabledAgain)
{
    manager.AddOccluder(&occluder, *occluderMesh);
    ViewFrom(1, D3DXVECTOR3(0, -10, 0));
    ASSERT_TRUE(BoxHiddenAt(0, 5, 0));
    manager.Disable();
    EXPECT_FALSE(BoxHiddenAt(0, 5, 0)) << "the last step's volume is gone with it";
    ViewFrom(1, D3DXVECTOR3(0, -10, 0));
    EXPECT_FALSE(BoxHiddenAt(0, 5, 0)) << "and no step builds another";
    manager.Enable();
    manager.Cull(SceneView(&camera, nullptr));
    EXPECT_TRUE(BoxHiddenAt(0, 5, 0));
}
