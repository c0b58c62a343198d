/*
 * Tests the AnimationController against objects that carry a two-key matrix animation. The
 * controller maps a frame range to milliseconds on the object's time line and scales its length by
 * speed. It acts on the first animation of a given name, and every refused call logs a single
 * message. Its Lua forms take their arguments from the stack. A skeletal fixture builds a bone
 * object and a skinned object in a scene, then checks that the controller adds exactly one
 * modifier per skinned object and removes it when destroyed.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <memory>

#include "Scene/GeomFixture.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaScriptHost.h"
#include "Scripting/SkeletalAnimationModifier.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

// An object with a two-second matrix animation and, when given, the pack's animation range.
std::unique_ptr<Object> AnimatedObject(const std::string& name, int rangeStartMs = 0, int rangeEndMs = 0)
{
    // The range fields of the record are left at zero unless the caller gives them.
    ScenePack::ObjectProperties record;
    record.set_name(name);
    record.set_animtimestart(rangeStartMs);
    record.set_animtimeend(rangeEndMs);
    auto object = std::make_unique<Object>(ToObjectDescription(record));
    D3DXMATRIX key;
    D3DXMatrixIdentity(&key);
    // Keys at 0 ms (identity) and 2000 ms (2 along x) give the object a two-second track.
    object->AddMatrixFrame(0, key);
    D3DXMatrixTranslation(&key, 2, 0, 0);
    object->AddMatrixFrame(2000, key);
    return object;
}

}  // namespace

TEST(AnimationController, FramesBecomeTheMillisecondsOfTheObjectsTimeLine)
{
    struct Case {
        int first;
        int last;
        float speed;
        float length;
        float startMs;
    };
    // Frame 10 maps to about 333 ms, 1000/30 ms per frame, and 30 frames last 1 second at speed 1
    // or 0.5 seconds at speed 2. The start and end frame constants instead take the pack range 500
    // to 1500, so start is 500 ms and length is 1 second.
    const Case cases[] = {
        {10, 40, 2, 0.5f, 333},
        {10, 40, 1, 1.0f, 333},
        {AnimationController::kAnimationStartFrame, AnimationController::kAnimationEndFrame, 1, 1.0f, 500},
    };
    for (const Case& c : cases) {
        // The object and controller are rebuilt for each case, so no state carries over from the
        // previous case.
        auto door = AnimatedObject("Door", 500, 1500);
        AnimationController controller;
        controller.AddAnimation("open", door.get(), c.first, c.last);
        controller.SetAnimationSpeed(c.speed, "open");
        EXPECT_FLOAT_EQ(controller.GetAnimationLength("open"), c.length) << c.first;
        // ASSERT stops the case before reading the time if the start is refused.
        ASSERT_TRUE(controller.Start(0, "open", 1, false, false));
        EXPECT_TRUE(controller.IsAnimationStarted("open"));
        EXPECT_NEAR(door->GetAnimationTime(), c.startMs, 0.5f) << c.first;
    }
}

TEST(AnimationController, ASpeedOfZeroHasNoLengthAndNoProgress)
{
    auto door = AnimatedObject("Door");
    AnimationController controller;
    controller.AddAnimation("open", door.get(), 10, 40);
    controller.Start(0, "open", -1, false, false);
    controller.SetAnimationSpeed(0, "open");
    // Length would otherwise be divided by a zero speed; the controller reports 0 for both length
    // and progress.
    EXPECT_EQ(controller.GetAnimationLength("open"), 0);
    EXPECT_EQ(controller.GetAnimationProgress("open"), 0);
}

TEST(AnimationController, StopFreezesAndASpeedResumes)
{
    auto door = AnimatedObject("Door");
    AnimationController controller;
    controller.AddAnimation("open", door.get(), 0, 60);
    controller.Start(0, "open", -1, false, false);
    controller.Stop("open");
    // Stop only zeroes the object's speed, so the animation still counts as started and a later
    // speed resumes it.
    EXPECT_EQ(door->GetAnimationSpeed(), 0);
    EXPECT_TRUE(controller.IsAnimationStarted("open"));
    controller.SetAnimationSpeed(1, "open");
    EXPECT_EQ(door->GetAnimationSpeed(), 1);
}

TEST(AnimationController, DuplicateNamesActOnTheFirst)
{
    auto first = AnimatedObject("First");
    auto second = AnimatedObject("Second");
    AnimationController controller;
    // A null name reports not started rather than failing.
    EXPECT_FALSE(controller.IsAnimationStarted(nullptr, false));
    controller.AddAnimation("walk", first.get(), 0, 30);
    controller.AddAnimation("walk", second.get(), 0, 60);
    // Adding an animation does not start it.
    EXPECT_FALSE(controller.IsAnimationStarted("walk"));
    controller.Start(0, "walk", 1, false, false);
    EXPECT_TRUE(first->IsAnimationStarted(false));
    // A name shared by two animations resolves to the first one added; the length of 1 second
    // comes from First's 30 frames, not Second's 60.
    EXPECT_FALSE(second->IsAnimationStarted(false));
    EXPECT_EQ(controller.GetAnimationLength("walk"), 1.0f);
}

TEST(AnimationController, FailuresAreLoggedAndChangeNothing)
{
    auto door = AnimatedObject("Door");
    GeomObject flag("Flag");
    AnimationController controller;
    controller.AddAnimation("open", door.get(), 0, 30);
    controller.AddMeshAnimation("wave", &flag, 0, 30);
    struct Case {
        std::function<bool()> call;
        const char* message;
    };
    // Each entry pairs a call that must fail with the single log line it must produce.
    const Case cases[] = {
        {[&] { return controller.StartBlended(0.5f, "wave", 1, 0, false, false); },
         "Error at function AnimationController::StartBlended impossible to start mesh animation with blending."},
        {[&] { return controller.Start(0, "missing", 1, false, false); },
         "Error at function AnimationController::Start no animation with given name \"missing\"."},
        {[&] { return controller.IsAnimationStarted("missing"); },
         "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown animation "
         "\"missing\"."},
        {[&] {
             UnitAnimationRef empty;
             return controller.StartWithParams(empty);
         },
         "Error at function AnimationController::Start wrong animation parameters."},
    };
    for (const Case& c : cases) {
        // A fresh watch for each case, so only that case's message is collected.
        const LogWatch log;
        EXPECT_FALSE(c.call()) << c.message;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{c.message});
    }
    // None of the failed calls started the door.
    EXPECT_FALSE(door->IsAnimationStarted(false));
}

TEST(AnimationController, ScriptFormsTakeTheirArgumentsFromTheStack)
{
    std::unique_ptr<LuaSandbox> sandbox = InitLuaState();
    lua_State* state = sandbox->GetState();
    auto door = AnimatedObject("Door");
    AnimationController controller;
    lua_pushstring(state, "open");
    lua_pushnumber(state, 10.7);
    lua_pushnumber(state, 40.2);
    // The stack holds the name, the first frame and the last frame; the fractional frames are cut
    // down to 10 and 40, and all three arguments are popped.
    controller.AddAnimation(state, door.get());
    ASSERT_NE(controller.FindAnimation("open"), nullptr);
    EXPECT_EQ(controller.FindAnimation("open")->firstFrame, 10);
    EXPECT_EQ(controller.FindAnimation("open")->lastFrame, 40);
    EXPECT_EQ(lua_gettop(state), 0);

    lua_pushstring(state, "open");
    lua_pushnumber(state, -1);
    lua_pushboolean(state, 0);
    lua_pushboolean(state, 1);
    // The stack holds the name, the number -1 and two booleans, in the same order as the C++
    // overload's arguments after the time.
    controller.Start(state);
    EXPECT_TRUE(door->IsAnimationStarted(false));
    lua_pushstring(state, "open");
    // The script form returns its result count, 1, and pushes the length in seconds.
    EXPECT_EQ(controller.GetAnimationLength(state), 1);
    EXPECT_FLOAT_EQ(float(lua_tonumber(state, -1)), 1.0f);
    lua_settop(state, 0);

    const LogWatch log;
    lua_pushstring(state, "open");
    lua_pushstring(state, "not a number");
    controller.Start(state);
    EXPECT_EQ(log.Messages().back(), "Units Error: bad parameters at function AnimationController::Start");
    // On bad parameters the error is logged and both arguments stay on the stack.
    EXPECT_EQ(lua_gettop(state), 2);
}

class SkeletalAnimation : public SceneTest::GeomFixture {
protected:
    void SetUp() override
    {
        // The effect and material are set up before any test builds objects in the scene.
        GeomFixture::SetUp();
        AddEffect("Plain", 1);
        AddMaterial("Stone");
    }

    GeomObject* AddToScene(const ScenePack::GeomObject& record)
    {
        auto* object = CreatePackGeomObject(record, scene.get()).release();
        EXPECT_TRUE(scene->AddObject(object));
        return object;
    }
};

TEST_F(SkeletalAnimation, OneModifierPerSkinnedObjectWhateverTheAnimations)
{
    // Hip has no meshes and serves only as the bone named in the skinned record.
    AddToScene(SceneTest::GeomRecord("Hip", {}));
    const std::vector<SceneTest::SkinnedVertex> vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                            {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                            {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}}};
    // The three vertices are bound through the bone list to Hip, and the object is placed at
    // (3,0,0).
    GeomObject* body =
        AddToScene(SceneTest::GeomRecord("Body", {SceneTest::SkinnedRecord(vertices, {{"Hip", 0}})}, {3, 0, 0}));
    // Updates the world matrices before any animation is attached, so Body's world offset of 3 can
    // be checked.
    scene->GetRoot()->UpdateTransforms();
    {
        AnimationController controller;
        controller.AddSkeletalAnimation("walk", 0, 30, scene.get(), "Hip", "Body");
        controller.AddSkeletalAnimation("run", 30, 60, scene.get(), "Hip", "Body");
        // Two animations on the same skinned object share one modifier.
        EXPECT_EQ(controller.GetSkinnedObjects().size(), 1u);
        EXPECT_EQ(body->GetModifierCount(), 1);
        EXPECT_EQ(controller.FindAnimation("run")->kind, AnimationController::kSkeletalAnimation);
        // Culling stays off on the skinned mesh while the controller drives it.
        EXPECT_FALSE(body->GetMesh(0)->IsCullingEnabled());
        EXPECT_EQ(body->GetWorldMatrix()._41, 3);

        const LogWatch log;
        // An unknown bone name is logged and adds no animation.
        controller.AddSkeletalAnimation("fly", 0, 30, scene.get(), "Wing", "Body");
        EXPECT_EQ(log.Messages(),
                  std::vector<std::string>{"Error while adding animation no object with name \"Wing\""});
        EXPECT_EQ(controller.FindAnimation("fly"), nullptr);
    }
    // Destroying the controller removes its modifier and turns culling back on.
    EXPECT_EQ(body->GetModifierCount(), 0);
    EXPECT_TRUE(body->GetMesh(0)->IsCullingEnabled());
}
