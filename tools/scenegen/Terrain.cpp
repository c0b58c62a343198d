/*
 * Builds the ground as a height field around a noisy circular shore, with every height depending
 * on the signed distance from that shore. Normal differentiates Height numerically, and the
 * texture code samples Height, Normal and ShoreDistance, so a change here also moves the lighting
 * and where grass grows.
 */
#include "Terrain.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "Noise.h"

namespace Terrain {

float ShoreRadius(float angle)
{
    const glm::vec2 around(std::cos(angle), std::sin(angle));
    // Perlin noise is sampled on a circle, so the radius comes back to the same value at angle -pi
    // and pi, with no seam on the shore.
    return 2100 + 260 * glm::perlin(around * 1.4f + glm::vec2(3.7f, 1.3f));
}

float ShoreDistance(glm::vec2 p)
{
    // This is a radial difference, not the true distance to the curve: at radius 2500, in a
    // direction whose shore radius is 2200, it gives 300.
    return glm::length(p) - ShoreRadius(std::atan2(p.y, p.x));
}

namespace {

// 1 on the terrace behind the waterfall, falling to 0 at its sides.
float TerraceWeight(glm::vec2 p)
{
    const float angle = std::atan2(p.y, p.x);
    const float off = std::fabs(angle - kWaterfallAngle);
    return Smoothstep(0.75f, 0.45f, off);
}

}  // namespace

float Height(glm::vec2 p)
{
    const float d = ShoreDistance(p);
    if (d < 0)
        return -170 * Smoothstep(0, 700, -d) + 8 * glm::perlin(p / 300.0f);
    const float bank = 60 * Smoothstep(0, 500, d);
    const float hills = Smoothstep(300, 3600, d) * (550 + 450 * Fbm(p / 3000.0f, 3));
    const float terrace = TerraceWeight(p) * kTerraceHeight * Smoothstep(180, 420, d);
    const float bumps = Smoothstep(0, 300, d) * 25 * Fbm(p / 700.0f, 3);
    return bank + hills + terrace + bumps;
}

glm::vec3 Normal(glm::vec2 p)
{
    constexpr float e = 20;
    const float dx = Height(p + glm::vec2(e, 0)) - Height(p - glm::vec2(e, 0));
    const float dy = Height(p + glm::vec2(0, e)) - Height(p - glm::vec2(0, e));
    // A central difference over 2e, so z is 2e to match dx and dy.
    return glm::normalize(glm::vec3(-dx, -dy, 2 * e));
}

glm::vec3 ShorePoint(float angle)
{
    const float r = ShoreRadius(angle);
    return glm::vec3(r * std::cos(angle), r * std::sin(angle), 0);
}

}  // namespace Terrain
