// Geometry objects: construction from pack records, copies and clones, visibility, bounds, ray queries,
// the screen rectangle, picking and what an object leaves behind when it goes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GeomFixture.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/QueryRenderTime.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace {

using SceneTest::BoxRecord;
using SceneTest::ExpectNear;
using SceneTest::GeomRecord;
using SceneTest::SquareRecord;
using SceneTest::Translation;
using SceneTest::TriangleRecord;

// Adds a light factory to the geometry fixture. Lights made here go through Keep, so the fixture's
// teardown deletes them with the other kept objects.
class GeomObjectTest : public SceneTest::GeomFixture {
protected:
    // A light record's light, kept by the fixture.
    Light* MakeLight(const std::string& name)
    {
        // The pack scene only holds the light record long enough for CreatePackLight to read it.
        // The returned light is released from its unique_ptr and handed to Keep, so the fixture
        // owns it.
        ScenePack::Scene pack;
        return Keep(CreatePackLight(*ScenePackWriter::AddLight(&pack, name, SceneTest::Identity())).release());
    }
};

TEST_F(GeomObjectTest, ARecordWithoutMeshFramesGivesAnEmptyObjectThatHasNoParts)
{
    // A record with no mesh frame gives an object with no meshes. Its box stays inverted, with min
    // at FLT_MAX and max at -FLT_MAX, so it encloses no point and the object is never in view.
    GeomObject* dummy = Make(GeomRecord("Dummy", {}));
    EXPECT_EQ(dummy->GetName(), "Dummy");
    EXPECT_EQ(dummy->GetType(), Object::kGeomObject);
    EXPECT_EQ(dummy->GetMeshCount(), 0);
    EXPECT_EQ(dummy->GetPartCount(), 0) << "a render queue asks it for no part";
    ExpectNear(dummy->GetBoxMin(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX), 0);
    ExpectNear(dummy->GetBoxMax(), D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX), 0);
    EXPECT_FALSE(dummy->IsTransparent());
    EXPECT_FALSE(dummy->IsInView(m_view));
    EXPECT_EQ(dummy->GetVertexCount(), 0u);
    EXPECT_TRUE(dummy->GetMeshFrames().empty());
}

// Worked box: the meshes span (0,0,0)-(1,2,3) and (-4,1,1)-(-3,1.5,6). Their union is
// (-4,0,0)-(1,2,6), of size (5,2,6). Moved by (5,5,5) it becomes (1,5,5)-(6,7,11). Each box has 8
// vertices and 12 triangles, so 16 and 24 in all.
TEST_F(GeomObjectTest, OneMeshFrameGivesOneMeshPerRecordWithItsOwnerIndexAndTheBoxOverAll)
{
    AddMaterial("Stone");
    GeomObject* rock =
        Make(GeomRecord("Rock", {BoxRecord({0, 0, 0}, {1, 2, 3}), BoxRecord({-4, 1, 1}, {-3, 1.5f, 6})}, {5, 5, 5}));
    ASSERT_EQ(rock->GetMeshCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rock->GetMesh(i)->GetOwner(), rock);
        EXPECT_EQ(rock->GetMesh(i)->GetMeshIndex(), uint32_t(i));
        EXPECT_EQ(rock->GetMesh(i)->GetRefCount(), 1);
    }
    ExpectNear(rock->GetBoxMin(), D3DXVECTOR3(-4, 0, 0));
    ExpectNear(rock->GetBoxMax(), D3DXVECTOR3(1, 2, 6));
    D3DXVECTOR3 size, worldMin, worldMax;
    rock->GetBoundingBoxSize(&size);
    ExpectNear(size, D3DXVECTOR3(5, 2, 6));
    rock->GetWorldBoundingBoxMin(&worldMin, false);
    rock->GetWorldBoundingBoxMax(&worldMax, false);
    ExpectNear(worldMin, D3DXVECTOR3(1, 5, 5));
    ExpectNear(worldMax, D3DXVECTOR3(6, 7, 11));
    EXPECT_EQ(rock->GetVertexCount(), 16u);
    EXPECT_EQ(rock->GetTriangleCount(), 24u);
    // With a single frame the object keeps no mesh-frame list; only two or more frames are kept as
    // morph keys.
    EXPECT_TRUE(rock->GetMeshFrames().empty()) << "one frame is static geometry";
}

