// Three-dimensional gradient noise: Ken Perlin's improved noise in single precision, the one source of
// smooth pseudo-random variation for the foliage, the waterfall and the noise modifier. Each caller maps
// the value onto its own range.
#pragma once

// The noise at a point, with lattice spacing 1 on every axis. It is 0 at every whole-numbered point,
// repeats every 256 units along each axis and lies close to [-1, 1] (it may pass the ends slightly). The
// first call fills the process-wide permutation table; main thread only.
float PerlinNoise(float x, float y, float z);

// Fills both halves of the permutation table, whether or not it was filled before.
void FillPerlinNoiseTable();

// The smoothstep weight 6t^5 - 15t^4 + 10t^3 that blends neighbouring lattice values.
inline float PerlinNoiseFade(float t)
{
    return ((t * 6.0f - 15.0f) * t + 10.0f) * t * (t * t);
}
