// Fast square root from a table, float versions of atan2 and angle wrapping, and float to integer
// conversion that cannot overflow.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// Mantissas of the square roots of the numbers in [2, 4) (first half) and [1, 2) (second half) whose 8
// lowest mantissa bits are zero, indexed by the lowest exponent bit and the 15 highest mantissa bits.
// Filled during static initialisation.
extern uint32_t g_FastSqrtTable[65536];

// Square root of a non-negative float to about 15 bits: halves the exponent and looks the mantissa up.
inline float FastSqrt(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits == 0)
        return 0.0f;
    const uint32_t index = (bits >> 8) & 0xFFFF;
    const uint32_t exponent = (((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    return std::bit_cast<float>(exponent | g_FastSqrtTable[index]);
}

// The angle of the point (x, y), computed in extended precision and rounded to float.
float Atan2f(float y, float x);

// `angle` modulo 2 pi, in [0, 2 pi).
float WrapAngle(float angle);

// The integer part of value, held to the range of Int: NaN gives 0 and values beyond either end give that
// end, where a plain conversion would be undefined (an infinite scale or a very long text).
template <typename Int>
Int SaturateToInt(float value)
{
    constexpr auto kLowest = std::numeric_limits<Int>::lowest();
    constexpr auto kHighest = std::numeric_limits<Int>::max();
    if (!(value > static_cast<float>(kLowest)))
        return value != value ? Int{0} : kLowest;
    // The float just below 2^bits is the highest that converts; kHighest itself rounds up to 2^bits.
    if (value >= static_cast<float>(kHighest))
        return kHighest;
    return static_cast<Int>(value);
}
