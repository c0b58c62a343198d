// The main pack: ground and pond, the waterfall with its walls and foam, rocks, piers and a lantern, the
// plants, the grass, the sun rays, the cameras, the light and the metre markers.
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "Content.h"
#include "Foliage.h"
#include "Noise.h"
#include "Meshes.h"
#include "PackBuilder.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Terrain.h"
#include "Textures.h"

namespace Content {

namespace {

constexpr float kPi = 3.1415927f;

// A point at `angle` around the pond, `distance` outside its shore, on the ground.
glm::vec3 AroundPond(float angle, float distance)
{
    const float r = Terrain::ShoreRadius(angle) + distance;
    const glm::vec2 p(r * std::cos(angle), r * std::sin(angle));
    return {p, Terrain::Height(p)};
}

std::string Numbered(const std::string& stem, int number)
{
    return stem + (number < 10 ? "0" : "") + std::to_string(number);
}

void AddTextures(CPackBuilder& pack, CRandom& random)
{
    pack.Image("grass.jpg", Textures::Grass(512));
    pack.Image("sand.jpg", Textures::Sand(256));
    pack.Image("rock.jpg", Textures::Rock(512));
    pack.Image("bark.jpg", Textures::Bark(256));
    pack.Image("wood.jpg", Textures::Wood(256));
    pack.Image("water.jpg", Textures::Water(256));
    pack.Image("falling_water.jpg", Textures::FallingWater(256));
    pack.Image("leaves_broad.png", Textures::Leaves(Textures::LeafKind::Broad, 256, random));
    pack.Image("needles.png", Textures::Leaves(Textures::LeafKind::Needles, 256, random));
    pack.Image("fern.png", Textures::Leaves(Textures::LeafKind::Fern, 256, random));
    pack.Image("bamboo.png", Textures::Leaves(Textures::LeafKind::Bamboo, 256, random));
    pack.Image("grass_blades.png", Textures::GrassBlades(256, random));
    pack.Image("foam.png", Textures::Foam(256));
    pack.Image("foam_mask.png", Textures::FoamMask(128));
    pack.Image("sun_ray.png", Textures::SunRay(64, 256));
    pack.Image("object_light.jpg", Textures::ObjectLight(64));
    pack.Image("ground_light.jpg", Textures::TerrainLight(256, Terrain::kHalfSize));
}

// Materials by the map sets that select their effects: a diffuse texture with a light map for solid things,
// a diffuse texture with alpha and a light map for foliage, the diffuse texture with alpha alone for grass
// and sun rays; the waterfall's and foam's maps are completed by the viewer.
void AddMaterials(CPackBuilder& pack)
{
    const auto lit = [&pack](const std::string& name, const std::string& image, const std::string& light) {
        pack.Material(name, {{"Diffuse", image, 0}, {"Light", light, 1}});
    };
    lit("Ground", "grass.jpg", "ground_light.jpg");
    lit("PondBottom", "sand.jpg", "ground_light.jpg");
    lit("GrassSurface", "grass.jpg", "ground_light.jpg");
    lit("Rock", "rock.jpg", "object_light.jpg");
    lit("Bark", "bark.jpg", "object_light.jpg");
    lit("Wood", "wood.jpg", "object_light.jpg");
    for (const auto& [name, image] : {std::pair{"LeavesBroad", "leaves_broad.png"}, std::pair{"Needles", "needles.png"},
                                      std::pair{"Fern", "fern.png"}, std::pair{"Bamboo", "bamboo.png"}})
        pack.Material(name, {{"DiffuseAlpha", image, 0}, {"Light", "object_light.jpg", 1}}, true, 96);
    pack.Material("GrassBlades", {{"DiffuseAlpha", "grass_blades.png", 0}}, true, 96);
    pack.Material("SunRay", {{"DiffuseAlpha", "sun_ray.png", 0}}, true);
    pack.Material("Water", {{"Diffuse", "water.jpg", 0}});
    // The viewer draws the fall with its own maps; the picture serves where it does not.
    pack.Material("Waterfall", {{"Diffuse", "falling_water.jpg", 0}});
    for (const char* name : {"WaterfallFoam", "WaterfallFoam2"})
        pack.Material(
            name, {{"Diffuse", "foam.png", 0}, {"Alpha", "foam_mask.png", 0}, {"Light", "object_light.jpg", 1}}, true);
}

// The ground as a grid in three parts: what lies above the water, the pond's floor, and the shore between
// them. The shore's triangles reach below the water level: the water shows them through its surface and
// mirrors their part above it, so that the bank goes on under the water until the floor's sand takes over.
void AddGround(CPackBuilder& pack)
{
    constexpr int kCells = 128;
    constexpr float half = Terrain::kHalfSize;
    CMesh grid;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            const glm::vec2 p(-half + 2 * half * i / kCells, -half + 2 * half * j / kCells);
            grid.Add({{p, Terrain::Height(p)}, Terrain::Normal(p), p / 400.0f, (p + half) / (2 * half)});
        }
    enum Part { kLand, kShore, kFloor };
    CMesh parts[3];
    std::vector<int> index[3];
    for (std::vector<int>& part : index)
        part.assign(grid.Vertices().size(), -1);
    const auto take = [&](Part part, int vertex) {
        if (index[part][vertex] < 0)
            index[part][vertex] = parts[part].Add(grid.Vertices()[vertex]);
        return static_cast<uint16_t>(index[part][vertex]);
    };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const int a = j * (kCells + 1) + i, b = a + 1, c = a + kCells + 2, d = a + kCells + 1;
            for (const auto& tri : {std::array{a, b, c}, std::array{a, c, d}}) {
                float lowest = 1e9f, highest = -1e9f;
                for (int v : tri) {
                    lowest = std::min(lowest, grid.Vertices()[v].position.z);
                    highest = std::max(highest, grid.Vertices()[v].position.z);
                }
                const Part part = highest < -5 ? kFloor : lowest < 0 ? kShore : kLand;
                parts[part].Triangle(take(part, tri[0]), take(part, tri[1]), take(part, tri[2]));
            }
        }
    pack.Mesh(pack.Object("Landscape01", Translation({0, 0, 0})), "Ground", parts[kLand]);
    pack.Mesh(pack.Object("Landscape_shore01", Translation({0, 0, 0})), "Ground", parts[kShore]);
    pack.Mesh(pack.Object("Landscape_bottom01", Translation({0, 0, 0})), "PondBottom", parts[kFloor]);
}

