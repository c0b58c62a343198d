// The program's own random generator. Every random pick of the program draws from it instead of the C
// library's rand(), so that runs are reproducible from a seed on any C library: it gives 15-bit values
// (0..32767), the range the program's formulas divide by.
#pragma once

#include <cstdint>

// The largest value Rand returns.
constexpr int kRandMax = 32767;

// Restarts the sequence; the program starts as if seeded with 1.
void SeedRand(uint32_t seed);

// The next value of the sequence, 0..kRandMax. Safe to call from any thread.
int Rand();

// low + Rand() / kRandMax x (high - low): both ends can occur.
float RandomRange(float low, float high);
