/*
 * Makes the scene's pictures from noise. Tiling textures go through Tiling, which passes each
 * texel centre's 0..1 position to a shading lambda. Foliage is painted leaf by leaf with PaintLeaf
 * onto a transparent green ground. Other maps are sampled from the terrain or from Sky. Sky feeds
 * both EnvironmentFace and the sky box faces, and the sky glow and TerrainLight both read
 * SunDirection, so moving the sun moves both together. Leaves and GrassBlades draw from the
 * caller's CRandom, so the order of those calls decides the pictures.
 */
#include "Textures.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "Noise.h"
#include "Terrain.h"

namespace Textures {

namespace {

constexpr float kPi = 3.1415927f;

// Fills a tiling picture: `shade` gets the texel's position in 0 .. 1 (repeating every 1).
template <class F>
CImage Tiling(int size, F shade)
{
    CImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.At(x, y) = shade(glm::vec2((x + 0.5f) / size, (y + 0.5f) / size));
    return image;
}

float Tile(glm::vec2 uv, float period, int octaves)
{
    // The same period both scales uv and goes to TilingFbm, so period 4 puts four noise cells
    // across a picture whose uv runs 0..1.
    return TilingFbm(uv * period, period, octaves);
}

SColor Rgb(float r, float g, float b)
{
    return {r, g, b, 1};
}

}  // namespace

CImage Grass(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        const float patches = Tile(uv, 4, 4);
        const float blades = Tile(uv, 32, 2);
        const SColor lush = Rgb(0.24f, 0.42f, 0.13f), dry = Rgb(0.45f, 0.44f, 0.22f);
        // The patches choose between lush and dry green; the finer blades only scale the
        // brightness around 0.85 + 0.3 times their value.
        return Lerp(lush, dry, Smoothstep(-0.2f, 0.6f, patches)) * (0.85f + 0.3f * blades);
    });
}

CImage Sand(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        const float grain = Tile(uv, 64, 2), silt = Tile(uv, 4, 3);
        return Lerp(Rgb(0.42f, 0.38f, 0.28f), Rgb(0.30f, 0.31f, 0.22f), Smoothstep(-0.3f, 0.5f, silt)) *
               (0.9f + 0.2f * grain);
    });
}

CImage Rock(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        const float body = Tile(uv, 4, 5);
        // The absolute value of noise is near 0 only along its zero lines, so the Smoothstep below
        // darkens those thin lines to 0.55 of the stone.
        const float cracks = std::fabs(Tile(uv, 8, 3));
        // Shifting uv samples another stretch of noise, so the moss does not line up with the
        // body's light and dark.
        const float moss = Smoothstep(0.25f, 0.6f, Tile(uv + glm::vec2(0.37f), 2, 3));
        SColor stone = Lerp(Rgb(0.42f, 0.41f, 0.39f), Rgb(0.58f, 0.56f, 0.52f), 0.5f + 0.5f * body);
        stone = stone * (0.55f + 0.45f * Smoothstep(0.0f, 0.12f, cracks));
        return Lerp(stone, Rgb(0.25f, 0.35f, 0.15f), moss * 0.6f);
    });
}

CImage Bark(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        // Scaling x by 16 and y by 2 stretches the noise along v into long furrows.
        const float furrows = TilingFbm(glm::vec2(uv.x * 16, uv.y * 2), 16, 3);
        const float grooves = Smoothstep(-0.1f, 0.4f, furrows);
        return Lerp(Rgb(0.16f, 0.11f, 0.07f), Rgb(0.38f, 0.29f, 0.2f), grooves);
    });
}

CImage Wood(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        const float grain = TilingFbm(glm::vec2(uv.x * 2, uv.y * 24), 2, 4);
        // Marks the first 4% of each quarter of v as a seam at half brightness: uv.y 0.255 gives
        // fmod(1.02, 1) = 0.02, a seam.
        const float plank = std::fmod(uv.y * 4, 1.0f) < 0.04f ? 0.5f : 1.0f;
        return Lerp(Rgb(0.36f, 0.25f, 0.15f), Rgb(0.55f, 0.41f, 0.26f), 0.5f + 0.5f * grain) * plank;
    });
}

