/*
 * Tests units made without a script: when their mesh is hidden by the camera's view test, when
 * skinning is switched off, and which mesh objects the manager's per-frame refresh moves. The
 * fixture builds a camera 50 above the origin, computes its frustum planes and makes it the
 * scene's current camera. The manager has no Lua state, so the test deletes its units itself.
 * Frame is one full step: Tick sets the timer, manager.Update refreshes the units, and then the
 * scene's transform update runs the skinning modifiers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "LuaSceneFixture.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Mesh.h"
#include "Scripting/AnimationController.h"
#include "Scripting/SkeletalAnimationModifier.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Timer.h"

namespace {

// Units without scripts under a camera 50 above the origin looking down: a unit at the origin stands in
// its view, one at x = 1000 outside it.
class UnitVisibilityTest : public ScriptingTest::LuaSceneFixture {
protected:
    void SetUp() override
    {
        LuaSceneFixture::SetUp();
        AddEffect("Plain", 1);
        AddMaterial("Stone");
        manager.SetScene(scene.get());
        camera = std::make_unique<Camera>("Eye");
        // The local matrix, the world transform, the view and the frustum planes are set up in
        // that order; the view test reads the planes, so they have to be computed last.
        camera->SetLocalMatrix(SceneTest::Translation(0, 0, 50));
        camera->UpdateWorldTransform(SceneTest::Identity());
        camera->UpdateViewMatrix();
        camera->UpdateFrustumPlanes();
        scene->SetCurrentCamera(camera.get());
    }
    void TearDown() override
    {
        scene->SetCurrentCamera(nullptr);
        // The loop keeps deleting the first unit until the count reaches zero, so it ends only
        // because deleting a unit takes it out of the manager's list.
        while (manager.GetUnitCount() > 0)
            delete manager.GetUnitByIndex(0);
        LuaSceneFixture::TearDown();
    }

    CUnit* MakeUnit(const std::string& name, float x)
    {
        AddUnitObjects(name + "_Dummy", name + "_Mesh", x, 0);
        return manager.CreateUnitWithoutScript(name + "_Dummy", name + "_Mesh", name);
    }

    // A unit whose dummy also carries a skinned body of three vertices, all bound to one bone beside it.
    CUnit* MakeSkinnedUnit(const std::string& name, float x)
    {
        CUnit* unit = MakeUnit(name, x);
        Object* dummy = unit->GetDummyObject();
        AddGeom(name + "_Hip", {}, dummy);
        // Positions (0,0,0), (1,0,0) and (0,1,0). BodyHeight reads the first of these, so its
        // height follows the hip bone directly.
        const std::vector<SceneTest::SkinnedVertex> vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                                {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                                {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}}};
        AddGeom(name + "_Body", {SceneTest::SkinnedRecord(vertices, {{name + "_Hip", 0}})}, dummy);
        // Registers the body as skinned by the hip, which gives the controller the skinned object
        // whose modifier Skinning returns.
        unit->GetController().AddSkeletalAnimation("walk", 0, 30, scene.get(), name + "_Hip", name + "_Body");
        return unit;
    }

    static SkeletalAnimationModifierSSE& Skinning(CUnit* unit)
    {
        // at(0) throws if the unit has no skinned object, so this may be used only on units from
        // MakeSkinnedUnit.
        return *unit->GetController().GetSkinnedObjects().at(0)->modifier;
    }

    // The height of the first vertex of the unit's body as the skinning last wrote it.
    float BodyHeight(const std::string& name) const
    {
        Mesh* mesh = scene->FindGeomObject(name + "_Body")->GetMesh(0);
        // Reads the first 12 bytes of the buffer as three floats, so it relies on the position
        // being the first field of the vertex.
        const auto* data = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
        float position[3];
        std::memcpy(position, data, sizeof(position));
        return position[2];
    }

    void RaiseHip(const std::string& name, float z) const
    {
        scene->GetObjects().at(name + "_Hip")->SetLocalMatrix(SceneTest::Translation(0, 0, z));
    }

    static void Tick()
    {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(static_cast<float>(timer->GetTime()) + 0.05f);
        timer->SetFrameTime(0.05f);
    }

    // The frame: the units first, then the scene's own update, which runs the modifiers.
    void Frame()
    {
        Tick();
        manager.Update(nullptr);
        scene->GetRoot()->UpdateTransforms();
    }

    std::unique_ptr<Camera> camera;
    // Built with no Lua state, which is why Update is called with nullptr here.
    UnitManager manager{nullptr};
};

}  // namespace

TEST_F(UnitVisibilityTest, OnlyTheUnitOutOfViewHidesItsMeshAndStopsSkinning)
{
    CUnit* near = MakeSkinnedUnit("Near", 0);
    CUnit* far = MakeSkinnedUnit("Far", 1000);
    near->SetUsageFrustumCulling(true);
    far->SetUsageFrustumCulling(true);
    // One frame is enough: the far unit at x = 1000 is both hidden and has its skinning
    // deactivated.
    Frame();
    EXPECT_TRUE(near->GetMeshObject()->IsVisible());
    EXPECT_FALSE(far->GetMeshObject()->IsVisible());
    EXPECT_TRUE(Skinning(near).IsActive());
    EXPECT_FALSE(Skinning(far).IsActive());
    ASSERT_TRUE(SkeletalAnimationModifierSSE::IsEnabled());

    RaiseHip("Near", 1);
    RaiseHip("Far", 1);
    Frame();
    EXPECT_FLOAT_EQ(BodyHeight("Near"), 1);
    // Both hips were raised by 1, but only the near body was skinned again (0 + 1 = 1); the far
    // body keeps its old height of 0.
    EXPECT_FLOAT_EQ(BodyHeight("Far"), 0);

    // Without the view test the unit is shown and skinned again.
    far->SetUsageFrustumCulling(false);
    // Turning culling off shows the mesh and reactivates skinning at once, before any frame runs.
    EXPECT_TRUE(far->GetMeshObject()->IsVisible());
    EXPECT_TRUE(Skinning(far).IsActive());
    Frame();
    EXPECT_FLOAT_EQ(BodyHeight("Far"), 1);
    EXPECT_TRUE(Skinning(near).IsActive());
}

// The unit's update brings its objects to the step's place at once; the skinning waits for the scene's
// update, where the bones have their new pose.
TEST_F(UnitVisibilityTest, TheRefreshMovesTheObjectsButLeavesTheSkinningToTheScene)
{
    CUnit* unit = MakeSkinnedUnit("Walker", 0);
    RaiseHip("Walker", 2);
    unit->GetDummyObject()->SetLocalMatrix(SceneTest::Translation(3, 0, 0));
    Tick();
    manager.Update(nullptr);
    // _41 is the x translation of the world matrix: the mesh follows the dummy to x = 3 after the
    // manager's update alone.
    EXPECT_EQ(unit->GetMeshObject()->GetWorldMatrix()._41, 3);
    // The height stays 0 until the scene's update applies the hip raised by 2.
    EXPECT_FLOAT_EQ(BodyHeight("Walker"), 0);
    EXPECT_TRUE(Skinning(unit).IsActive());
    scene->GetRoot()->UpdateTransforms();
    EXPECT_FLOAT_EQ(BodyHeight("Walker"), 2);
}

TEST_F(UnitVisibilityTest, TheRefreshSkipsMeshObjectsRewrittenEveryFrameHiddenOrOutOfView)
{
    struct Case {
        const char* name;
        float x;
        int meshes;
        int dynamicMeshes;
        bool hidden;
        bool refreshed;
    };
    // Columns: name, x, mesh count, dynamic mesh count, hidden, refreshed. Only a mesh object with
    // every mesh dynamic is skipped for being dynamic; a single dynamic mesh out of two still lets
    // the refresh run.
    const Case cases[] = {
        {"Plain", 0, 1, 0, false, true},         {"OneOfTwoDynamic", 0, 2, 1, false, true},
        {"AllDynamic", 0, 2, 2, false, false},   {"Hidden", 0, 1, 0, true, false},
        {"OutOfView", 1000, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        Object* dummy = AddPlain(name + "_Dummy", nullptr, SceneTest::Translation(c.x, 0, 0));
        const std::vector<ScenePack::Mesh> boxes(size_t(c.meshes), SceneTest::BoxRecord({-1, -1, 0}, {1, 1, 2}));
        GeomObject* mesh = AddGeom(name + "_Mesh", boxes, dummy);
        for (int i = 0; i < c.dynamicMeshes; ++i)
            mesh->GetMesh(i)->SetVertexBufferUsage(mesh->GetMesh(i)->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
        CUnit* unit = manager.CreateUnitWithoutScript(name + "_Dummy", name + "_Mesh", name);
        ASSERT_NE(unit, nullptr) << name;
        // The view test is switched on only for the unit at x = 1000, so the units at the origin
        // are judged by their dynamic meshes or their visibility alone.
        unit->SetUsageFrustumCulling(c.x != 0);
        if (c.hidden)
            mesh->SetVisible(false, false);
        dummy->SetLocalMatrix(SceneTest::Translation(c.x + 5, 0, 0));
        Tick();
        manager.Update(nullptr);
        // A refreshed mesh follows the dummy to x + 5; a skipped one stays where it was, for
        // example 1000 rather than 1005 for OutOfView.
        EXPECT_EQ(mesh->GetWorldMatrix()._41, c.refreshed ? c.x + 5 : c.x) << name;
    }
}