TEST_F(GeomObjectTest, MorphFramesKeepTheirTimesAndTheMeshesComeFromTheFirstFrame)
{
    ScenePack::GeomObject record = GeomRecord("Flag", {});
    // Frame times are given as 0, 100 and 250 and read back as 0, 0.1 and 0.25, so each stored
    // time is the record's value divided by 1000.
    for (int time : {0, 100, 250}) {
        ScenePack::MeshFrame* frame = record.add_meshframe();
        frame->set_time(time);
        *frame->add_mesh() = TriangleRecord();
    }
    GeomObject* flag = Make(record);
    EXPECT_EQ(flag->GetMeshCount(), 1);
    const std::vector<float> expected = {0, 0.1f, 0.25f};
    ASSERT_EQ(flag->GetMeshTrack().GetKeyCount(), 3u);
    ASSERT_EQ(flag->GetMeshFrames().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(flag->GetMeshTrack().GetKeyTime(i), expected[i]);
        EXPECT_FLOAT_EQ(flag->GetMeshFrames()[i].time, expected[i]);
    }
}

TEST_F(GeomObjectTest, ACopyHangsUnderTheSourcesParentAndSharesOrClonesTheMeshes)
{
    AddMaterial("Stone");
    GeomObject* parent = Keep(new GeomObject("Parent"));
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord(), TriangleRecord()}));
    GeomObject* child = Keep(new GeomObject("Pebble"));
    parent->AddChild(rock);
    rock->AddChild(child);
    rock->SetAmbientColor(0x00112233);
    rock->SetCullMode(2);
    rock->SetRenderState(D3DRS_FOGSTART, 7);
    // Asking for part 0 makes the source build a part before it is copied, so the check at the end
    // can show that a copy builds its own part instead of taking the source's.
    rock->GetPart(0);

    // The copy-constructor flag decides the vertex buffers. False shares the source's buffer, and
    // true makes a separate one named after the source object, the mesh index and "_clone". In
    // both cases each mesh is a new object owned by the copy, with a reference count of 1.
    GeomObject* shared = Keep(new GeomObject(*rock, "RockShared", false));
    GeomObject* own = Keep(new GeomObject(*rock, "RockOwn", true));
    for (GeomObject* copy : {shared, own}) {
        EXPECT_EQ(copy->GetParent(), parent);
        // Copies hang under the source's parent but take none of its children.
        EXPECT_EQ(copy->GetChildCount(), 0);
        EXPECT_EQ(copy->GetAmbientColor(), 0x00112233u);
        EXPECT_EQ(copy->GetCullMode(), 2);
        EXPECT_EQ(copy->GetRenderStateMap().at(D3DRS_FOGSTART), 7);
        ASSERT_EQ(copy->GetMeshCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(copy->GetMesh(i), rock->GetMesh(i));
            EXPECT_EQ(copy->GetMesh(i)->GetOwner(), copy);
            EXPECT_EQ(copy->GetMesh(i)->GetMeshIndex(), uint32_t(i));
            EXPECT_EQ(copy->GetMesh(i)->GetRefCount(), 1);
        }
    }
    EXPECT_EQ(shared->GetMesh(1)->GetVertexBuffer(), rock->GetMesh(1)->GetVertexBuffer());
    EXPECT_NE(own->GetMesh(1)->GetVertexBuffer(), rock->GetMesh(1)->GetVertexBuffer());
    EXPECT_EQ(std::string(own->GetMesh(1)->GetVertexBuffer()->GetName()), "Rock_mesh01_clone");
    EXPECT_NE(own->GetPart(0), rock->GetPart(0)) << "parts belong to one object";
}

