/*
 * Checks how scripts see the fixture's scene through its wrapper. Each object gets one wrapper,
 * also stored as a global under the object's name, and a geometry wrapper takes the place of a
 * plain one. Wrappers go away through garbage collection or DeleteScene. The tests also cover name
 * filters by pattern, unit cloning with a suffix, and scene wrappers made by scripts that hold no
 * scene. Objects are added in C++ before the first script asks for the scene, and ListedWrappers
 * counts the wrappers the main scene wrapper tracks.
 */
#include <gtest/gtest.h>

#include <string>

#include "LuaSceneFixture.h"
#include "Scene/Model/Mesh.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

using ScriptingTest::LuaSceneFixture;

class LuaSceneTest : public LuaSceneFixture {};

// Substring test over everything the watch captured, so one check can find a line among many.
bool Logged(const LogWatch& log, const std::string& text)
{
    return log.PlainText().find(text) != std::string::npos;
}

}  // namespace

// GetScene returns one wrapper each time, and GetObject returns one wrapper per object, the same
// one as the Tree global. Its tostring starts with the class name lua_Object, and only that
// wrapper is listed.
TEST_F(LuaSceneTest, OneWrapperPerObjectStoredUnderItsName)
{
    AddPlain("Tree");
    EXPECT_EQ(Run("local scene = Proxy:GetScene() local a = scene:GetObject('Tree')"
                  " return scene == Proxy:GetScene(), a == scene:GetObject('Tree'), a == Tree, tostring(a):sub(1, 10)"),
              "true,true,true,lua_Object");
    EXPECT_EQ(ListedWrappers(), 1u);
    LogWatch log;
    // An unknown name gives nil and logs the name. HasObject with a table instead of a name
    // answers false, and the log holds a bad-parameters line.
    EXPECT_EQ(Run("return MainScene:GetObject('Nothing'), MainScene:HasObject('Tree'), MainScene:HasObject({})"),
              "nil,true,false");
    EXPECT_TRUE(Logged(log, "Error in function Scene:GetObject() no object with name \"Nothing\"\n"));
    EXPECT_TRUE(Logged(log, "Error in function Scene:GetObject bad parameters\n"));
}

// Rock fetched as an object and then as a geometry object gives two distinct wrappers. The Rock
// global ends up on the geometry one, which has SetVisible, while the plain one has no such
// method, and a warning about the shared name is logged. GetGeomObject on a plain object gives nil
// and logs.
TEST_F(LuaSceneTest, GeomObjectWrappersReplaceObjectWrappersWithoutDoubleDeletes)
{
    AddGeom("Rock");
    AddPlain("Dummy");
    LogWatch log;
    EXPECT_EQ(
        Run("local scene = Proxy:GetScene() local o = scene:GetObject('Rock') local g = scene:GetGeomObject('Rock')"
            " return o ~= g, g == Rock, Rock.SetVisible ~= nil, o.SetVisible, scene:GetGeomObject('Dummy')"),
        "true,true,true,nil,nil");
    EXPECT_TRUE(Logged(log, "Warning. There is object and GeomObject in scene with name \"Rock\"\n"));
    EXPECT_TRUE(Logged(log, "Error in function Scene:GetGeomObject() no object with name \"Dummy\"\n"));
    EXPECT_EQ(ListedWrappers(), 2u);
    // Nothing holds the first wrapper now: collecting it takes it off the list.
    Run("collectgarbage() collectgarbage()");
    // After two full collections the count falls from 2 to 1, and the geometry wrapper is still
    // the one held by the Rock global.
    EXPECT_EQ(ListedWrappers(), 1u);
    EXPECT_EQ(Run("return MainScene:GetGeomObject('Rock') == Rock"), "true");
}

// Wrappers for both the object and the geometry view of Rock, plus Tree, exist before DeleteScene,
// which also drops the main scene wrapper.
TEST_F(LuaSceneTest, WrappersAreGoneAfterDeleteSceneAndClosingDeletesNothingTwice)
{
    AddGeom("Rock");
    AddPlain("Tree");
    Run("kept = Proxy:GetScene():GetObject('Rock') Proxy:GetScene():GetGeomObject('Rock') "
        "Proxy:GetScene():GetObject('Tree')");
    proxy->DeleteScene();
    EXPECT_EQ(proxy->GetMainSceneWrapper(), nullptr);
    LogWatch log;
    // The globals lost their methods; a wrapper kept elsewhere logs instead of running.
    EXPECT_EQ(Run("return pcall(function() return Tree:GetName() end)").substr(0, 5), "false");
    // The wrapper held in the kept global returns an empty result and logs that its object was
    // deleted, while calling through the Tree global raises an error.
    EXPECT_EQ(Run("return kept:GetName()"), "");
    EXPECT_TRUE(Logged(log, "Error: method GetName called on a lua_Object that was deleted.\n"));
    // A later GetScene makes a fresh wrapper.
    EXPECT_EQ(Run("return Proxy:GetScene():GetObject('Tree'):GetName()"), "Tree");
    // Collects whatever the script no longer holds while the scene still exists; the test expects
    // this and the later close to run without deleting anything twice.
    Run("collectgarbage() collectgarbage()");
}

