// Fractal noise over glm's Perlin noise, plain and tiling.
#pragma once

#include <glm/gtc/noise.hpp>
#include <glm/vec2.hpp>

// Sum of `octaves` layers of Perlin noise, each of twice the frequency and half the weight of the one before;
// about -1 .. 1.
inline float Fbm(glm::vec2 p, int octaves)
{
    float sum = 0, weight = 0.5f;
    for (int i = 0; i < octaves; ++i, p *= 2.0f, weight *= 0.5f)
        sum += weight * glm::perlin(p);
    return sum * 1.6f;
}

// The same, repeating every `period` units (a whole number) so that a texture made of it tiles.
inline float TilingFbm(glm::vec2 p, float period, int octaves)
{
    float sum = 0, weight = 0.5f;
    for (int i = 0; i < octaves; ++i, p *= 2.0f, period *= 2.0f, weight *= 0.5f)
        sum += weight * glm::perlin(p, glm::vec2(period));
    return sum * 1.6f;
}

inline float Smoothstep(float edge0, float edge1, float x)
{
    float t = (x - edge0) / (edge1 - edge0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}