TEST_F(GeomObjectTest, ARenderTimeRecordIsMadeOnceAndNotCopied)
{
    GeomObject* parent = Keep(new GeomObject("Parent"));
    GeomObject* rock = Keep(new GeomObject("Rock"));
    parent->AddChild(rock);
    EXPECT_EQ(rock->GetRenderTimeQuery(), nullptr);
    const size_t before = GetQueryRenderTimeEntities().size();
    // The first call appends one record to the global list, with value 1 and room for at least six
    // entries. A second call returns the same record and does not grow the list.
    rock->CreateRenderTimeQuery();
    CQueryRenderTimeEntity* record = rock->GetRenderTimeQuery();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value, 1u);
    EXPECT_GE(record->wideList.capacity(), 6u);
    rock->CreateRenderTimeQuery();
    EXPECT_EQ(rock->GetRenderTimeQuery(), record);
    ASSERT_EQ(GetQueryRenderTimeEntities().size(), before + 1);
    EXPECT_EQ(GetQueryRenderTimeEntities().back().get(), record);

    // A copy starts with no render-time record. Clearing the source's record only detaches it; the
    // global list still holds it.
    GeomObject* copy = Keep(new GeomObject(*rock, "RockCopy", false));
    EXPECT_EQ(copy->GetRenderTimeQuery(), nullptr);
    rock->ClearRenderTimeQuery();
    EXPECT_EQ(rock->GetRenderTimeQuery(), nullptr);
    EXPECT_EQ(GetQueryRenderTimeEntities().size(), before + 1) << "the list keeps the record";
}

TEST_F(GeomObjectTest, ClonesTakeTheSuffixAndShareOneSuffixedMaterialPerSourceMaterial)
{
    Material* stone = AddMaterial("Stone");
    GeomObject* parent = Keep(new GeomObject("Parent"));
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord("Stone")}));
    GeomObject* pebble = Make(GeomRecord("Pebble", {TriangleRecord("Stone")}));
    parent->AddChild(rock);
    parent->AddChild(pebble);

    // Both clones use the suffix "_red" against one scene. The first creates "Stone_red" there,
    // and the second finds and reuses that material rather than making another one.
    GeomObject* rockClone = rock->Clone("_red", scene.get(), nullptr, false, true, false);
    GeomObject* pebbleClone = pebble->Clone("_red", scene.get(), nullptr, false, true, false);
    EXPECT_EQ(rockClone->GetName(), "Rock_red");
    Material* red = scene->FindMaterial("Stone_red");
    ASSERT_NE(red, nullptr);
    EXPECT_NE(red, stone);
    EXPECT_EQ(red->GetName(), "Stone_red");
    EXPECT_EQ(rockClone->GetMesh(0)->GetMaterial(), red);
    EXPECT_EQ(pebbleClone->GetMesh(0)->GetMaterial(), red) << "the second clone reuses the material";
    EXPECT_EQ(rock->GetMesh(0)->GetMaterial(), stone) << "the source keeps its material";

    EXPECT_EQ(rockClone->GetParent(), parent);
    EXPECT_EQ(scene->FindObject("Rock_red", Object::kGeomObject), rockClone) << "attached clones join the scene";
    // A lookup by kPlainObject also finds the geometry clone.
    EXPECT_EQ(scene->FindObject("Pebble_red", Object::kPlainObject), pebbleClone);
}

TEST_F(GeomObjectTest, WhereAClonesHangsAndWhetherItJoinsTheScene)
{
    AddMaterial("Stone");
    GeomObject* parent = Keep(new GeomObject("Parent"));
    GeomObject* other = Keep(new GeomObject("Other"));
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord()}));
    parent->AddChild(rock);

    // Clones that do not join the scene are passed to Keep so teardown deletes them. The given new
    // parent is ignored here and the clone stays beside its source.
    GeomObject* loose = Keep(rock->Clone("_loose", scene.get(), other, false, false, false));
    EXPECT_EQ(loose->GetParent(), parent) << "without attach the clone stays under the source's parent";
    EXPECT_EQ(scene->FindObject("Rock_loose", Object::kPlainObject), nullptr);

    // With these flags the clone moves under the given parent, leaves the source's parent without
    // it, joins the scene and gets its own vertex buffer.
    GeomObject* placed = rock->Clone("_placed", scene.get(), other, true, true, false);
    EXPECT_EQ(placed->GetParent(), other);
    EXPECT_FALSE(parent->HasChild(placed));
    EXPECT_EQ(scene->FindObject("Rock_placed", Object::kGeomObject), placed);
    EXPECT_NE(placed->GetMesh(0)->GetVertexBuffer(), rock->GetMesh(0)->GetVertexBuffer());

    // Without a scene no suffixed material can be made, so the mesh keeps the source's material.
    GeomObject* sceneless = Keep(rock->Clone("_bare", nullptr, nullptr, false, true, false));
    EXPECT_EQ(sceneless->GetMesh(0)->GetMaterial(), rock->GetMesh(0)->GetMaterial())
        << "without a scene the clone keeps the source's material";
}

