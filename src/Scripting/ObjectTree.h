// Walks over scene object hierarchies for the scripting classes that copy them.
#pragma once

#include <vector>

#include "Scene/Model/Object.h"

// The subtree of `root`, breadth first: the root, its children in order, then their children.
inline std::vector<Object*> BreadthFirst(Object* root)
{
    std::vector<Object*> nodes{root};
    for (size_t i = 0; i < nodes.size(); ++i)
        for (int c = 0; c < nodes[i]->GetChildCount(); ++c)
            nodes.push_back(nodes[i]->GetChild(c));
    return nodes;
}