// The water surface: a flat grid over the whole pond at height 0, reaching under the banks.
void AddWater(CPackBuilder& pack)
{
    constexpr int kCells = 16;
    constexpr float half = 2700;
    CMesh water;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            const glm::vec2 p(-half + 2 * half * i / kCells, -half + 2 * half * j / kCells);
            water.Add({{p, 0}, {0, 0, 1}, p / 500.0f, (p + half) / (2 * half)});
        }
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const auto a = static_cast<uint16_t>(j * (kCells + 1) + i);
            water.Quad(a, a + 1, a + kCells + 2, a + kCells + 1);
        }
    pack.Mesh(pack.Object("Water01", Translation({0, 0, 0})), "Water", water, kFvfOneSet);
}

// A sheet curving around the pond between two angles: at parameter (u, v) in 0 .. 1 it lies at `place`.
// Its front faces the pond.
template <class F>
CMesh Sheet(int columns, int rows, F place, glm::vec2 uvScale)
{
    CMesh sheet;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            const glm::vec2 uv(static_cast<float>(i) / columns, static_cast<float>(j) / rows);
            sheet.Add({place(uv), {0, 0, 1}, uv * uvScale, {0.5f, 1 - uv.y}});
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const auto a = static_cast<uint16_t>(j * (columns + 1) + i);
            sheet.Quad(a, a + columns + 1, a + columns + 2, a + 1);
        }
    sheet.SmoothNormals();
    return sheet;
}