TEST_F(GeomObjectTest, ARecursiveCloneCopiesTheGeometrySubtreeBelowTheNewClone)
{
    AddMaterial("Stone");
    GeomObject* root = Keep(new GeomObject("Root"));
    GeomObject* tree = Make(GeomRecord("Tree", {TriangleRecord()}));
    GeomObject* branch = Make(GeomRecord("Branch", {TriangleRecord()}));
    GeomObject* leaf = Make(GeomRecord("Leaf", {TriangleRecord()}));
    Light* lamp = MakeLight("Lamp");
    root->AddChild(tree);
    tree->AddChild(branch);
    tree->AddChild(lamp);
    branch->AddChild(leaf);

    // The last flag clones the subtree. Geometry children are cloned with the same suffix below
    // the new clone, while the light child is skipped.
    GeomObject* copy = tree->Clone("_2", scene.get(), nullptr, false, true, true);
    EXPECT_EQ(copy->GetParent(), root);
    ASSERT_EQ(copy->GetChildCount(), 1) << "the light is not cloned";
    Object* branchCopy = copy->GetChild(0);
    EXPECT_EQ(branchCopy->GetName(), "Branch_2");
    ASSERT_EQ(branchCopy->GetChildCount(), 1);
    EXPECT_EQ(branchCopy->GetChild(0)->GetName(), "Leaf_2");
    EXPECT_EQ(scene->FindObject("Leaf_2", Object::kGeomObject), branchCopy->GetChild(0));
    EXPECT_EQ(tree->GetChildCount(), 2) << "the source's subtree is unchanged";

    // Unattached, the children's clones stay beside their sources, and are not cloned again in turn.
    GeomObject* loose = Keep(tree->Clone("_3", scene.get(), nullptr, false, false, true));
    EXPECT_EQ(loose->GetChildCount(), 0);
    ASSERT_EQ(tree->GetChildCount(), 3);
    EXPECT_EQ(tree->GetChild(2)->GetName(), "Branch_3");
    // These clones of the children were added to the source's subtree, so they are kept for
    // teardown.
    Keep(tree->GetChild(2));
    ASSERT_EQ(branch->GetChildCount(), 2);
    EXPECT_EQ(branch->GetChild(1)->GetName(), "Leaf_3");
    Keep(branch->GetChild(1));
}

TEST_F(GeomObjectTest, ACloneTheSceneWouldRefuseLeavesNoTrace)
{
    AddMaterial("Stone");
    GeomObject* parent = Keep(new GeomObject("Parent"));
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord()}));
    GeomObject* branch = Make(GeomRecord("Branch", {TriangleRecord()}));
    parent->AddChild(rock);
    rock->AddChild(branch);
    // Registering "Rock_2" first makes the clone's name collide. The refused clone returns null
    // and logs the error. It also clones no material, which shows the name is checked before
    // anything is created.
    auto* taken = new GeomObject("Rock_2");
    ASSERT_TRUE(scene->AddObject(taken));

    SceneTest::LogWatch log;
    EXPECT_EQ(rock->Clone("_2", scene.get(), nullptr, false, true, true), nullptr);
    EXPECT_NE(log.Text().find("ERROR: object \"Rock_2\" already exists in the scene!"), std::string::npos);
    EXPECT_EQ(parent->GetChildCount(), 1) << "no clone hangs beside the source";
    EXPECT_EQ(scene->FindObject("Rock_2", Object::kPlainObject), taken);
    EXPECT_EQ(scene->FindObject("Branch_2", Object::kPlainObject), nullptr) << "nor is its subtree cloned";
    EXPECT_EQ(scene->FindMaterial("Stone_2"), nullptr);

    // A child whose clone is refused is left out of an accepted clone.
    auto* takenBranch = new GeomObject("Branch_3");
    ASSERT_TRUE(scene->AddObject(takenBranch));
    GeomObject* copy = rock->Clone("_3", scene.get(), nullptr, false, true, true);
    ASSERT_NE(copy, nullptr);
    // "Branch_3" is already taken, so the branch's clone is refused. The rock's clone is still
    // accepted, but it has no children.
    EXPECT_EQ(copy->GetChildCount(), 0);
    EXPECT_EQ(scene->FindObject("Branch_3", Object::kPlainObject), takenBranch);
    EXPECT_EQ(rock->GetChildCount(), 1);

    // Unattached clones never join the scene, so a taken name does not stop them.
    EXPECT_NE(Keep(rock->Clone("_2", scene.get(), nullptr, false, false, false)), nullptr);
}

