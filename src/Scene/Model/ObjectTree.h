// Walks a scene node and everything below it.
#pragma once

#include <vector>

class Object;

// Appends `root`, then every descendant breadth first: the children of each listed object in their order.
void CollectObjectTree(Object* root, std::vector<Object*>& list);