void AddWaterfall(CPackBuilder& pack, CRandom& random)
{
    constexpr float kAngle = Terrain::kWaterfallAngle;
    const float wallRadius = Terrain::ShoreRadius(kAngle) + 260;
    const float top = Terrain::Height(glm::vec2(0, wallRadius + 300)) + 20;
    const auto around = [](float angle, float radius, float z) {
        return glm::vec3(radius * std::cos(angle), radius * std::sin(angle), z);
    };

    // The cliff: a rough wall of rock along the terrace's edge, its face towards the pond. v runs down
    // the sheet, so the rows go from the top down.
    const CMesh cliff =
        Sheet(32, 10,
              [&](glm::vec2 uv) {
                  const float angle = kAngle + 0.62f - 1.24f * uv.x;
                  const float z = top - (top + 80) * uv.y;
                  const float r = Terrain::ShoreRadius(angle) + 260 + 70 * glm::perlin(glm::vec2(uv.x * 9, z / 150));
                  return around(angle, r, z);
              },
              {12, 3});
    pack.Mesh(pack.Object("Cliffs01", Translation({0, 0, 0})), "Rock", cliff);

    // The water falls from the terrace's lip and curves out towards the pond. A sheet over the fall from
    // `start` along it (0 at the lip, 1 at the foot) follows its curve `forward` in front of it.
    constexpr float kLip = 3;
    const auto fall = [&](float start, float forward) {
        return [&, start, forward](glm::vec2 uv) {
            const float angle = kAngle + 0.075f - 0.15f * uv.x;
            const float t = start + (1 - start) * uv.y;
            return around(angle, wallRadius - 50 - forward - 150 * t * t, top * (1 - t) - kLip);
        };
    };
    pack.Mesh(pack.Object("Waterfall01", Translation({0, 0, 0})), "Waterfall", Sheet(6, 14, fall(0, 0), {1, 3}));
    // The foam churns over the lower half of the fall.
    pack.Mesh(pack.Object("WaterfallFoam02", Translation({0, 0, 0})), "WaterfallFoam2",
              Sheet(6, 6, fall(0.55f, 15), {1, 1}));

    // Foam where the water meets the pond: a flat ring of cards just above the surface.
    CMesh pool;
    const glm::vec3 foot = around(kAngle, wallRadius - 260, 2);
    Shapes::Card(pool, foot - glm::vec3(0, 220, 0), {520, 0, 0}, {0, 440, 0}, {0.5f, 0.5f});
    pack.Mesh(pack.Object("WaterfallFoam01", Translation({0, 0, 0})), "WaterfallFoam", pool);

    // The stone face behind the fall and the boulders at its sides. The fall shows what lies behind it as the
    // viewer draws the face alone, so the face reaches up to the lip: it is the stone the water pours over.
    CMesh face;
    constexpr float kFoot = -140;
    // Its front is the lip; the water curving away from it shows it less and less.
    const glm::vec3 behind = around(kAngle, wallRadius + 10, (top - kLip + kFoot) / 2);
    // Wider than the fall (0.15 radians of the circle around the pond), so that it is behind the fall's
    // edges from the side as well.
    Shapes::Box(face, behind, {0.1f * wallRadius, 60, (top - kLip - kFoot) / 2}, glm::mat3(1), 250);
    pack.Mesh(pack.Object("Stonewall01", Translation({0, 0, 0})), "Rock", face);
    CMesh boulders;
    for (float side : {-1.0f, 1.0f})
        Shapes::Stone(boulders, around(kAngle + side * 0.13f, wallRadius - 120, 40), {170, 140, 190}, random, 200);
    pack.Mesh(pack.Object("Stone_wall02", Translation({0, 0, 0})), "Rock", boulders);
}