TEST_F(GeomObjectTest, HidingASubtreeSkipsLightsAndWhatHangsBelowThem)
{
    GeomObject* top = Keep(new GeomObject("Top"));
    GeomObject* child = Keep(new GeomObject("Child"));
    GeomObject* grandchild = Keep(new GeomObject("Grandchild"));
    Light* lamp = MakeLight("Lamp");
    GeomObject* underLamp = Keep(new GeomObject("UnderLamp"));
    top->AddChild(child);
    child->AddChild(grandchild);
    top->AddChild(lamp);
    lamp->AddChild(underLamp);

    // Hiding with the recursive flag stops at lights. Objects hanging under the lamp keep their
    // visibility.
    top->SetVisible(false, true);
    EXPECT_FALSE(top->IsVisible());
    EXPECT_FALSE(child->IsVisible());
    EXPECT_FALSE(grandchild->IsVisible());
    EXPECT_TRUE(underLamp->IsVisible());

    // Without the recursive flag only the object itself changes; its child stays hidden.
    top->SetVisible(true, false);
    EXPECT_TRUE(top->IsVisible());
    EXPECT_FALSE(child->IsVisible());
}

TEST_F(GeomObjectTest, TheWorldBoxWithChildrenTakesInTheGeometrySubtree)
{
    AddMaterial("Stone");
    GeomObject* rock = Make(GeomRecord("Rock", {BoxRecord({0, 0, 0}, {1, 1, 1})}, {10, 0, 0}));
    // Moss and spore are built without Make, and Place runs once on the rock after the parenting.
    // Their world matrices then include their parents' translations.
    GeomObject* moss = Keep(
        CreatePackGeomObject(GeomRecord("Moss", {BoxRecord({0, 0, 0}, {1, 1, 1})}, {0, 0, 5}), scene.get()).release());
    GeomObject* spore =
        Keep(CreatePackGeomObject(GeomRecord("Spore", {BoxRecord({0, 0, 0}, {1, 1, 1})}, {0, -3, 0}), scene.get())
                 .release());
    rock->AddChild(moss);
    moss->AddChild(spore);
    Place(rock);

    D3DXVECTOR3 low, high;
    rock->GetWorldBoundingBoxMin(&low, true);
    rock->GetWorldBoundingBoxMax(&high, true);
    // Worked box: the rock covers (10,0,0)-(11,1,1). The moss at local (0,0,5) adds
    // (10,0,5)-(11,1,6). The spore at (0,-3,0) under the moss adds (10,-3,5)-(11,-2,6). The union
    // is (10,-3,0)-(11,1,6), and without children the max is (11,1,1).
    ExpectNear(low, D3DXVECTOR3(10, -3, 0));
    ExpectNear(high, D3DXVECTOR3(11, 1, 6));
    rock->GetWorldBoundingBoxMax(&high, false);
    ExpectNear(high, D3DXVECTOR3(11, 1, 1));
}

TEST_F(GeomObjectTest, TheNearestRayHitWinsWhateverTheOrderOfTheMeshes)
{
    AddMaterial("Stone");
    // The squares at z = -3 and -5 are given in both orders, so the hit at -3 cannot come from
    // whichever mesh happens to be tested first.
    for (const auto& order : {std::vector<float>{-3, -5}, std::vector<float>{-5, -3}}) {
        GeomObject* wall = Make(GeomRecord("Wall", {SquareRecord(order[0]), SquareRecord(order[1])}));
        D3DXVECTOR3 hit;
        ASSERT_TRUE(wall->IntersectRayNearest(&hit, D3DXVECTOR3(0.2f, 0.1f, 0), D3DXVECTOR3(0, 0, -1)));
        ExpectNear(hit, D3DXVECTOR3(0.2f, 0.1f, -3));
        // The squares span only x in [-1, 1], so a ray at x = 5 misses both.
        EXPECT_FALSE(wall->IntersectRayNearest(&hit, D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(0, 0, -1)));
    }
}

