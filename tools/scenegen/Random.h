// A small random generator of our own, so that the content comes out byte for byte the same on every
// machine and library version (the standard distributions are not specified exactly).
#pragma once

#include <cstdint>

class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_state(seed) {}

    // SplitMix64: one 64-bit value per call.
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), from the top 24 bits.
    float Unit() { return static_cast<float>(Next() >> 40) / 16777216.0f; }
    float Uniform(float low, float high) { return low + (high - low) * Unit(); }
    // Uniform in [0, count).
    int Below(int count) { return static_cast<int>(Next() % static_cast<uint64_t>(count)); }
    // A generator of its own for one part of the content, so that changing one part leaves the others alone.
    CRandom Fork(uint64_t salt) { return CRandom(Next() ^ (salt * 0xD6E8FEB86659FD93ull)); }

private:
    uint64_t m_state;
};