void AddRocks(CPackBuilder& pack, CRandom& random)
{
    CMesh big;
    Shapes::Stone(big, {0, 0, 60}, {190, 150, 130}, random, 200);
    pack.Mesh(pack.Object("Rock01", Translation(AroundPond(-0.3f, 160))), "Rock", big);

    // Clusters at the water's edge, half under water; the fourth stands on the bank.
    const float angles[] = {2.4f, 3.35f, 1.0f, 4.55f, 5.25f, 0.65f};
    for (int k = 0; k < 6; ++k) {
        const bool onBank = k == 2;
        const glm::vec3 center = onBank ? AroundPond(angles[k], 700) : AroundPond(angles[k], -60);
        CMesh cluster;
        for (int i = 0; i < 4; ++i) {
            const glm::vec3 offset(random.Uniform(-150, 150), random.Uniform(-150, 150), onBank ? 30 : 0);
            const float size = random.Uniform(60, 120);
            Shapes::Stone(cluster, offset, {size, size * 0.8f, size * 0.7f}, random, 150);
        }
        const glm::vec3 origin = onBank ? center : glm::vec3(center.x, center.y, -25.0f);
        pack.Mesh(pack.Object(Numbered("Rocks", k + 2), Translation(origin)), "Rock", cluster);
    }

    // Pebbles along the shore: the south half and the north half of the pond.
    for (int half = 0; half < 2; ++half) {
        CMesh bank;
        for (float angle = kPi * half + 0.05f; angle < kPi * (half + 1); angle += 0.11f) {
            if (std::fabs(angle - Terrain::kWaterfallAngle) < 0.7f)
                continue;  // the cliff stands there
            const glm::vec3 at = AroundPond(angle + random.Uniform(-0.03f, 0.03f), random.Uniform(-40, 40));
            const float size = random.Uniform(35, 70);
            Shapes::Stone(bank, {at.x, at.y, at.z - size * 0.3f}, {size, size * 0.8f, size * 0.45f}, random, 120);
        }
        pack.Mesh(pack.Object(Numbered("River_bank", 2 - half), Translation({0, 0, 0})), "Rock", bank);
    }
}

// A pier of planks on posts reaching from the bank over the water.
CMesh Pier(float length, float width)
{
    CMesh pier;
    const glm::mat3 straight(1);
    for (float x = -150; x < length; x += 40)
        Shapes::Box(pier, {x + 18, 0, 45}, {18, width / 2, 4}, straight, 100);
    for (float x = 100; x < length; x += 220)
        for (float y : {-width / 2 + 10, width / 2 - 10})
            Shapes::Box(pier, {x, y, -50}, {8, 8, 100}, straight, 100);
    for (float y : {-width / 2 + 5, width / 2 - 5})
        Shapes::Box(pier, {length / 2 - 75, y, 95}, {length / 2 + 75, 4, 4}, straight, 100);
    return pier;
}

// The stone lantern stands in the shallows at the pond's south-east edge; its light chamber is 130 above its
// foot.
glm::vec3 LanternFoot()
{
    const glm::vec3 at = AroundPond(-0.95f, -140);
    return {at.x, at.y, 0};
}
constexpr float kLanternLightHeight = 130;

void AddStructures(CPackBuilder& pack)
{
    // Piers point into the pond: their local x axis turns towards the centre.
    const auto pierAt = [&pack](const std::string& name, float angle, float length) {
        const glm::vec3 shore = Terrain::ShorePoint(angle);
        pack.Mesh(pack.Object(name, Heading({shore.x, shore.y, 0}, angle + kPi)), "Wood", Pier(length, 160));
    };
    pierAt("Bridge01", 4.3f, 700);
    pierAt("Bridge02", 2.75f, 480);

    CMesh lantern;
    const glm::mat3 straight(1);
    Shapes::Box(lantern, {0, 0, -30}, {45, 45, 60}, straight, 100);
    Shapes::Box(lantern, {0, 0, 70}, {14, 14, 45}, straight, 100);
    Shapes::Box(lantern, {0, 0, kLanternLightHeight}, {32, 32, 18}, straight, 100);
    Shapes::Box(lantern, {0, 0, 160}, {48, 48, 8}, straight, 100);
    Shapes::Box(lantern, {0, 0, 176}, {14, 14, 10}, straight, 100);
    pack.Mesh(pack.Object("Lanterns01", Translation(LanternFoot())), "Rock", lantern);
}

enum class Plant { BroadTree, Pine, UmbrellaPine, Cypress, Bamboo, Bush, Heath, Fern };

struct SPlantPlacement {
    const char* foliage;  // the foliage object's name, which the leaves list names
    Plant kind;
    float angle;     // around the pond
    float distance;  // outside the shore
    float size;      // a scale around 1
};