TEST_F(GeomObjectTest, PickingCastsTheRayThroughThePixelAndGivesTheDistanceInFrontOfTheEye)
{
    AddMaterial("Stone");
    SetViewport(0, 0, 200, 100);
    ApplyCamera();
    GeomObject* wall = Make(GeomRecord("Wall", {SquareRecord(0)}, {0, 0, -40}));
    float distance = 0;
    // Pixel (100, 50) is the centre of the 200 by 100 viewport, so the ray runs straight down -z
    // and meets the wall 40 units ahead.
    ASSERT_TRUE(wall->IntersectRay(100, 50, &distance));
    EXPECT_NEAR(distance, 40, 1e-2);
    EXPECT_FALSE(wall->IntersectRay(5, 5, &distance));

    // Behind the eye the same line still meets the wall, at a negative distance.
    GeomObject* behind = Make(GeomRecord("Behind", {SquareRecord(0)}, {0, 0, 25}));
    ASSERT_TRUE(behind->IntersectRay(100, 50, &distance));
    EXPECT_NEAR(distance, -25, 1e-2);

    // A mesh whose last frustum test found it out of view is not asked.
    wall->IsInView(m_view);
    behind->IsInView(m_view);
    EXPECT_FALSE(behind->IntersectRay(100, 50, &distance));
    EXPECT_TRUE(wall->IntersectRay(100, 50, nullptr));
}

// The render-target pixel of a world point under the camera and the viewport.
D3DXVECTOR2 PixelOf(const Camera& camera, const D3DVIEWPORT9& viewport, const D3DXVECTOR3& point)
{
    const D3DXMATRIX viewProjection = camera.GetViewMatrix() * camera.GetProjectionMatrix();
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &point, &viewProjection);
    // Normalised x in [-1, 1] maps across the viewport's width from its X, and y is flipped so +1
    // is the top edge. Example: (0, 0) in a viewport at (30, 20) of size 400 by 300 gives pixel
    // (230, 170).
    return D3DXVECTOR2(float(viewport.X) + (ndc.x + 1) / 2 * float(viewport.Width),
                       float(viewport.Y) + (1 - ndc.y) / 2 * float(viewport.Height));
}

TEST_F(GeomObjectTest, TheScreenRectangleIsInRenderTargetPixelsInsideTheViewAndAtItsEdges)
{
    AddMaterial("Stone");
    const D3DVIEWPORT9 viewport{30, 20, 400, 300, 0, 1};
    SetViewport(viewport.X, viewport.Y, viewport.Width, viewport.Height);
    Camera* camera = ApplyCamera();

    // A box around the line of sight lies around the viewport's centre.
    GeomObject* inside = Make(GeomRecord("Inside", {BoxRecord({-2, -1, -1}, {2, 1, 1})}, {0, 0, -50}));
    float minX, minY, maxX, maxY;
    inside->GetScreenRect(camera, &minX, &minY, &maxX, &maxY);
    EXPECT_NEAR((minX + maxX) / 2, 30 + 200, 1e-2);
    EXPECT_NEAR((minY + maxY) / 2, 20 + 150, 1e-2);
    // The corner (2,1,-49) lies on the box's face nearest the eye, so it projects farthest from
    // the centre and sets the rectangle's half extent.
    const D3DXVECTOR2 nearCorner = PixelOf(*camera, viewport, D3DXVECTOR3(2, 1, -49));
    EXPECT_NEAR(std::max(std::fabs(minX - 230), std::fabs(maxX - 230)), std::fabs(nearCorner.x - 230), 1e-2);
    EXPECT_NEAR(std::max(std::fabs(minY - 170), std::fabs(maxY - 170)), std::fabs(nearCorner.y - 170), 1e-2);

    // A box that reaches far out on one side is clipped to the viewport's edge there; its inner side is where
    // its corners project.
    GeomObject* straddling = Make(GeomRecord("Straddling", {BoxRecord({-1000, -1, -1}, {2, 1, 1})}, {0, 0, -50}));
    straddling->GetScreenRect(camera, &minX, &minY, &maxX, &maxY);
    const float innerX = PixelOf(*camera, viewport, D3DXVECTOR3(2, 0, -49)).x;
    // The far side runs out to x = -1000. Where the inner corner lands decides which viewport edge
    // that side is clamped to: if it lands right of centre, the clamp is at left edge 30,
    // otherwise at right edge 430.
    if (innerX > 230) {
        EXPECT_FLOAT_EQ(minX, 30) << "clipped to the viewport's left edge";
        EXPECT_NEAR(maxX, innerX, 1e-2);
    } else {
        EXPECT_FLOAT_EQ(maxX, 430) << "clipped to the viewport's right edge";
        EXPECT_NEAR(minX, innerX, 1e-2);
    }
    EXPECT_GE(minY, 20);
    EXPECT_LE(maxY, 320);

    // Wholly behind the camera nothing is in view.
    GeomObject* behind = Make(GeomRecord("Behind", {BoxRecord({-1, -1, -1}, {1, 1, 1})}, {0, 0, 50}));
    behind->GetScreenRect(camera, &minX, &minY, &maxX, &maxY);
    // A box wholly behind the camera leaves the rectangle at its starting values: minX FLT_MAX and
    // maxX FLT_MIN.
    EXPECT_EQ(minX, FLT_MAX);
    EXPECT_EQ(maxX, FLT_MIN);
}

