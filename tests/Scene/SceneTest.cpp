/*
 * Tests how the scene registers objects, using a fixture whose helpers build unregistered pack
 * geometry objects and lights. Each test registers objects with AddObject and then checks what the
 * scene derives from them. That covers root adoption, billboard and occluder flags taken from the
 * name, render-queue and occluder-list membership, light slots, lookups by kind and removal.
 * Registered objects are deleted by the scene. Any object it refuses or gives back must be handed
 * to Keep so that the fixture deletes it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GeomFixture.h"
#include "Scene/Culling/Occluders.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/ScenePackObjects.h"

using namespace SceneTest;

namespace {

// Objects registered with the fixture's scene, which owns them; objects the scene does not keep (refused or
// removed) go to the fixture for deleting.
class SceneTest : public GeomFixture {
protected:
    // A pack geometry object with one box mesh (or none), not yet registered.
    GeomObject* NewGeom(const std::string& name, bool withMesh = true)
    {
        // With a mesh, the object gets one box record from the origin to (1,1,1), so it adds
        // exactly one entry to the render queue once registered.
        std::vector<ScenePack::Mesh> meshes;
        if (withMesh)
            meshes.push_back(BoxRecord({0, 0, 0}, {1, 1, 1}));
        // The released raw pointer has no owner until the test passes it to Register or to Keep.
        return CreatePackGeomObject(GeomRecord(name, meshes), scene.get()).release();
    }
    Light* NewLight(const std::string& name)
    {
        // The pack exists only so the writer has somewhere to put a light record with an identity
        // transform.
        ScenePack::Scene pack;
        return CreatePackLight(*ScenePackWriter::AddLight(&pack, name, Identity())).release();
    }
    Object* Register(Object* object)
    {
        // A refusal fails the test but still returns the object, and the object's name in the
        // message identifies which case failed.
        EXPECT_TRUE(scene->AddObject(object)) << object->GetName();
        return object;
    }
    bool InOccluders(const GeomObject* object) const
    {
        // Scans every occluder quad and reports true if any quad's owner pointer is this object.
        for (const OccluderQuad& quad : scene->GetOccluderManager()->GetOccluders())
            if (quad.object == object)
                return true;
        return false;
    }
};

}  // namespace

TEST_F(SceneTest, StartsWithAnEmptyRootAndNoCamera)
{
    GeomObject* root = scene->GetRoot();
    ASSERT_NE(root, nullptr);
    // The root exists before any object is registered, but it is not counted among the scene's
    // objects and has no camera or queue entries.
    EXPECT_EQ(root->GetName(), "SceneRoot");
    EXPECT_EQ(root->GetMeshCount(), 0);
    // The root is reached only through GetRoot, never by name.
    EXPECT_EQ(scene->FindObject("SceneRoot", Object::kPlainObject), nullptr);
    EXPECT_TRUE(scene->GetObjects().empty());
    EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(scene->GetRenderQueue().GetCount(), 0);
}

TEST_F(SceneTest, BillboardPrefixesAtTheStartOfTheName)
{
    struct Case {
        const char* name;
        bool billboard;
        bool upright;
    };
    // Pack objects start upright.
    const Case cases[] = {
        {"bb_Tree", true, true},     {"bb2_Leaf", true, false}, {"Tree_bb_1", false, true},
        {"Tree_bb2_1", false, true}, {"BB_Tree", false, true},
    };
    // The objects have no mesh, so only the name decides the flags: bb_ makes an upright
    // billboard, bb2_ makes a billboard that is not upright, and the prefix counts only at the
    // start and in lower case.
    for (const Case& c : cases) {
        Object* object = Register(NewGeom(c.name, false));
        EXPECT_EQ(object->IsBillboard(), c.billboard) << c.name;
        EXPECT_EQ(object->IsUpright(), c.upright) << c.name;
    }
}

TEST_F(SceneTest, RootAdoptsOnlyObjectsWithoutParent)
{
    // A parentless object is hung under the root when registered.
    Object* parent = Register(NewGeom("Parent", false));
    GeomObject* child = NewGeom("Child", false);
    // The child is linked before registration, so registration keeps Parent as its parent and the
    // root ends up with one child.
    parent->AddChild(child);
    Register(child);

    EXPECT_EQ(parent->GetParent(), scene->GetRoot());
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(scene->GetRoot()->GetChildCount(), 1);
}

TEST_F(SceneTest, GeometryPartsJoinTheQueueAndMeshesSeeTheOccluders)
{
    GeomObject* rock = NewGeom("Rock");
    // Rock now has two meshes: the unit box from NewGeom and a second box from (2,2,2) to (3,3,3).
    rock->AddMesh(new Mesh(ToMeshDescription(BoxRecord({2, 2, 2}, {3, 3, 3})), scene.get(), rock, 1, false));
    Register(rock);
    GeomObject* dummy = static_cast<GeomObject*>(Register(NewGeom("Dummy", false)));

    // Two entries, one per mesh of Rock; the meshless Dummy adds none.
    EXPECT_EQ(scene->GetRenderQueue().GetCount(), 2);
    // Registration gives each mesh the scene's occluder manager.
    for (const Mesh* mesh : rock->GetMeshes())
        EXPECT_EQ(mesh->GetOccluderManager(), scene->GetOccluderManager());
    EXPECT_TRUE(dummy->IsVisible());
}

TEST_F(SceneTest, OccluderInTheNameHidesTheObjectAndFeedsTheOccluders)
{
    struct Case {
        const char* name;
        bool withMesh;
        bool occluder;
    };
    // Occluder must appear with this exact capitalisation, and the object must have a mesh; the
    // meshless OccluderDummy is not treated as an occluder.
    const Case cases[] = {
        {"WallOccluder01", true, true},
        {"Occluder", true, true},
        {"wall_occluder", true, false},
        {"OccluderDummy", false, false},
    };
    // Running total of meshes, so the queue counts go 1, 2, 3, 3: occluder meshes still join the
    // render queue even though their objects are hidden.
    int parts = 0;
    for (const Case& c : cases) {
        auto* object = static_cast<GeomObject*>(Register(NewGeom(c.name, c.withMesh)));
        parts += object->GetMeshCount();
        EXPECT_EQ(InOccluders(object), c.occluder) << c.name;
        EXPECT_EQ(object->IsVisible(), !c.occluder) << c.name;
        // Occluders get no occlusion queries, the same flag as their visibility but inverted.
        EXPECT_EQ(object->GetOcclusionQueries(), !c.occluder) << c.name;
        EXPECT_EQ(scene->GetRenderQueue().GetCount(), parts) << c.name;
    }
}

TEST_F(SceneTest, DuplicateNameIsRefusedBeforeAnythingIsLinked)
{
    GeomObject* first = static_cast<GeomObject*>(Register(NewGeom("Rock")));
    Object* parent = Register(NewGeom("Parent", false));
    // Keep is needed because the scene will refuse this object and never own it.
    GeomObject* second = Keep(NewGeom("Rock"));

    LogWatch log;
    EXPECT_FALSE(scene->AddObject(second));

    EXPECT_EQ(log.PlainText(), "ERROR: object \"Rock\" already exists in the scene!\n");
    EXPECT_EQ(scene->FindObject("Rock", Object::kPlainObject), first);
    // The refusal happens before any linking, so the second Rock has no parent and adds no queue
    // entry.
    EXPECT_EQ(second->GetParent(), nullptr);
    EXPECT_FALSE(scene->GetRoot()->HasChild(second));
    EXPECT_EQ(scene->GetRenderQueue().GetCount(), 1);
    EXPECT_EQ(parent->GetChildCount(), 0);
    // A null object is refused as well.
    EXPECT_FALSE(scene->AddObject(nullptr));
}

TEST_F(SceneTest, LightsAreEnabledAndNumberedInRegistrationOrder)
{
    Light* second = static_cast<Light*>(Register(NewLight("B_Lamp")));
    Light* first = static_cast<Light*>(Register(NewLight("A_Lamp")));

    // Registration order, not name order, decides the slots.
    const std::vector<Light*> expected = {second, first};
    EXPECT_EQ(scene->GetLights(), expected);
    EXPECT_EQ(scene->GetLightManager()->GetLights(), expected);
    // Registration enables each light and gives it the next free slot.
    EXPECT_TRUE(second->IsEnabled());
    EXPECT_EQ(second->GetSlot(), 0);
    EXPECT_EQ(first->GetSlot(), 1);
    // Lights add nothing to the render queue.
    EXPECT_EQ(scene->GetRenderQueue().GetCount(), 0);

    scene->DisableAllLights();
    // Disabling all lights clears their slots to -1; enabling them again gives back the slots in
    // registration order.
    EXPECT_EQ(second->GetSlot(), -1);
    scene->EnableAllLights();
    EXPECT_EQ(first->GetSlot(), 1);

    CLightManager other;
    // Swapping the manager hands the scene's current lights to the new one.
    scene->SetLightManager(&other);
    EXPECT_EQ(other.GetLights(), expected);
    EXPECT_EQ(scene->GetLightManager(), &other);
    // The scene must not delete a manager it was handed.
    scene.reset();
}

TEST_F(SceneTest, LookupsByKind)
{
    GeomObject* rock = static_cast<GeomObject*>(Register(NewGeom("Rock", false)));
    Light* lamp = static_cast<Light*>(Register(NewLight("Lamp")));
    // Cameras are registered like any other object.
    auto* eye = static_cast<Camera*>(Register(new Camera("Eye")));
    Register(NewGeom("Zebra", false));

    EXPECT_EQ(scene->FindGeomObject("Rock"), rock);
    // Each typed lookup returns null for a name that belongs to another kind.
    EXPECT_EQ(scene->FindGeomObject("Lamp"), nullptr);
    EXPECT_EQ(scene->FindLight("Rock"), nullptr);
    EXPECT_EQ(scene->FindLight("Lamp"), lamp);
    EXPECT_EQ(scene->FindCamera("Eye"), eye);
    EXPECT_EQ(scene->FindCamera("Missing"), nullptr);
    for (Object* object : std::vector<Object*>{rock, lamp, eye})
        EXPECT_EQ(scene->FindObject(object->GetName(), Object::kPlainObject), object);

    std::vector<std::string> visited;
    scene->ForEachObject(".*", [&](Object* object) { visited.push_back(object->GetName()); });
    // Visiting follows name order, not the registration order Rock, Lamp, Eye, Zebra.
    EXPECT_EQ(visited, (std::vector<std::string>{"Eye", "Lamp", "Rock", "Zebra"}));
    visited.clear();
    // Whole names only.
    scene->ForEachObject("o", [&](Object* object) { visited.push_back(object->GetName()); });
    EXPECT_TRUE(visited.empty());
}

TEST_F(SceneTest, RemovedObjectsLeaveNoPointerBehind)
{
    GeomObject* wall = static_cast<GeomObject*>(Register(NewGeom("WallOccluder")));
    GeomObject* rock = static_cast<GeomObject*>(Register(NewGeom("Rock")));
    Light* lamp = static_cast<Light*>(Register(NewLight("Lamp")));
    Light* sun = static_cast<Light*>(Register(NewLight("Sun")));
    auto* eye = static_cast<Camera*>(Register(new Camera("Eye")));
    scene->SetCurrentCamera(eye);
    EXPECT_EQ(scene->GetCurrentCamera(), eye);

    // Keep follows RemoveObject because a removed object goes back to the fixture for deleting.
    for (Object* object : std::vector<Object*>{wall, rock, lamp, eye}) {
        scene->RemoveObject(object);
        Keep(object);
        EXPECT_EQ(scene->FindObject(object->GetName(), Object::kPlainObject), nullptr) << object->GetName();
        // Removal does not detach: the caller decides where the object goes.
        EXPECT_EQ(object->GetParent(), scene->GetRoot()) << object->GetName();
    }
    // Removing wall and rock empties the queue and removes the wall's quads from the occluders.
    EXPECT_EQ(scene->GetRenderQueue().GetCount(), 0);
    EXPECT_FALSE(InOccluders(wall));
    EXPECT_EQ(scene->GetLights(), std::vector<Light*>{sun});
    EXPECT_EQ(scene->GetLightManager()->GetLights(), std::vector<Light*>{sun});
    // Sun's slot closes up from 1 to 0 once Lamp is removed.
    EXPECT_EQ(sun->GetSlot(), 0);
    // Removing the current camera clears it.
    EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
    // Removing null must be accepted without failing.
    scene->RemoveObject(nullptr);
}

TEST_F(SceneTest, RemovingAnUnregisteredObjectStillTakesItsPartsOut)
{
    GeomObject* stray = Keep(NewGeom("Stray"));
    // The object is never registered; only its queue entry is added by hand.
    scene->GetRenderQueue().Add(stray);
    scene->RemoveObject(stray);
    EXPECT_EQ(scene->GetRenderQueue().GetCount(), 0);
}

TEST_F(SceneTest, LoadCallbacksRunForWholeNameMatchesInPatternOrder)
{
    std::vector<std::string> calls;
    scene->SetLoadCallback("Tree.*", [&](bool before) { calls.push_back(before ? "tree before" : "tree after"); });
    scene->SetLoadCallback(".*", [&](bool before) { calls.push_back(before ? "any before" : "any after"); });
    // Patterns must match the whole name, so Tree.* matches Tree01 but not BigTree, while .*
    // matches both.
    scene->RunLoadCallbacks("Tree01", true);
    scene->RunLoadCallbacks("BigTree", false);
    // For Tree01, the .* callback runs before Tree.* even though it was set second, so the order
    // comes from the patterns, not from the order of setting.
    EXPECT_EQ(calls, (std::vector<std::string>{"any before", "tree before", "any after"}));

    scene->SetLoadCallback("Rock", nullptr);
    // A null callback is stored without a check, and calling it throws bad_function_call.
    EXPECT_THROW(scene->RunLoadCallbacks("Rock", true), std::bad_function_call);
}

TEST_F(SceneTest, ExcludingAnUnknownStaticObjectIsLogged)
{
    LogWatch log;
    // An unknown name produces one logged error line and no exception.
    scene->AddExcludedStaticObject("Nowhere");
    EXPECT_EQ(log.PlainText(),
              "Error at function COctreeManager::AddExcludedStaticObject no object with name Nowhere\n");
}

TEST(SanitizeTuningNameTest, SpacesAndFullStopsBecomeUnderscores)
{
    // Names without spaces or full stops come back unchanged.
    EXPECT_EQ(SanitizeTuningName("Omni001"), "Omni001");
    // Every space and full stop turns into an underscore, and the other characters are kept.
    EXPECT_EQ(SanitizeTuningName("Big lamp.v2 x"), "Big_lamp_v2_x");
}