CImage Water(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        const float ripples = Tile(uv, 8, 3);
        return Lerp(Rgb(0.07f, 0.2f, 0.22f), Rgb(0.16f, 0.33f, 0.34f), 0.5f + 0.5f * ripples);
    });
}

CImage FallingWater(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        // Streaks along the fall (v), white where the water breaks.
        const float streaks = TilingFbm(glm::vec2(uv.x * 24, uv.y * 3), 24, 4);
        const float foam = Smoothstep(0.05f, 0.55f, streaks);
        return Lerp(Rgb(0.2f, 0.38f, 0.42f), Rgb(0.85f, 0.92f, 0.95f), foam);
    });
}

namespace {

// Paints a filled leaf: an ellipse from `base` along `dir` of `length`, `width` wide, in `color`.
void PaintLeaf(CImage& image, glm::vec2 base, glm::vec2 dir, float length, float width, SColor color)
{
    // The dot products below measure along and across the leaf in pixels only when dir has unit
    // length; every caller passes Direction or a normalized vector.
    const glm::vec2 side(-dir.y, dir.x);
    const float reach = length + width;
    const int x0 = static_cast<int>(std::floor(std::min(base.x, base.x + dir.x * length) - width));
    const int x1 = static_cast<int>(std::ceil(std::max(base.x, base.x + dir.x * length) + width));
    const int y0 = static_cast<int>(std::floor(std::min(base.y, base.y + dir.y * length) - width));
    const int y1 = static_cast<int>(std::ceil(std::max(base.y, base.y + dir.y * length) + width));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const glm::vec2 d = glm::vec2(x + 0.5f, y + 0.5f) - base;
            const float along = glm::dot(d, dir) / length;
            const float across = glm::dot(d, side);
            if (along < 0 || along > 1 || reach <= 0)
                continue;
            // The half-width follows sin(pi * along), so it is 0 at base and tip and equals width
            // halfway: the leaf is pointed at both ends.
            const float halfWidth = width * std::sin(kPi * along);
            const float edge = halfWidth - std::fabs(across);
            // edge is the signed distance inside the outline. Texels more than half a pixel
            // outside are skipped, and the alpha below rises from 0 to 1 over one pixel: edge 0
            // gives 0.5.
            if (edge <= -0.5f)
                continue;
            // Brightness runs from 0.8 at the base to 1.15 at the tip, less 0.15 within 0.6 px of
            // the axis, which draws a midrib.
            SColor c = color * (0.8f + 0.35f * along - (std::fabs(across) < 0.6f ? 0.15f : 0.0f));
            c.a = std::clamp(edge + 0.5f, 0.0f, 1.0f);
            image.Paint(x, y, c);
        }
}

