/*
 * Tests the Lua bindings of scene objects through a fixture that builds plain and geometry objects
 * and runs scripts with Run, which returns the script's results joined by commas. Once a script
 * has fetched an object through the scene's GetObject, later scripts refer to it by its name as a
 * global. The tests cover position and angle vectors, rotations about the object's own axes and
 * its parent's, cumulative scaling, Link and Unlink keeping world placement and refusing cycles,
 * hierarchy printing, cloning, materials by mesh index, and wrappers made inside scripts. Bad
 * calls are checked through the log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "LuaSceneFixture.h"
#include "Scene/Model/Mesh.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

using SceneTest::Identity;
using SceneTest::Translation;

class LuaObjectTest : public ScriptingTest::LuaSceneFixture {
protected:
    void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const char* what)
    {
        // Compares all sixteen entries and tags each failure with its row and column.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_NEAR(actual(row, column), expected(row, column), 1e-4f) << what << " [" << row << column << "]";
    }
    D3DXMATRIX RotationZ(float degrees)
    {
        D3DXMATRIX rotation;
        // Converts degrees to the radians that D3DX expects.
        D3DXMatrixRotationZ(&rotation, degrees * 3.1415927f / 180);
        return rotation;
    }
};

}  // namespace

TEST_F(LuaObjectTest, PositionAndAnglesComeAsVectors)
{
    Object* tree = AddPlain("Tree", nullptr, RotationZ(30) * Translation(1, 2, 3));
    // The script defines an empty global Vector first; the returned position must carry that table
    // as its metatable. The local matrix puts the translation (1,2,3) after the rotation, so the
    // position reads back as 1,2,3.
    EXPECT_EQ(Run("Vector = {} local t = Proxy:GetScene():GetObject('Tree') local p = t:GetPosition()"
                  " local a = t:GetEulerAngles() return getmetatable(p) == Vector, p[1], p[2], p[3], #a"),
              "true,1,2,3,3");
    Run("Tree:SetPosition(4, 5, 6)");
    // SetPosition leaves a pure translation, dropping the 30-degree turn, and the world matrix is
    // updated straight away.
    ExpectMatrixNear(tree->GetLocalMatrix(), Translation(4, 5, 6), "unrotated at the new place");
    ExpectMatrixNear(tree->GetWorldMatrix(), Translation(4, 5, 6), "world follows at once");
    tree->SetLocalMatrix(Identity());
    Place(tree);
    // The identity yields a negative zero for the second angle, which prints as -0.
    EXPECT_EQ(Run("local a = Tree:GetEulerAngles() return a[1], a[2], a[3]"), "0,-0,0");
}

TEST_F(LuaObjectTest, RotationsAndScalingChangeTheLocalMatrix)
{
    Object* own = AddPlain("Own");
    Object* parentFrame = AddPlain("ParentFrame");
    Run("local s = Proxy:GetScene() s:GetObject('Own') s:GetObject('ParentFrame')");
    Run("Own:RotateZ(90) ParentFrame:RotateParentZ(90)");
    // From the identity, turning about the object's own axis and about its parent's axis give the
    // same result.
    ExpectMatrixNear(own->GetLocalMatrix(), parentFrame->GetLocalMatrix(), "same from the identity");

    own->SetLocalMatrix(Translation(1, 0, 0));
    parentFrame->SetLocalMatrix(Translation(1, 0, 0));
    // With a translation of 1 along x, RotateZ keeps the position, while RotateParentZ also turns
    // the position from (1,0,0) to (0,1,0).
    Run("Own:RotateZ(90) ParentFrame:RotateParentZ(90)");
    EXPECT_NEAR(own->GetLocalMatrix()._41, 1, 1e-5f);          // turned in place
    EXPECT_NEAR(parentFrame->GetLocalMatrix()._41, 0, 1e-5f);  // turned about the parent's axis
    EXPECT_NEAR(parentFrame->GetLocalMatrix()._42, 1, 1e-5f);

    own->SetLocalMatrix(Identity());
    // Scaling multiplies into the current matrix, so two calls with 2 give 4.
    Run("Own:SetScale(2) Own:SetScale(2)");
    EXPECT_NEAR(own->GetLocalMatrix()._11, 4, 1e-5f);
    EXPECT_NEAR(own->GetLocalMatrix()._33, 4, 1e-5f);

    LogWatch log;
    Run("Own:RotateX('north')");
    // A non-number argument is logged with its position and the object's name instead of being
    // raised.
    EXPECT_NE(log.PlainText().find("Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n"
                                   "\tObject name: \"Own\"\n"),
              std::string::npos);
}

TEST_F(LuaObjectTest, LinkAndUnlinkKeepTheWorldPlaceAndRefuseCycles)
{
    Object* parent = AddPlain("Parent", nullptr, RotationZ(45) * Translation(3, 0, 1));
    Object* child = AddPlain("Child", nullptr, Translation(0, 5, 0));
    Object* grandchild = AddPlain("Grandchild", child, Translation(1, 1, 1));
    // Child's world matrix before linking; Link and Unlink must both leave it unchanged.
    const D3DXMATRIX world = child->GetWorldMatrix();
    Run("local s = Proxy:GetScene() s:GetObject('Parent') s:GetObject('Child') s:GetObject('Grandchild')");

    Run("Parent:Link(Child)");
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_TRUE(parent->HasChild(child));
    Place(child);
    ExpectMatrixNear(child->GetWorldMatrix(), world, "after Link");

    LogWatch log;
    // Parent is Grandchild's ancestor, so hanging it under Grandchild would create a loop, and
    // linking Child to itself is refused as well; every parent stays as it was.
    Run("Grandchild:Link(Parent) Child:Link(Child)");
    EXPECT_EQ(parent->GetParent(), scene->GetRoot());
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(grandchild->GetParent(), child);
    EXPECT_NE(log.PlainText().find("lua_Object::Link: \"Parent\" can't hang under itself or its own descendant "
                                   "\"Grandchild\".\n"),
              std::string::npos);

    Run("Parent:Unlink(Child)");
    EXPECT_EQ(child->GetParent(), scene->GetRoot());
    EXPECT_FALSE(parent->HasChild(child));
    Place(child);
    ExpectMatrixNear(child->GetWorldMatrix(), world, "after Unlink");
    // Unlike the refused cycle, a number passed instead of an object raises a Lua error.
    EXPECT_EQ(Run("return pcall(Parent.Link, Parent, 7)").substr(0, 5), "false");
}

TEST_F(LuaObjectTest, HierarchyAndClonesOfPlainObjects)
{
    Object* root = AddPlain("R");
    Object* a = AddPlain("A", root);
    AddPlain("C", a);
    AddPlain("B", root);
    LogWatch log;
    Run("Proxy:GetScene():GetObject('R'):PrintHierarchyToLog()");
    // Each level of depth adds one dash, and children are listed in the order they were added.
    EXPECT_EQ(log.PlainText(), "Hierarchy.\n\"R\"\n-\"A\"\n--\"C\"\n-\"B\"\n");

    // The suffix is appended to the name, and the copy is hung under the same parent as the
    // original.
    Run("MainScene:GetObject('C'):Clone('_copy')");
    Object* copy = scene->FindObject("C_copy", Object::kPlainObject);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), a);
    // A name the scene already holds: the copy is not left in the tree.
    Run("C:Clone('_copy')");
    // A and the first copy are still the only two children of A.
    EXPECT_EQ(a->GetChildCount(), 2);
}

TEST_F(LuaObjectTest, MaterialsByMeshNumberWithinRange)
{
    AddMaterial("Stone");
    AddMaterial("Moss");
    GeomObject* rock = AddGeom("Rock", {SceneTest::SquareRecord(0), SceneTest::SquareRecord(1)});
    Run("Proxy:GetScene():GetGeomObject('Rock'):SetMaterial('Moss', 1)");
    // Meshes are addressed by their index within the object.
    EXPECT_EQ(rock->GetMesh(1)->GetMaterial(), scene->FindMaterial("Moss"));
    LogWatch log;
    // An index outside 0 to 1 and an unknown material name are each logged and change nothing;
    // reading index -1 returns an empty name.
    EXPECT_EQ(Run("Rock:SetMaterial('Moss', 3) Rock:SetMaterial('Lava', 0)"
                  " return Rock:GetMaterialName(0), Rock:GetMaterialName(1), Rock:GetMaterialName(-1)"),
              "Stone,Moss,");
    const std::string text = log.PlainText();
    EXPECT_NE(text.find("Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 1].\n"
                        "\tlua_GeomObject name: \"Rock\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("Error at function lua_GeomObject::SetMaterial, no material with name Lava.\n"),
              std::string::npos);
    EXPECT_NE(text.find("Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [0, 1].\n"),
              std::string::npos);
    // Mesh 0 still has Stone after the refused calls.
    EXPECT_EQ(rock->GetMesh(0)->GetMaterial(), scene->FindMaterial("Stone"));
}

TEST_F(LuaObjectTest, WrappersMadeByScriptsLogInsteadOfTouchingNothing)
{
    LogWatch log;
    // Wrappers built inside a script have no scene object: the calls log an error and return empty
    // or false rather than raising.
    EXPECT_EQ(Run("local o = lua_Object() o:SetPosition(1, 2, 3) o:RotateZ(5) return o:GetName(), "
                  "lua_GeomObject():IsVisible()"),
              ",false");
    EXPECT_NE(log.PlainText().find("Error at function Object::SetPosition: the wrapper has no scene object.\n"),
              std::string::npos);
    // RotateX on a geometry wrapper built inside a script raises an error instead of logging.
    EXPECT_EQ(Run("return pcall(function() return lua_GeomObject():RotateX(1) end)").substr(0, 5), "false");
}
