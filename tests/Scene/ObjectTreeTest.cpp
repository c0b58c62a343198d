// Collecting a scene node and everything below it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scene/Model/Object.h"
#include "Scene/Model/ObjectTree.h"

namespace {

// Keeps the order of `objects`.
std::vector<std::string> Names(const std::vector<Object*>& objects)
{
    std::vector<std::string> names;
    for (const Object* object : objects)
        names.push_back(object->GetName());
    return names;
}

TEST(ObjectTree, TheRootComesFirstThenItsDescendantsBreadthFirst)
{
    Object root("root"), a("a"), b("b"), a1("a1"), a2("a2"), b1("b1"), a1x("a1x");
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&a1);
    a.AddChild(&a2);
    b.AddChild(&b1);
    a1.AddChild(&a1x);

    Object earlier("earlier");
    std::vector<Object*> list = {&earlier};
    // The walk appends to the list after what it already holds. The root comes first, then its
    // descendants level by level.
    CollectObjectTree(&root, list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"earlier", "root", "a", "b", "a1", "a2", "b1", "a1x"}));

    std::vector<Object*> leaf;
    // A node with no children yields only itself.
    CollectObjectTree(&a2, leaf);
    EXPECT_EQ(Names(leaf), std::vector<std::string>{"a2"});
}

}  // namespace
