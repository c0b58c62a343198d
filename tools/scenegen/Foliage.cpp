/*
 * Builds the leaf-card meshes for plants and grass. Crown, Cone and Fronds each choose positions
 * and directions from the random stream. Crown and Cone pass every card to LeafCard, which turns
 * it and sets its shade. Fronds and Tuft call Shapes::Card directly. Every value comes from
 * `random` in a fixed order, so the same seed always yields the same meshes.
 */
#include "Foliage.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace Foliage {

namespace {

constexpr float kTwoPi = 6.2831853f;

glm::vec3 RandomDirection(CRandom& random)
{
    // Taking z uniform in -1 .. 1 and the angle uniform over a full turn gives a direction spread
    // evenly over the unit sphere; r is the circle's radius at that height, with max keeping
    // rounding from giving a negative square root.
    const float z = random.Uniform(-1, 1), angle = random.Uniform(0, kTwoPi);
    const float r = std::sqrt(std::max(0.0f, 1 - z * z));
    return {r * std::cos(angle), r * std::sin(angle), z};
}

// A card at `base` reaching along `out`, turned at random about that direction.
void LeafCard(CMesh& mesh, glm::vec3 base, glm::vec3 out, float size, float top, CRandom& random)
{
    const glm::vec3 up = glm::normalize(out) * size;
    glm::vec3 side = glm::cross(up, RandomDirection(random));
    // When `up` lies almost along the random direction, their cross product is near zero and could
    // not be normalized, so the x axis stands in.
    if (glm::length(side) < 1e-3f)
        side = glm::cross(up, glm::vec3(1, 0, 0));
    side = glm::normalize(side) * size * 0.8f;
    // Cards low in the crown lie in its shade.
    const float shade = std::clamp(1.0f - base.z / top, 0.0f, 1.0f);
    // The shade goes in as the card's fourth argument: a base at half of `top` gives 0.5, and
    // bases at or above `top` give 0.
    Shapes::Card(mesh, base, side, up, {0.5f, shade});
}

}  // namespace

CMesh Crown(glm::vec3 center, glm::vec3 radii, int cards, float cardSize, float top, CRandom& random)
{
    CMesh mesh;
    for (int i = 0; i < cards; ++i) {
        const glm::vec3 dir = RandomDirection(random);
        const float depth = random.Uniform(0.55f, 1.0f);
        // The base lies at 55 .. 100% of the radii along `dir`, pulled inward by 0.4 of a card so
        // the card grows out through the surface: dir (1,0,0), radius 290, depth 1 and card 95
        // give x = 290 − 38 = 252.
        const glm::vec3 base = center + dir * radii * depth - dir * cardSize * 0.4f;
        const glm::vec3 out = dir + glm::vec3(0, 0, 0.35f) + RandomDirection(random) * 0.3f;
        LeafCard(mesh, base, out, cardSize * random.Uniform(0.8f, 1.2f), top, random);
    }
    return mesh;
}

CMesh Cone(float base, float top, float radius, int cards, float cardSize, CRandom& random)
{
    CMesh mesh;
    for (int i = 0; i < cards; ++i) {
        // Raising to 0.8 lifts the draw, so more cards sit high: 0.5 becomes about 0.57. The
        // radius then shrinks linearly to zero at `top`.
        const float t = std::pow(random.Unit(), 0.8f);
        const float z = base + (top - base) * t;
        const float r = radius * (1 - t) * random.Uniform(0.5f, 1.0f);
        const float angle = random.Uniform(0, kTwoPi);
        const glm::vec3 out(std::cos(angle), std::sin(angle), random.Uniform(-0.15f, 0.3f));
        const glm::vec3 at(r * std::cos(angle), r * std::sin(angle), z);
        LeafCard(mesh, at - out * cardSize * 0.3f, out, cardSize * random.Uniform(0.8f, 1.2f), top, random);
    }
    return mesh;
}

CMesh Fronds(int count, float length, float width, float droop, CRandom& random)
{
    CMesh mesh;
    for (int i = 0; i < count; ++i) {
        // The fronds are spread evenly around the foot and jittered by up to a quarter radian; a
        // count of zero runs no loop.
        const float angle = kTwoPi * i / count + random.Uniform(-0.25f, 0.25f);
        // A droop of 1 makes rise zero, so the fronds lie flat. A droop of 0.3 gives rises of 0.35
        // .. 0.63.
        const float rise = random.Uniform(0.5f, 0.9f) * (1 - droop);
        const glm::vec3 out(std::cos(angle), std::sin(angle), rise);
        const glm::vec3 up = glm::normalize(out) * length * random.Uniform(0.8f, 1.1f);
        const glm::vec3 side = glm::normalize(glm::vec3(-std::sin(angle), std::cos(angle), 0)) * width;
        Shapes::Card(mesh, {0, 0, 4}, side, up, {0.5f, 0.6f});
    }
    return mesh;
}

CMesh Tuft(int blades, float height, float width, CRandom& random)
{
    CMesh mesh;
    for (int i = 0; i < blades; ++i) {
        // The blades span only half a turn: three blades sit near 0°, 60° and 120°.
        const float angle = 3.1415927f * i / blades + random.Uniform(-0.2f, 0.2f);
        const glm::vec3 side(std::cos(angle) * width, std::sin(angle) * width, 0);
        // Each blade's tip leans sideways by up to 15% of its height in x and y.
        const glm::vec3 lean(random.Uniform(-0.15f, 0.15f) * height, random.Uniform(-0.15f, 0.15f) * height, height);
        Shapes::Card(mesh, {0, 0, 0}, side, lean, {0.5f, 0.5f});
    }
    return mesh;
}

}  // namespace Foliage