// The plants whose foliage moves in the wind, one foliage object each.
const SPlantPlacement kPlants[] = {
    {"Arbutus_unedo_leaves01", Plant::BroadTree, -0.75f, 650, 1.0f},
    {"Bush01", Plant::Bush, 5.0f, 320, 1.0f},
    {"Pine_needles04", Plant::Pine, 4.65f, 1700, 1.2f},
    {"Acer_palmatum_leaves01", Plant::BroadTree, 0.3f, 480, 0.75f},
    {"Bamboo_leaves01", Plant::Bamboo, 3.05f, 330, 1.0f},
    {"Bixa_orellana01", Plant::BroadTree, 3.7f, 900, 0.85f},
    {"Pine_needles01", Plant::Pine, 2.2f, 1350, 1.0f},
    {"Cupressus02", Plant::Cypress, 1.55f, 1250, 1.1f},
    {"Cupressus01", Plant::Cypress, 1.3f, 1050, 1.0f},
    {"Cupressus03", Plant::Cypress, 1.8f, 1100, 0.9f},
    {"Calluna_vulgaris01", Plant::Heath, 2.6f, 620, 1.0f},
    {"Buxus_sempervirens01", Plant::Bush, 0.05f, 950, 0.8f},
    {"Fern02", Plant::Fern, 5.95f, 25, 1.0f},
    {"Fern01", Plant::Fern, 3.95f, 260, 0.9f},
    {"Pinea01_needle03", Plant::UmbrellaPine, 1.05f, 1000, 1.0f},
};

// Foliage of one plant and, for trees, its trunk.
struct SPlantParts {
    CMesh foliage;
    CMesh second;  // the umbrella pine's upper crown
    CMesh trunk;
    const char* material = "LeavesBroad";
};

SPlantParts GrowPlant(Plant kind, float s, CRandom& random)
{
    SPlantParts parts;
    switch (kind) {
    case Plant::BroadTree:
        Shapes::Tube(parts.trunk, {0, 0, -20}, {0, 0, 520 * s}, 28 * s, 12 * s, 7, 150);
        parts.foliage = Foliage::Crown({0, 0, 560 * s}, glm::vec3(290, 290, 230) * s, 230, 95 * s, 800 * s, random);
        break;
    case Plant::Pine:
        Shapes::Tube(parts.trunk, {0, 0, -20}, {0, 0, 1300 * s}, 35 * s, 8 * s, 7, 150);
        parts.foliage = Foliage::Cone(300 * s, 1350 * s, 380 * s, 300, 110 * s, random);
        parts.material = "Needles";
        break;
    case Plant::UmbrellaPine:
        Shapes::Tube(parts.trunk, {0, 0, -20}, {80, 40, 900 * s}, 38 * s, 16 * s, 7, 150);
        parts.foliage = Foliage::Crown({60, 30, 760 * s}, glm::vec3(330, 330, 80) * s, 160, 100 * s, 1000 * s, random);
        parts.second = Foliage::Crown({80, 40, 900 * s}, glm::vec3(460, 460, 100) * s, 220, 110 * s, 1000 * s, random);
        parts.material = "Needles";
        break;
    case Plant::Cypress:
        Shapes::Tube(parts.trunk, {0, 0, -20}, {0, 0, 300 * s}, 25 * s, 15 * s, 6, 150);
        parts.foliage = Foliage::Crown({0, 0, 560 * s}, glm::vec3(130, 130, 460) * s, 260, 70 * s, 1020 * s, random);
        parts.material = "Needles";
        break;
    case Plant::Bamboo:
        for (int i = 0; i < 9; ++i) {
            const glm::vec3 foot(random.Uniform(-60, 60), random.Uniform(-60, 60), -10);
            const glm::vec3 lean(random.Uniform(-60, 60), random.Uniform(-60, 60), random.Uniform(500, 750) * s);
            Shapes::Tube(parts.trunk, foot, lean, 5, 3, 5, 100);
        }
        parts.foliage = Foliage::Crown({0, 0, 550 * s}, glm::vec3(170, 170, 230) * s, 200, 80 * s, 800 * s, random);
        parts.material = "Bamboo";
        break;
    case Plant::Bush:
        parts.foliage = Foliage::Crown({0, 0, 90 * s}, glm::vec3(150, 150, 110) * s, 140, 55 * s, 220 * s, random);
        break;
    case Plant::Heath:
        parts.foliage = Foliage::Crown({0, 0, 25}, glm::vec3(160, 160, 45) * s, 120, 35 * s, 90 * s, random);
        parts.material = "Needles";
        break;
    case Plant::Fern:
        parts.foliage = Foliage::Fronds(11, 120 * s, 28 * s, 0.3f, random);
        parts.material = "Fern";
        break;
    }
    return parts;
}