glm::vec2 Direction(float angle)
{
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace

CImage Leaves(LeafKind kind, int size, CRandom& random)
{
    // Only the alpha is 0, so the texels that filtering mixes in at leaf edges carry a leaf green.
    CImage image(size, size, {0.2f, 0.38f, 0.11f, 0});
    const float s = static_cast<float>(size);
    const SColor greens[4] = {Rgb(0.2f, 0.4f, 0.1f), Rgb(0.14f, 0.33f, 0.1f), Rgb(0.28f, 0.45f, 0.14f),
                              Rgb(0.18f, 0.3f, 0.08f)};
    switch (kind) {
    case LeafKind::Broad:
        // A twig from the bottom middle with leaves to both sides.
        for (int i = 0; i < 26; ++i) {
            const glm::vec2 base(s * random.Uniform(0.3f, 0.7f), s * random.Uniform(0.25f, 0.98f));
            // An angle of -pi/2 gives direction (0, -1), towards row 0, so leaves grow up the
            // picture and lean up to 1.2 rad to either side.
            const float angle = -kPi / 2 + random.Uniform(-1.2f, 1.2f);
            PaintLeaf(image, base, Direction(angle), s * random.Uniform(0.16f, 0.26f), s * random.Uniform(0.05f, 0.08f),
                      greens[random.Below(4)]);
        }
        break;
    case LeafKind::Needles:
        for (int i = 0; i < 220; ++i) {
            const glm::vec2 base(s * random.Uniform(0.15f, 0.85f), s * random.Uniform(0.2f, 1.0f));
            const float angle = -kPi / 2 + random.Uniform(-0.9f, 0.9f);
            // The 0.8 px keeps needles visible in small pictures: size 128 gives 128 * 0.008 + 0.8
            // = 1.82 px.
            PaintLeaf(image, base, Direction(angle), s * random.Uniform(0.12f, 0.2f), s * 0.008f + 0.8f,
                      greens[random.Below(4)] * 0.8f);
        }
        break;
    case LeafKind::Fern:
        // One frond up the middle with leaflets shrinking towards its tip.
        PaintLeaf(image, {s * 0.5f, s}, {0, -1}, s * 0.97f, s * 0.012f + 0.8f, greens[3]);
        for (int i = 0; i < 22; ++i) {
            // t is the centre of each of 22 equal steps, and bases climb from the bottom edge to
            // 0.05 s from the top.
            const float t = (i + 0.5f) / 22;
            const glm::vec2 base(s * 0.5f, s * (1 - 0.95f * t));
            // A 0.211 s leaflet at the first step (t 0.023), 0.306 s halfway and 0.013 s at the
            // tip.
            const float length = s * 0.42f * std::sin(kPi * (0.15f + 0.85f * t)) * (1 - 0.5f * t);
            for (float side : {-1.0f, 1.0f})
                PaintLeaf(image, base, glm::normalize(glm::vec2(side, -0.45f)), length, s * 0.03f, greens[2]);
        }
        break;
    case LeafKind::Bamboo:
        for (int i = 0; i < 18; ++i) {
            const glm::vec2 base(s * random.Uniform(0.35f, 0.65f), s * random.Uniform(0.3f, 0.95f));
            const float angle = -kPi / 2 + random.Uniform(-1.3f, 1.3f);
            PaintLeaf(image, base, Direction(angle), s * random.Uniform(0.3f, 0.45f), s * 0.035f,
                      greens[random.Below(4)] * 1.1f);
        }
        break;
    }
    return image;
}

CImage GrassBlades(int size, CRandom& random)
{
    CImage image(size, size, {0.3f, 0.45f, 0.15f, 0});
    const float s = static_cast<float>(size);
    for (int i = 0; i < 60; ++i) {
        // Every blade starts on the bottom edge (y = size) and reaches 0.5 to 0.97 of the height.
        const glm::vec2 base(s * random.Uniform(0.05f, 0.95f), s);
        const float angle = -kPi / 2 + random.Uniform(-0.35f, 0.35f);
        const SColor green = Lerp(Rgb(0.22f, 0.42f, 0.1f), Rgb(0.45f, 0.5f, 0.2f), random.Unit());
        PaintLeaf(image, base, Direction(angle), s * random.Uniform(0.5f, 0.97f), s * random.Uniform(0.012f, 0.022f),
                  green);
    }
    return image;
}

CImage Foam(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        const float bubbles = Tile(uv, 8, 4);
        SColor c = Rgb(0.93f, 0.96f, 0.97f);
        // The colour stays white, and the noise decides only where the foam is opaque.
        c.a = Smoothstep(-0.35f, 0.45f, bubbles);
        return c;
    });
}

CImage FoamMask(int size)
{
    CImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const glm::vec2 p((x + 0.5f) / size * 2 - 1, (y + 0.5f) / size * 2 - 1);
            SColor c = Rgb(1, 1, 1);
            // The alpha is 1 within 0.35 of the centre and 0 at radius 1, so the corners are fully
            // transparent.
            c.a = Smoothstep(1.0f, 0.35f, glm::length(p));
            image.At(x, y) = c;
        }
    return image;
}

