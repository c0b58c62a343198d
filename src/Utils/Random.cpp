#include "Utils/Random.h"

#include <atomic>

namespace {

// A linear congruential generator; its upper bits are the result, since the low bits of such a
// sequence repeat with short periods.
constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;

std::atomic<uint32_t> g_State{1};

uint32_t Step(uint32_t state)
{
    return state * kMultiplier + kIncrement;
}

}  // namespace

void SeedRand(uint32_t seed)
{
    g_State.store(seed, std::memory_order_relaxed);
}

int Rand()
{
    uint32_t state = g_State.load(std::memory_order_relaxed);
    uint32_t next = Step(state);
    while (!g_State.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = Step(state);
    return static_cast<int>((next >> 16) & kRandMax);
}

float RandomRange(float low, float high)
{
    return low + static_cast<float>(Rand()) / static_cast<float>(kRandMax) * (high - low);
}
