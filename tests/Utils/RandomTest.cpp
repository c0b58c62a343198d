/*
 * Checks the seeded generator: a seed must reproduce its sequence of Rand values and a
 * neighbouring seed must give another, values must stay within 0..kRandMax and spread evenly, and
 * RandomRange must keep within its two ends. Each test calls SeedRand before drawing, so its
 * results follow only from the seed it gives.
 */
#include "Utils/Random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<int> Draw(uint32_t seed, int count)
{
    SeedRand(seed);
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(Rand());
    return values;
}

TEST(RandomTest, ASeedGivesTheSameFifteenBitSequence)
{
    const std::vector<int> first = Draw(42, 2000);
    EXPECT_EQ(first, Draw(42, 2000));
    EXPECT_NE(first, Draw(43, 2000));

    std::set<int> distinct(first.begin(), first.end());
    // With 2000 draws, more than 1500 distinct values rules out a sequence that repeats early or
    // sticks to a few outputs.
    EXPECT_GT(distinct.size(), 1500u);
    for (int value : first) {
        ASSERT_GE(value, 0);
        ASSERT_LE(value, kRandMax);
    }
}

TEST(RandomTest, ValuesCoverTheWholeRangeEvenly)
{
    SeedRand(1);
    int low = 0, high = 0, odd = 0;
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        const int value = Rand();
        low += value < 4096;
        high += value >= kRandMax - 4096;
        odd += value & 1;
    }
    // 4096 values at each end of a fifteen-bit range are one eighth of it, so 100000 draws should
    // put about 12500 into each band, within 1250, and about 50000 should be odd, within 2000.
    EXPECT_NEAR(low, count / 8, count / 80);
    EXPECT_NEAR(high, count / 8, count / 80);
    EXPECT_NEAR(odd, count / 2, count / 50);
}

TEST(RandomTest, RandomRangeStaysWithinItsEnds)
{
    SeedRand(5);
    for (int i = 0; i < 10000; ++i) {
        const float value = RandomRange(-2.0f, 3.0f);
        ASSERT_GE(value, -2.0f);
        ASSERT_LE(value, 3.0f);
    }
    // Equal ends leave no room to vary, so the result must be that end itself.
    EXPECT_FLOAT_EQ(RandomRange(4.0f, 4.0f), 4.0f);
}

}  // namespace