CImage SunRay(int width, int height)
{
    CImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float across = (x + 0.5f) / width * 2 - 1;
            const float along = (y + 0.5f) / height;  // 0 at the top (towards the sun), 1 at the ground
            // A broad soft band of uneven strands, without a bright core, faint all over: light in the air.
            const float band = std::pow(std::cos(across * kPi / 2), 2.0f);
            const float strands = 0.7f + 0.3f * glm::perlin(glm::vec2(across * 4, 0.5f));
            // It thins out slowly towards the sky and fades out where it meets the ground.
            const float length = Smoothstep(0.0f, 0.6f, along) * Smoothstep(1.0f, 0.85f, along);
            SColor c = Rgb(1.0f, 0.96f, 0.86f);  // the sunlight's warm white
            c.a = band * strands * length * 0.22f;
            image.At(x, y) = c;
        }
    return image;
}

CImage ObjectLight(int size)
{
    return Tiling(size, [](glm::vec2 uv) {
        // v runs from 0.54 at uv.y 0 to 0.34 at uv.y 1; the middle row gives 0.44.
        const float v = 0.34f + 0.2f * (1 - uv.y);
        return Rgb(v, v, v * 0.97f);
    });
}

CImage TerrainLight(int size, float half)
{
    const glm::vec3 sun = SunDirection();
    CImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Row 0 is v = 0, which the ground maps to its smallest y.
            const glm::vec2 p(((x + 0.5f) / size * 2 - 1) * half, ((y + 0.5f) / size * 2 - 1) * half);
            const float lit = std::max(0.0f, glm::dot(Terrain::Normal(p), sun));
            // depth is 0 at water level and 1 at -170, the deepest bed, so deep water darkens the
            // shading by up to 35%.
            const float depth = Smoothstep(0, -170, Terrain::Height(p));
            // Flat ground in full sun gives 0.58; ground facing away over the deepest water gives
            // 0.3 * 0.65 = 0.195.
            const float v = (0.3f + 0.28f * lit) * (1 - 0.35f * depth);
            image.At(x, y) = Rgb(v * 1.02f, v, v * 0.95f);
        }
    return image;
}

CImage GrassHeightMap(int size, float x0, float y0, float x1, float y1)
{
    CImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // y is taken from y1 downward, so row 0 lies at y1.
            const glm::vec2 p(x0 + (x1 - x0) * (x + 0.5f) / size, y1 - (y1 - y0) * (y + 0.5f) / size);
            // No grass within 120 of the shore, full grass beyond 450.
            const float dry = Smoothstep(120, 450, Terrain::ShoreDistance(p));
            // Normal z 0.93 is about 22 degrees of slope and 0.8 about 37, so grass fades out
            // between those slopes.
            const float flat = Smoothstep(0.8f, 0.93f, Terrain::Normal(p).z);
            const float clumps = 0.55f + 0.45f * Fbm(p / 500.0f, 3);
            const float value = std::clamp(dry * flat * clumps, 0.0f, 1.0f);
            image.At(x, y) = Rgb(value, value, value);
        }
    return image;
}

CImage WaterNormals(int size)
{
    CImage image(size, size);
    const auto height = [size](int x, int y) {
        // Adding size before the modulo wraps -1 to size - 1 and size to 0, so the neighbours wrap
        // across the edges and the normal map tiles.
        const glm::vec2 uv(static_cast<float>((x + size) % size) / size, static_cast<float>((y + size) % size) / size);
        return Tile(uv, 6, 4);
    };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = height(x + 1, y) - height(x - 1, y);
            const float dy = height(x, y + 1) - height(x, y - 1);
            // The factor 6 steepens the ripples before normalizing.
            const glm::vec3 n = glm::normalize(glm::vec3(-dx * 6, -dy * 6, 1));
            image.At(x, y) = Rgb(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f);
        }
    return image;
}

