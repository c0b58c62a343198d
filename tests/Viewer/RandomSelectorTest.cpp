/*
 * Tests CRandomSelector over small lists of Items whose ids equal their insertion indices.
 * SelectNext picks an index and gives it one use, GetCandidates lists the least-used indices other
 * than the current one, and Select returns the picked item itself. Every test that picks calls
 * SeedRand first, so its picks repeat from run to run.
 */
#include "viewer/RandomSelector.h"

#include <gtest/gtest.h>

#include <vector>

#include "Utils/Random.h"

namespace {

struct Item {
    int id = -1;
    int useCount = 0;
};

// Builds a selector whose item ids match their indices, all starting with zero uses.
CRandomSelector<Item> SelectorOf(int count)
{
    CRandomSelector<Item> selector;
    for (int id = 0; id < count; ++id)
        selector.Add(Item{id, 0});
    return selector;
}

// Over a given count list: the least counted apart from the current item, or the current one alone.
TEST(RandomSelector, CandidatesOverAGivenCountListAreItsLeastCountedApartFromTheCurrentItem)
{
    CRandomSelector<Item> selector = SelectorOf(4);
    SeedRand(1);
    // This first pick fixes the current index and gives it one use; the last check shows
    // GetCandidates leaves that count at 1.
    const int current = selector.SelectNext();
    const struct {
        std::vector<int> counts;
        std::vector<int> expected;
    } cases[] = {
        {{3, 1, 1, 2}, {1, 2}},
        {{0, 0, 0, 0}, {0, 1, 2, 3}},
        {{}, {}},
    };
    // Example: counts {3,1,1,2} have the minimum 1 at indices 1 and 2, so if the current pick is 1
    // only {2} is expected. An empty count list expects just the current index.
    for (const auto& c : cases) {
        std::vector<int> expected;
        for (int index : c.expected)
            if (index != current)
                expected.push_back(index);
        if (c.counts.empty())
            expected = {current};
        EXPECT_EQ(selector.GetCandidates(c.counts), expected) << c.counts.size() << " counts";
    }
    // The selector's own counts stay as they were.
    EXPECT_EQ(selector.GetUseCounts()[static_cast<size_t>(current)], 1);
}

TEST(RandomSelector, NeverPicksTheSameItemTwiceInARowAndSpreadsThePicks)
{
    // 60 picks divide evenly by 2, 3 and 5, so equal spreading means exactly 60 / count uses per
    // item.
    for (int count : {2, 3, 5}) {
        SeedRand(7);
        CRandomSelector<Item> selector = SelectorOf(count);
        int previous = -1;
        for (int pick = 0; pick < 60; ++pick) {
            const int index = selector.SelectNext();
            ASSERT_NE(index, previous) << count << " items, pick " << pick;
            previous = index;
        }
        // Least-used first: after every round all items have been chosen equally often.
        for (int uses : selector.GetUseCounts())
            EXPECT_EQ(uses, 60 / count) << count << " items";
    }
}

TEST(RandomSelector, CandidatesAreTheLeastUsedApartFromTheCurrent)
{
    CRandomSelector<Item> selector = SelectorOf(3);
    // Before any pick there is no current index to leave out, so all three items are candidates.
    EXPECT_EQ(selector.GetCandidates(), (std::vector<int>{0, 1, 2}));
    SeedRand(1);
    const int first = selector.SelectNext();
    std::vector<int> others;
    for (int i = 0; i < 3; ++i)
        if (i != first)
            others.push_back(i);
    EXPECT_EQ(selector.GetCandidates(), others);
    // An item added later has the fewest uses and is the only candidate.
    selector.Add(Item{3, 0});
    selector.SelectNext();
    EXPECT_EQ(selector.GetCurrentIndex(), 3);
}

TEST(RandomSelector, OneItemRepeatsAndNoItemGivesTheFallback)
{
    CRandomSelector<Item> single = SelectorOf(1);
    // With one item the no-repeat rule cannot hold, so the same item comes back, and its use count
    // reaches 2 on the second call.
    EXPECT_EQ(single.Select(Item{}).id, 0);
    const Item again = single.Select(Item{});
    EXPECT_EQ(again.id, 0);
    EXPECT_EQ(again.useCount, 2);

    CRandomSelector<Item> empty;
    // With no items, Select returns the given fallback with one use, yet records nothing in the
    // selector's counts.
    const Item fallback = empty.Select(Item{42, 0});
    EXPECT_EQ(fallback.id, 42);
    EXPECT_EQ(fallback.useCount, 1);
    EXPECT_TRUE(empty.GetUseCounts().empty());
}

TEST(RandomSelector, TheSameSeedGivesTheSamePicks)
{
    // Each call reseeds and builds a fresh selector, so both runs start from the same random
    // state.
    const auto picks = [] {
        SeedRand(99);
        CRandomSelector<Item> selector = SelectorOf(4);
        std::vector<int> indices;
        for (int i = 0; i < 12; ++i)
            indices.push_back(selector.SelectNext());
        return indices;
    };
    EXPECT_EQ(picks(), picks());
}

}  // namespace
