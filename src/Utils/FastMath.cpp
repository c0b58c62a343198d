/*
 * Fills the square root table of FastSqrt before main runs, and defines the float atan2 and the
 * angle wrap.
 */
#include "Utils/FastMath.h"

#include <cmath>
#include <numbers>

uint32_t g_FastSqrtTable[65536];

namespace {

uint32_t RootMantissa(uint32_t bits)
{
    const float root = static_cast<float>(std::sqrt(static_cast<double>(std::bit_cast<float>(bits))));
    return std::bit_cast<uint32_t>(root) & 0x007FFFFFu;
}

struct FastSqrtTableFiller {
    FastSqrtTableFiller()
    {
        for (uint32_t i = 0; i < 32768; ++i) {
            // Index bit 15 is the lowest exponent bit, so even biased exponents use the [2, 4)
            // half and odd ones the [1, 2) half. For 4.0 (0x40800000) the index is 0x8000, whose
            // entry is 0, and the halved exponent gives 2.0.
            g_FastSqrtTable[i] = RootMantissa(0x40000000u | (i << 8));
            g_FastSqrtTable[32768 + i] = RootMantissa(0x3F800000u | (i << 8));
        }
    }
} g_FastSqrtTableFiller;

}  // namespace

float Atan2f(float y, float x)
{
    return static_cast<float>(std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
}

float WrapAngle(float angle)
{
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    float wrapped = std::fmod(angle, kTwoPi);
    if (wrapped < 0.0f)
        wrapped += kTwoPi;
    // A tiny negative remainder rounds up to 2 pi itself, which is the same angle as 0.
    return wrapped < kTwoPi ? wrapped : 0.0f;
}