void AddPlants(CPackBuilder& pack, CRandom& random)
{
    int trunks = 0;
    const auto plant = [&](const std::string& foliage, const std::string& second, Plant kind, glm::vec3 at,
                           float size) {
        const SPlantParts parts = GrowPlant(kind, size, random);
        const D3DXMATRIX where = Heading(at, random.Uniform(0, 2 * kPi));
        pack.Mesh(pack.Object(foliage, where), parts.material, parts.foliage);
        if (!second.empty())
            pack.Mesh(pack.Object(second, where), parts.material, parts.second);
        if (!parts.trunk.Empty())
            pack.Mesh(pack.Object(Numbered("Tree_trunk", ++trunks), where), "Bark", parts.trunk);
    };
    for (const SPlantPlacement& placed : kPlants) {
        const std::string second = placed.kind == Plant::UmbrellaPine ? "Pinea01_needle02" : "";
        plant(placed.foliage, second, placed.kind, AroundPond(placed.angle, placed.distance), placed.size);
    }
    // The wood around the clearing: foliage that stands still.
    constexpr int kForest = 44;
    for (int i = 1; i <= kForest; ++i) {
        const float angle = 2 * kPi * (i + random.Uniform(-0.3f, 0.3f)) / kForest;
        if (std::fabs(angle - Terrain::kWaterfallAngle) < 0.35f)
            continue;
        const Plant kind = i % 3 == 0 ? Plant::Pine : Plant::BroadTree;
        plant(Numbered("Forest", i), "", kind, AroundPond(angle, random.Uniform(1900, 3500)),
              random.Uniform(1.0f, 1.4f));
    }
}

// The meadow south of the pond, which the grass covers, and the tufts the grass is made of.
struct SMeadow {
    float x0 = -2400, y0 = -5200, x1 = 1600, y1 = -2300;
};

void AddGrass(CPackBuilder& pack, CRandom& random, FileSet* files)
{
    const SMeadow m;
    constexpr int kCells = 32;
    const glm::vec3 center((m.x0 + m.x1) / 2, (m.y0 + m.y1) / 2, 0);
    CMesh surface;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            const glm::vec2 p(m.x0 + (m.x1 - m.x0) * i / kCells, m.y0 + (m.y1 - m.y0) * j / kCells);
            const glm::vec2 light = (p + Terrain::kHalfSize) / (2 * Terrain::kHalfSize);
            surface.Add({glm::vec3(p, Terrain::Height(p) + 2) - center, Terrain::Normal(p), p / 400.0f, light});
        }
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const auto a = static_cast<uint16_t>(j * (kCells + 1) + i);
            surface.Quad(a, a + 1, a + kCells + 2, a + kCells + 1);
        }
    pack.Mesh(pack.Object("Grass_Surface01", Translation(center)), "GrassSurface", surface);
    (*files)["Grass_Surface01_01.jpg"] = EncodeJpeg(Textures::GrassHeightMap(256, m.x0, m.y0, m.x1, m.y1));

    // Eight tufts from short and dense to tall and sparse; they are never drawn themselves.
    for (int k = 1; k <= 8; ++k) {
        const CMesh tuft = Foliage::Tuft(3 + k % 3, 28.0f + 6 * k, 24.0f + 2 * k, random);
        pack.Mesh(pack.Object(Numbered("Grass_Sample", k), Translation({0, 0, -3000})), "GrassBlades", tuft);
    }
}

