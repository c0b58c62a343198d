// Pack records of skinned meshes for the skinning and animation tests.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Scene/MeshFixture.h"

namespace ScriptingTest {

struct SkinnedVertex {
    D3DXVECTOR3 position;
    std::array<float, 3> weights;
    std::array<uint8_t, 4> bones;
};

// Skinned vertices with the normal up and `sets` texture sets holding the position's x and y, as a pack
// record with the bone list given as (name, palette index).
inline ScenePack::Mesh SkinnedMesh(const std::vector<SkinnedVertex>& vertices,
                                   const std::vector<std::pair<std::string, int>>& bones, int sets = 1)
{
    std::vector<float> floats;
    for (const SkinnedVertex& v : vertices) {
        floats.insert(floats.end(), {v.position.x, v.position.y, v.position.z});
        floats.insert(floats.end(), v.weights.begin(), v.weights.end());
        float packed;
        std::memcpy(&packed, v.bones.data(), sizeof(packed));
        floats.insert(floats.end(), {packed, 0, 0, 1});
        for (int set = 0; set < sets; ++set)
            floats.insert(floats.end(), {v.position.x, v.position.y});
    }
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < vertices.size(); ++i)
        indices.push_back(i);
    const DWORD fvf = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | (DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT);
    ScenePack::Mesh record = SceneTest::MeshRecord(fvf, floats, indices);
    for (const auto& [name, index] : bones) {
        ScenePack::Bone* bone = record.add_bone();
        bone->set_name(name);
        bone->set_index(index);
    }
    return record;
}

}  // namespace ScriptingTest
