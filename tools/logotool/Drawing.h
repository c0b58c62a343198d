// The shapes and colours the logo and the icon are drawn from.
#pragma once

#include <algorithm>
#include <cmath>

struct Color {
    float r, g, b;
};

inline Color Mix(Color a, Color b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// 1 inside the shape, 0 outside, with a soft edge of about one pixel.
inline float Coverage(float distance)
{
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

// Signed distance (pixels) to a leaf: the overlap of two circles, turned by `angle` about its centre.
inline float LeafDistance(float x, float y, float cx, float cy, float length, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float u = (x - cx) * c + (y - cy) * s;
    const float v = -(x - cx) * s + (y - cy) * c;
    const float radius = length * 0.75f;
    const float offset = radius - length * 0.22f;
    return std::max(std::hypot(u, v - offset), std::hypot(u, v + offset)) - radius;
}