glm::vec3 SunDirection()
{
    const float azimuth = -0.6f, elevation = 0.7f;  // south-east of the pond, 40 degrees high
    // Always a unit vector: cos squared of the elevation times (cos squared plus sin squared of
    // the azimuth), plus sin squared of the elevation, is 1.
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
}

namespace {

// The open sky: blue fading to a pale horizon, clouds, and the sun's glow.
SColor OpenSky(const glm::vec3& d)
{
    // Directions below the horizon clamp to 0 and get the horizon colour.
    const float up = std::max(0.0f, d.z);
    const SColor horizon = Rgb(0.78f, 0.84f, 0.88f), zenith = Rgb(0.3f, 0.5f, 0.8f);
    // The square root brings the blue in quickly above the horizon: up 0.25 is already halfway to
    // the zenith colour.
    SColor sky = Lerp(horizon, zenith, std::sqrt(up));
    // Clouds on a plane above the scene, thinning towards the horizon.
    const glm::vec2 plane = glm::vec2(d.x, d.y) / (up + 0.12f);
    const float cloud =
        Smoothstep(0.1f, 0.6f, Fbm(plane * 1.3f + glm::vec2(7.1f, 2.3f), 6)) * Smoothstep(0.0f, 0.2f, up);
    sky = Lerp(sky, Rgb(0.95f, 0.95f, 0.96f), cloud * 0.85f);
    const float sun = std::max(0.0f, glm::dot(d, SunDirection()));
    // A broad halo plus a tight disc: 10 degrees from the sun, the halo adds 0.29 and the disc
    // adds almost nothing.
    const float glow = 0.35f * std::pow(sun, 12.0f) + std::pow(sun, 800.0f);
    // Each channel is clamped at 1, and blue gets less of the glow, which makes it warm.
    return {std::min(1.0f, sky.r + glow), std::min(1.0f, sky.g + glow * 0.95f), std::min(1.0f, sky.b + glow * 0.8f), 1};
}

}  // namespace

SColor Sky(const glm::vec3& direction)
{
    const glm::vec3 d = glm::normalize(direction);
    // Distant wooded hills around the horizon, hazy blue at their ridge and darker below it; the ridge is
    // soft, so that it stays smooth when the picture is stretched.
    const glm::vec2 around = glm::length(glm::vec2(d)) > 0 ? glm::normalize(glm::vec2(d)) : glm::vec2(1, 0);
    // around lies on the unit circle, so the ridge line closes around the horizon without a jump.
    const float ridge = 0.015f + 0.05f * (0.5f + 0.5f * Fbm(around * 1.4f + glm::vec2(11.3f, 4.1f), 3));
    // The hills cover directions below ridge - 0.01 fully and blend over 0.02 of d.z above them.
    const float hill = Smoothstep(ridge + 0.01f, ridge - 0.01f, d.z);
    // The haze at the ridge is the colour the scene fogs towards (the tuning text's "Fog.Color").
    const SColor haze = Rgb(0.5f, 0.6f, 0.64f);
    const SColor hills = Lerp(haze, Rgb(0.2f, 0.29f, 0.22f), Smoothstep(ridge, ridge - 0.15f, d.z));
    // Fully covered directions skip OpenSky and its six-octave cloud noise.
    return hill >= 1 ? hills : Lerp(OpenSky(d), hills, hill);
}

CImage EnvironmentFace(int face, int size)
{
    CImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float s = (x + 0.5f) / size * 2 - 1, t = (y + 0.5f) / size * 2 - 1;
            // Each face turns the texel's s and t into a cube direction; face must be 0..5 to
            // index this array.
            const glm::vec3 faces[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
            const glm::vec3 v = faces[face];
            // The water looks the cube up at (-r.x, r.z, -r.y) for a scene direction r.
            image.At(x, y) = Sky(glm::vec3(-v.x, -v.z, v.y));
        }
    return image;
}

}  // namespace Textures
