// A scene over a recording device with a scripting state whose classes are registered and whose proxy
// holds the scene, for tests of what scripts do with scene objects.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Scene/GeomFixture.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaScene.h"
#include "Scripting/LuaScriptHost.h"
#include "Support/LuaRun.h"

namespace ScriptingTest {

class LuaSceneFixture : public SceneTest::MeshFixture {
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        sandbox = InitLuaState(limits);
        ASSERT_TRUE(sandbox);
        state = sandbox->GetState();
        proxy = RegisterLuaClasses(state);
        proxy->SetScene(scene.get());
    }
    void TearDown() override
    {
        // The wrappers go with the state, before the scene and its objects.
        sandbox.reset();
        MeshFixture::TearDown();
    }

    std::string Run(const std::string& script) { return TestSupport::RunLua(*sandbox, script); }

    // A plain object of the scene, under the root or `parent`, placed in the world.
    Object* AddPlain(const std::string& name, Object* parent = nullptr, const D3DXMATRIX& local = SceneTest::Identity())
    {
        return Register(new Object(name), parent, local);
    }
    // A geometry object of the scene with the meshes given.
    GeomObject* AddGeom(const std::string& name, const std::vector<ScenePack::Mesh>& meshes = {},
                        Object* parent = nullptr, const D3DXMATRIX& local = SceneTest::Identity())
    {
        auto* object = CreatePackGeomObject(SceneTest::GeomRecord(name, meshes), scene.get()).release();
        return static_cast<GeomObject*>(Register(object, parent, local));
    }

    // A unit's dummy with its mesh (a box of 2 x 2 x 2, radius 1) below it, at (x, y, 0).
    void AddUnitObjects(const std::string& dummy, const std::string& mesh, float x = 0, float y = 0)
    {
        Object* root = AddPlain(dummy, nullptr, SceneTest::Translation(x, y, 0));
        AddGeom(mesh, {SceneTest::BoxRecord({-1, -1, 0}, {1, 1, 2})}, root);
    }

    // The wrappers the proxy's main scene wrapper lists; none before a script asked for the scene.
    size_t ListedWrappers() const
    {
        const lua_Scene* main = proxy->GetMainSceneWrapper();
        return main ? main->GetLuaObjects().size() : 0;
    }

    static void Place(Object* object)
    {
        object->UpdateWorldTransform(object->GetParent() ? object->GetParent()->GetWorldMatrix()
                                                         : SceneTest::Identity());
        object->UpdateTransforms();
    }

    // The state's limits, which a test may set before SetUp.
    LuaSandboxLimits limits;
    std::unique_ptr<LuaSandbox> sandbox;
    lua_State* state = nullptr;
    lua_Proxy* proxy = nullptr;

private:
    Object* Register(Object* object, Object* parent, const D3DXMATRIX& local)
    {
        object->SetLocalMatrix(local);
        if (parent)
            parent->AddChild(object);
        EXPECT_TRUE(scene->AddObject(object));
        Place(object);
        return object;
    }
};

}  // namespace ScriptingTest
