// Walks over scene object hierarchies for the scripting classes that copy them.
#pragma once

#include <cstddef>
#include <vector>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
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

// What copies of `nodes` keep, as the scripts' memory limit counts it: each object with its name (the node's
// own, longer by `nameSuffixBytes`), and for geometry objects with `copyMeshes` their meshes' vertices and
// indices, in memory and in their buffers. Counted over the copies themselves it is what they hold.
inline size_t CopyBytes(const std::vector<Object*>& nodes, bool geometryOnly, bool copyMeshes,
                        size_t nameSuffixBytes = 0)
{
    size_t bytes = 0;
    for (const Object* node : nodes) {
        const bool geometry = node->GetType() == Object::kGeomObject;
        if (geometryOnly && !geometry)
            continue;
        bytes += (geometry ? sizeof(GeomObject) : sizeof(Object)) + node->GetName().size() + nameSuffixBytes;
        if (!geometry || !copyMeshes)
            continue;
        for (const Mesh* mesh : static_cast<const GeomObject*>(node)->GetMeshes())
            bytes += sizeof(Mesh) + 2 * (size_t{mesh->GetVertexCount()} * mesh->GetStride() +
                                         size_t{mesh->GetIndexCount()} * sizeof(uint16_t));
    }
    return bytes;
}