// Patterns must match a whole name and are case-sensitive: 'Tree' matches only Tree, not Tree01,
// and 'tree' matches nothing. The filter writes names into the table from index 1 and returns
// their count, leaving later entries alone. The old values past the count therefore show how many
// were written. The bad pattern, the nested repetition and the 300-character pattern each give 0
// and leave the table untouched.
TEST_F(LuaSceneTest, NameFiltersMatchWholeNamesAndRefuseBadPatterns)
{
    AddPlain("Tree");
    AddGeom("Tree01");
    AddGeom("Bush");
    struct Case {
        const char* call;
        const char* result;
    };
    // The geometry filter lists only geometry objects, so the plain Tree is missing from its
    // 'Tree.*' result, and only Tree01 is written.
    const Case cases[] = {
        {"FillTableWithObjectNames(t, 'Tree')", "1,Tree,old2,old3,old4,old5"},
        {"FillTableWithObjectNames(t, 'Tree.*')", "2,Tree,Tree01,old3,old4,old5"},
        {"FillTableWithGeomObjectNames(t, 'Tree.*')", "1,Tree01,old2,old3,old4,old5"},
        {"FillTableWithObjectNames(t, 'tree')", "0,old1,old2,old3,old4,old5"},
        {"FillTableWithObjectNames(t, '(')", "0,old1,old2,old3,old4,old5"},
        {"FillTableWithObjectNames(t, '(a*)*b')", "0,old1,old2,old3,old4,old5"},
        {"FillTableWithObjectNames(t, string.rep('a', 300))", "0,old1,old2,old3,old4,old5"},
    };
    for (const Case& c : cases) {
        const std::string script =
            "local t = {'old1', 'old2', 'old3', 'old4', 'old5'} local n = Proxy:GetScene():" + std::string(c.call) +
            " return n, unpack(t)";
        EXPECT_EQ(Run(script), c.result) << c.call;
    }
    // Through MainScene the same failures are logged: the unbalanced pattern with its text, and
    // the long one with the 256-character limit. The geometry filter given only a pattern and no
    // table returns nothing and logs a parameter count error.
    LogWatch log;
    Run("MainScene:FillTableWithObjectNames({}, '(')");
    EXPECT_TRUE(Logged(log, "Error at function CUnit::FillTableWithObjects: invalid pattern \"(\""));
    Run("MainScene:FillTableWithObjectNames({}, string.rep('a', 300))");
    EXPECT_TRUE(
        Logged(log, "Error at function CUnit::FillTableWithObjects: the pattern is longer than 256 characters.\n"));
    EXPECT_EQ(Run("return MainScene:FillTableWithGeomObjectNames('Tree')"), "");
    EXPECT_TRUE(Logged(log, "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n"));
}

// Cloning from a mesh clones its unit. The parent Rider_Dummy01 becomes Rider_2_Dummy01, with the
// suffix placed before the Dummy01 ending, and the mesh becomes Rider_Mesh_2 below it. The cloned
// dummy hangs from the scene root, and the plain Saddle is not copied. The mesh's bone Rider_Bip01
// becomes Rider_Bip01_2 in the clone only.
TEST_F(LuaSceneTest, CloneUnitObjectPutsTheSuffixBeforeBoneEndings)
{
    GeomObject* dummy = AddGeom("Rider_Dummy01");
    const std::vector<SceneTest::SkinnedVertex> vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                            {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                            {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}}};
    GeomObject* mesh = AddGeom("Rider_Mesh", {SceneTest::SkinnedRecord(vertices, {{"Rider_Bip01", 0}})}, dummy);
    AddPlain("Saddle", dummy);
    const size_t before = scene->GetObjects().size();

    EXPECT_EQ(Run("return Proxy:GetScene():CloneUnitObject('Rider_Mesh', '_2')"), "Rider_Mesh_2");
    GeomObject* dummyClone = scene->FindGeomObject("Rider_2_Dummy01");
    GeomObject* meshClone = scene->FindGeomObject("Rider_Mesh_2");
    ASSERT_NE(dummyClone, nullptr);
    ASSERT_NE(meshClone, nullptr);
    EXPECT_EQ(meshClone->GetParent(), dummyClone);
    EXPECT_EQ(dummyClone->GetParent(), scene->GetRoot());
    EXPECT_EQ(scene->GetObjects().size(), before + 2);  // the plain object is not cloned
    EXPECT_EQ(meshClone->GetMesh(0)->GetBones()[0].name, "Rider_Bip01_2");
    EXPECT_EQ(mesh->GetMesh(0)->GetBones()[0].name, "Rider_Bip01");

    // The same suffix again: every clone is refused by name and none is left hanging in the tree.
    const int rootChildren = scene->GetRoot()->GetChildCount();
    const int dummyChildren = dummy->GetChildCount();
    EXPECT_EQ(Run("return MainScene:CloneUnitObject('Rider_Mesh', '_2', false)"), "Rider_Mesh_2");
    EXPECT_EQ(scene->GetObjects().size(), before + 2);
    EXPECT_EQ(scene->GetRoot()->GetChildCount(), rootChildren);
    EXPECT_EQ(dummy->GetChildCount(), dummyChildren);

    LogWatch log;
    // An unknown unit name returns nothing and logs the failed lookup.
    EXPECT_EQ(Run("return MainScene:CloneUnitObject('Nobody', '_3')"), "");
    EXPECT_TRUE(Logged(log, "Error at function Scene::CloneUnitObject. Failed to find unit object Nobody in scene.\n"));
}

// A scene wrapper made by a script with lua_Scene() holds no scene. Its lookups give nil, false
// and 0, and GetObject logs that there is no scene. The collection then removes that wrapper
// before the state is closed.
TEST_F(LuaSceneTest, ScenesMadeByScriptsHaveNothingToGive)
{
    AddPlain("Tree");
    LogWatch log;
    EXPECT_EQ(Run("local s = lua_Scene() return s:GetObject('Tree'), s:HasObject('Tree'), "
                  "s:FillTableWithObjectNames({}, '.*')"),
              "nil,false,0");
    EXPECT_TRUE(Logged(log, "Error at function Scene:GetObject: the scene wrapper has no scene.\n"));
    Run("collectgarbage()");
}