// Shafts of light falling from the sky through the trees towards the pond, each along its local z axis, which
// points at the sun; the billboard turns about that axis to face the camera. Each reaches from high above the
// tree tops down to its foot on the bank, where its picture fades out just below the ground.
void AddSunRays(CPackBuilder& pack, CRandom& random)
{
    const glm::vec3 z = Textures::SunDirection();
    const glm::vec3 x = glm::normalize(glm::cross(glm::vec3(0, 0, 1), z));
    const glm::vec3 y = glm::cross(z, x);
    for (int i = 1; i <= 16; ++i) {
        const float angle = -1.6f + 3.2f * (i - 1) / 15 + random.Uniform(-0.08f, 0.08f);
        const glm::vec3 foot = AroundPond(angle + kPi, random.Uniform(150, 900));
        CMesh ray;
        const float width = random.Uniform(280, 480), length = random.Uniform(3800, 5000);
        Shapes::Card(ray, {0, 0, -250}, {-width, 0, 0}, {0, 0, length}, {0.5f, 0.5f});
        pack.Mesh(pack.Object(Numbered("bb_Ray", i), Frame(x, y, z, foot)), "SunRay", ray);
    }
}

struct SShot {
    const char* name;
    glm::vec3 eye0, eye1, target0, target1;
};

// Cameras named "Camera<group>_<seconds>", optionally followed by "c<cycle seconds>"; each flies its path
// in 101 keys at 30 keys a second.
const SShot kShots[] = {
    {"Camera01_12", {0, -4300, 380}, {0, -3100, 260}, {0, 2300, 350}, {0, 2300, 250}},
    {"Camera01_10", {2700, -2700, 220}, {2000, -3100, 240}, {0, 0, 0}, {-600, 500, 60}},
    {"Camera02_14c40", {-3300, -1200, 420}, {-1600, -2900, 420}, {0, 300, 80}, {300, 0, 80}},
    {"Camera03_10", {500, 850, 140}, {-350, 950, 190}, {0, 2150, 330}, {0, 2200, 480}},
    {"Camera03_12", {-1500, -700, 70}, {-1150, -350, 190}, {0, 2000, 300}, {100, 2100, 350}},
    {"Camera04_12", {-1700, 100, 170}, {900, 500, 200}, {200, 900, 200}, {2600, 1200, 240}},
    {"Camera04_10", {3300, -900, 950}, {3300, 700, 950}, {0, 0, 0}, {-300, 0, 0}},
    {"Camera05_14c30", {3600, -3200, 1500}, {4200, 1800, 1500}, {0, 0, 0}, {0, 300, 0}},
    {"Camera05_10", {-2600, -2700, 190}, {-2250, -2350, 210}, {-800, -1500, 300}, {-300, -1200, 260}},
};

// The camera's transform at the eye, looking along its negative z axis with y up.
D3DXMATRIX Look(glm::vec3 eye, glm::vec3 target)
{
    const glm::vec3 z = glm::normalize(eye - target);
    const glm::vec3 x = glm::normalize(glm::cross(glm::vec3(0, 0, 1), z));
    return Frame(x, glm::cross(z, x), z, eye);
}

void AddCameras(CPackBuilder& pack)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.85f, 4.0f / 3.0f, 10.0f, 250000.0f);
    for (const SShot& shot : kShots) {
        const auto at = [&shot](float t) {
            glm::vec3 eye = shot.eye0 + (shot.eye1 - shot.eye0) * t;
            eye.z = std::max(eye.z, Terrain::Height(glm::vec2(eye)) + 120);
            return Look(eye, shot.target0 + (shot.target1 - shot.target0) * t);
        };
        ScenePack::Camera* camera = ScenePackWriter::AddCamera(pack.Scene(), shot.name, at(0), projection);
        for (int key = 1; key <= 100; ++key)
            ScenePackWriter::AddMatrixFrame(camera->mutable_object(), key * 1000 / 30, at(key / 100.0f));
    }
}

