#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Scene/Geometry/PerlinNoise.h"

TEST(PerlinNoise, GivesTheSameValueOnEveryCallAndAfterARefill)
{
    const float first = PerlinNoise(3.14f, 42.0f, 7.0f);
    EXPECT_EQ(PerlinNoise(3.14f, 42.0f, 7.0f), first);
    FillPerlinNoiseTable();
    EXPECT_EQ(PerlinNoise(3.14f, 42.0f, 7.0f), first);
}

TEST(PerlinNoise, ValuesAtKnownPoints)
{
    const struct {
        float x, y, z;
        float expected;
        float tolerance;
    } cases[] = {
        {0, 0, 0, 0.0f, 0.0f},           {1, 2, 3, 0.0f, 0.0f},
        {-7, 300, -1000, 0.0f, 0.0f},    {0.5f, 0.5f, 0.5f, -0.25f, 0.0f},
        {3.14f, 42, 7, 0.13692f, 1e-5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(PerlinNoise(c.x, c.y, c.z), c.expected, c.tolerance) << c.x << ", " << c.y << ", " << c.z;
}

// Negative coordinates take the floor: -0.5 lies in lattice cell 255 at fraction 0.5, the same cell and
// fraction as 255.5, whereas truncation would put it in cell 0 at fraction -0.5.
TEST(PerlinNoise, NegativeCoordinatesAreFloored)
{
    // Binary fractions, so that 256 - q is exact.
    const float points[][3] = {{0.25f, 0.75f, 0.125f}, {0.875f, 0.375f, 0.625f}, {0.5f, 0.5f, 0.5f}};
    for (const auto& q : points) {
        EXPECT_EQ(PerlinNoise(-q[0], q[1], q[2]), PerlinNoise(256.0f - q[0], q[1], q[2])) << q[0];
        EXPECT_EQ(PerlinNoise(q[0], -q[1], q[2]), PerlinNoise(q[0], 256.0f - q[1], q[2])) << q[1];
        EXPECT_EQ(PerlinNoise(q[0], q[1], -q[2]), PerlinNoise(q[0], q[1], 256.0f - q[2])) << q[2];
    }
    EXPECT_NE(PerlinNoise(-0.5f, 0.3f, 0.7f), PerlinNoise(0.5f, 0.3f, 0.7f));
}

TEST(PerlinNoise, RepeatsEvery256UnitsAlongEachAxis)
{
    // Quarter steps keep every sum exact in single precision.
    for (float x = -3.0f; x < 3.0f; x += 0.75f)
        for (float y = -2.0f; y < 2.0f; y += 0.5f) {
            const float z = 1.25f + y;
            const float v = PerlinNoise(x, y, z);
            EXPECT_EQ(PerlinNoise(x + 256.0f, y, z), v);
            EXPECT_EQ(PerlinNoise(x, y + 256.0f, z), v);
            EXPECT_EQ(PerlinNoise(x, y, z - 512.0f), v);
        }
    // ... and not at any shorter period: the lattice takes all 256 cells of each axis.
    for (float period : {128.0f, 64.0f}) {
        int same = 0;
        for (float x = 0.25f; x < 16.0f; x += 1.0f) {
            const float v = PerlinNoise(x, 0.5f, 0.75f);
            same += PerlinNoise(x + period, 0.5f, 0.75f) == v;
            same += PerlinNoise(0.5f, x + period, 0.75f) == PerlinNoise(0.5f, x, 0.75f);
            same += PerlinNoise(0.5f, 0.75f, x + period) == PerlinNoise(0.5f, 0.75f, x);
        }
        EXPECT_LT(same, 8) << period;
    }
}

TEST(PerlinNoise, StaysNearTheUnitRangeAndVariesSmoothly)
{
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        const float x = i * 0.071f, y = i * 0.033f - 40.0f, z = i * 0.019f;
        const float v = PerlinNoise(x, y, z);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        // The gradients are at most sqrt(2) long, so a small step moves the value only a little.
        EXPECT_NEAR(PerlinNoise(x + 1e-3f, y, z), v, 0.01f);
    }
    EXPECT_GT(lowest, -1.1f);
    EXPECT_LT(highest, 1.1f);
    EXPECT_LT(lowest, -0.3f);
    EXPECT_GT(highest, 0.3f);
}

// Coordinates too large to convert to a 32-bit index are whole multiples of 256, so the noise is 0 there,
// as at every lattice point; nothing may overflow on the way.
TEST(PerlinNoise, HugeCoordinatesAreLatticePoints)
{
    EXPECT_EQ(PerlinNoise(3e9f, 0.5f, 0.5f), PerlinNoise(0.0f, 0.5f, 0.5f));
    EXPECT_EQ(PerlinNoise(-1e30f, 1e20f, 5e9f), 0.0f);
}