TEST_F(GeomObjectTest, AnObjectThatGoesLeavesItsParentItsChildrenTheRegistryAndTheSelection)
{
    GeomObject* parent = Keep(new GeomObject("Parent"));
    GeomObject* child = Keep(new GeomObject("Child"));
    // The object is not kept, because the test deletes it itself.
    auto* going = new GeomObject("Going");
    parent->AddChild(going);
    going->AddChild(child);
    CObjectInformationManager* information = CObjectInformationManager::GetInstance();
    information->SetSelected(going);
    const size_t entries = information->GetEntries().size();

    // Deletion removes the object from its parent's children, detaches its child, clears the
    // selection that pointed at it and drops its one registry entry.
    delete going;
    EXPECT_EQ(parent->GetChildCount(), 0);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(information->GetSelected(), nullptr);
    EXPECT_EQ(information->GetEntries().size(), entries - 1);
    for (CObjectInformation* entry : information->GetEntries())
        EXPECT_NE(entry->GetName(), "Going");
}

TEST_F(GeomObjectTest, MaterialsTransparencyAndMeshSettingsReachEveryMesh)
{
    Material* stone = AddMaterial("Stone");
    // A diffuse alpha of 0 makes this material transparent.
    Material* glass = AddMaterial("Glass", {{"DiffuseAlpha", 0}});
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord("Stone"), TriangleRecord("Stone")}));
    EXPECT_FALSE(rock->IsTransparent());

    // The new material comes first and the one to replace second, so every mesh using stone is
    // switched to glass.
    rock->ReplaceMaterial(glass, stone);
    EXPECT_EQ(rock->GetMesh(1)->GetMaterial(), glass);
    EXPECT_TRUE(rock->GetMesh(1)->IsTransparent());
    EXPECT_TRUE(rock->IsTransparent());
    // Replacing glass with null leaves each mesh's own transparency flag set. The object still
    // reports itself as not transparent, because only a material makes it so.
    rock->ReplaceMaterial(nullptr, glass);
    EXPECT_EQ(rock->GetMesh(0)->GetMaterial(), nullptr);
    EXPECT_TRUE(rock->GetMesh(0)->IsTransparent()) << "no material leaves the mesh's transparency";
    EXPECT_FALSE(rock->IsTransparent()) << "without a material the object is not transparent";

    rock->ReplaceMaterial(stone, nullptr);
    // The object's alpha reference is written through to its meshes' material, which here is stone
    // again.
    rock->SetAlphaRef(77);
    EXPECT_EQ(stone->GetAlphaRef(), 77);
    rock->SetCullMode(3);
    EXPECT_EQ(rock->GetMesh(0)->GetCullMode(), 3u);
    EXPECT_EQ(rock->GetMesh(1)->GetCullMode(), 3u);

    EXPECT_FALSE(rock->IsSkinned());
    // Turning skinning on also turns off frustum culling on the meshes.
    rock->SetSkinning(true);
    EXPECT_TRUE(rock->IsSkinned());
    EXPECT_FALSE(rock->GetMesh(0)->IsCullingEnabled());

    Mesh* second = rock->GetMesh(1);
    // The extra reference keeps the mesh alive through RemoveMesh. Afterwards its count is back to
    // 1, and the final Release drops that last reference.
    second->AddRef();
    rock->RemoveMesh(second);
    EXPECT_EQ(rock->GetMeshCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    second->Release();
}

}  // namespace