void AddMarkersAndLight(CPackBuilder& pack)
{
    // One metre apart: the sound takes its scale from them.
    const glm::vec3 meter = AroundPond(-2.3f, 400);
    pack.Object("Dummy_meter01", Translation(meter));
    pack.Object("Dummy_meter02", Translation(meter + glm::vec3(100, 0, 0)));

    // The scene's one lamp, in the lantern's light chamber: its range (tuned under "Scene.Omni001." by the
    // tuning text) reaches the lantern, the rocks around it and the water's edge.
    ScenePack::Light* lamp = ScenePackWriter::AddLight(
        pack.Scene(), "Omni001", Translation(LanternFoot() + glm::vec3(0, 0, kLanternLightHeight)));
    ScenePackWriter::SetColor(lamp->mutable_diffuse(), 0.3f, 0.3f, 0.3f, 1);
    ScenePackWriter::SetColor(lamp->mutable_specular(), 0.5f, 0.5f, 0.45f, 1);
    lamp->set_range(800);
    ScenePackWriter::SetEnvironment(pack.Scene(), 1, 1, 1, 1);
}

std::string Lines(std::initializer_list<std::string> lines, bool lastEnds = true)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    if (!lastEnds)
        text.resize(text.size() - 2);
    return text;
}

void AddNameLists(FileSet* files)
{
    std::string leaves = "[Tree]\r\n";
    for (const SPlantPlacement& placed : kPlants) {
        leaves += placed.foliage;
        leaves += "\r\n";
        if (placed.kind == Plant::UmbrellaPine)
            leaves += "Pinea01_needle02\r\n";
    }
    leaves.resize(leaves.size() - 2);
    (*files)["Leaves.txt"] = leaves;
    (*files)["UnderwaterObjects.txt"] =
        Lines({"Landscape_bottom01", "Landscape_shore01", "River_bank.*", "Bridge01", "Bridge02", "Lanterns01",
               "Rocks05", "Rocks03", "Rocks06", "Rocks02", "Rocks07", "Fern02"});
    std::initializer_list<std::string> above = {"Landscape01",
                                                "Landscape_shore01",
                                                "River_bank.*",
                                                "Bridge.*",
                                                "Lanterns01",
                                                "Rock01",
                                                "Rocks0.*",
                                                "Stonewall01",
                                                "Stone_wall02",
                                                "Cliffs01",
                                                "Tree_trunk.*",
                                                "Forest.*",
                                                "Arbutus_unedo_leaves01",
                                                "Bush01",
                                                "Pine_needles0.*",
                                                "Acer_palmatum_leaves01",
                                                "Bamboo_leaves01",
                                                "Bixa_orellana01",
                                                "Cupressus0.*",
                                                "Calluna_vulgaris01",
                                                "Buxus_sempervirens01",
                                                "Fern0.*",
                                                "Pinea01_needle0.*"};
    (*files)["AbovewaterObjects.txt"] = Lines(above);
    // What stands between the sun and its glints on the pond: the rock walls, the piers, the lantern, the rocks.
    (*files)["SpecularOccluders.txt"] = Lines(
        {"Cliffs01", "Stonewall01", "Stone_wall02", "Bridge.*", "Lanterns01", "Rock01", "Rocks0.*", "River_bank.*"});
}

}  // namespace

void BuildMainScene(uint64_t seed, ScenePack::Scene* scene, FileSet* files)
{
    CRandom random(seed);
    CPackBuilder pack(scene);
    CRandom textures = random.Fork(1), waterfall = random.Fork(2), rocks = random.Fork(3), plants = random.Fork(4),
            grass = random.Fork(5), rays = random.Fork(6);
    AddTextures(pack, textures);
    AddMaterials(pack);
    AddGround(pack);
    AddWater(pack);
    AddWaterfall(pack, waterfall);
    AddRocks(pack, rocks);
    AddStructures(pack);
    AddPlants(pack, plants);
    AddGrass(pack, grass, files);
    AddSunRays(pack, rays);
    AddCameras(pack);
    AddMarkersAndLight(pack);
    AddNameLists(files);

    (*files)["Bump.dds"] = EncodeDds(Textures::WaterNormals(256));
    std::array<CImage, 6> faces{CImage(1, 1), CImage(1, 1), CImage(1, 1), CImage(1, 1), CImage(1, 1), CImage(1, 1)};
    for (int face = 0; face < 6; ++face)
        faces[face] = Textures::EnvironmentFace(face, 128);
    (*files)["Environment.dds"] = EncodeCubeDds(faces);
}

}  // namespace Content
