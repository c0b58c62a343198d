// A ground of unit cells to generate walkable surfaces over, for the surface, path and grid-search tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "GeomFixture.h"

namespace SceneTest {

// Ground of n x n unit cells from (0, 0) with height z(x, y) at its vertices; cells for which `keep` says
// no are left out, so that rays there find nothing.
inline ScenePack::Mesh GroundRecord(
    int n, const std::function<float(float, float)>& z,
    const std::function<bool(int, int)>& keep = [](int, int) { return true; })
{
    std::vector<float> floats;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            AddVertex212(floats, float(x), float(y), z(float(x), float(y)));
    std::vector<uint16_t> indices;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (!keep(x, y))
                continue;
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1);
            const uint16_t d = uint16_t(a + n + 1), c = uint16_t(d + 1);
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    return MeshRecord(kFvf212, floats, indices);
}

inline float Flat(float, float)
{
    return 0.0f;
}

class GroundFixture : public GeomFixture {
protected:
    GeomObject* Ground(
        int n, const std::function<float(float, float)>& z = Flat,
        const std::function<bool(int, int)>& keep = [](int, int) { return true; },
        const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0))
    {
        return Make(GeomRecord("Ground", {GroundRecord(n, z, keep)}, at));
    }
};

}  // namespace SceneTest
