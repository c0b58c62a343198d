/*
 * Finds where open water hides the ground beneath it. The water object's triangles and those of
 * every other object except billboards are put into world space. They are sorted by their
 * ground-plan bounding boxes into square cells covering the rectangle under the water. A grid of
 * sample points over that rectangle is then tested from above. Points off the water are skipped,
 * points under a solid top at or above the water level are covered, and elsewhere the highest
 * triangle below the level decides which object the water must show; objects missing from the
 * shown set, and points with nothing below, become report lines.
 */
#include "PondBed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "Scene/Pack/PackValues.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace SceneContent {

namespace {

// The side of the squares the triangles are sorted into, so that a point meets only its neighbours.
constexpr float kCell = 100;

// A world-space triangle with the index of its object in the names list built by CheckPondBed; the
// water's own triangles carry -1.
struct STriangle {
    D3DXVECTOR3 p[3];
    int object;  // index into the objects looked at
    // One-sided and facing up: the top of something solid, under which lies the inside of that thing (the
    // ground, a rock, a plank), not open water.
    bool solidTop;
};

// The object's world matrix at its first key, under the geometry objects it hangs from.
D3DXMATRIX World(const ScenePack::Scene& pack, const ScenePack::GeomObject& object)
{
    // Matrices compose child first, then parent, as D3DX row vectors do; the chain follows the
    // first object whose name matches the parent name and that has a key, and ends where no such
    // parent is found.
    D3DXMATRIX world = MatrixFromRecord(object.object().matrixframe(0).matrix());
    for (const ScenePack::GeomObject& parent : pack.geomobject())
        if (parent.object().name() == object.object().parentname() && parent.object().matrixframe_size() > 0)
            return world * World(pack, parent);
    return world;
}

// A material the pack lacks counts as one-sided, and among several of one name the first decides.
bool TwoSided(const ScenePack::Scene& pack, const std::string& material)
{
    for (const ScenePack::Material& candidate : pack.material())
        if (candidate.name() == material)
            return candidate.twosided();
    return false;
}

// Reads three floats at a byte offset inside one vertex; the triangle code uses offset 0 for the
// position and 12 for the normal that follows it.
D3DXVECTOR3 ReadVector(const PackMeshData& mesh, uint16_t vertex, size_t offset)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, mesh.vertices.data() + size_t(vertex) * mesh.vertexSize + offset, sizeof v);
    return v;
}

void AddTriangles(const ScenePack::Scene& pack, const ScenePack::GeomObject& object, int index,
                  std::vector<STriangle>& triangles)
{
    // Objects without geometry or without a key add nothing, so they can never own or cover a
    // point.
    if (object.meshframe_size() == 0 || object.object().matrixframe_size() == 0)
        return;
    const D3DXMATRIX world = World(pack, object);
    // Only the first mesh frame is sampled, placed in the world as at the first key.
    for (const ScenePack::Mesh& record : object.meshframe(0).mesh()) {
        const PackMeshData mesh = ReadPackMesh(record, object.object().name());
        const bool oneSided = !TwoSided(pack, record.materialname());
        // Indices are taken three at a time; up to two trailing indices that make no whole
        // triangle are ignored.
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            STriangle triangle{{}, index, oneSided};
            D3DXVECTOR3 normal(0, 0, 0);
            for (int k = 0; k < 3; ++k) {
                const D3DXVECTOR3 local = ReadVector(mesh, mesh.indices[i + k], 0);
                D3DXVec3TransformCoord(&triangle.p[k], &local, &world);
                normal += ReadVector(mesh, mesh.indices[i + k], 12);
            }
            D3DXVECTOR3 up;
            // The three vertex normals are summed and not normalised, since only the sign of the
            // transformed z is needed: a one-sided triangle whose summed normal points down in the
            // world is not a solid top.
            D3DXVec3TransformNormal(&up, &normal, &world);
            triangle.solidTop &= up.z > 0;
            triangles.push_back(triangle);
        }
    }
}

// The height at which the triangle crosses the vertical line through (x, y), when it does.
std::optional<float> HeightAt(const STriangle& t, float x, float y)
{
    const D3DXVECTOR3 &a = t.p[0], &b = t.p[1], &c = t.p[2];
    // Twice the signed area of the triangle's shadow on the ground plan; dividing by it below
    // makes the weights come out the same for either winding.
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(area) < 1e-6f)
        return std::nullopt;  // seen edge-on from above
    // u and v are the barycentric weights of a and b, and 1 - u - v that of c. For a = (0,0), b =
    // (1,0), c = (0,1) and the point (0.25, 0.25): area is 1, u is 0.5 and v is 0.25, so the
    // height is 0.5 a.z + 0.25 b.z + 0.25 c.z.
    const float u = ((b.x - x) * (c.y - y) - (c.x - x) * (b.y - y)) / area;
    const float v = ((c.x - x) * (a.y - y) - (a.x - x) * (c.y - y)) / area;
    // Points on an edge, where a weight is exactly zero, count as inside.
    if (u < 0 || v < 0 || u + v > 1)
        return std::nullopt;
    return u * a.z + v * b.z + (1 - u - v) * c.z;
}

// The triangles sorted into squares of a rectangle of the ground plan.
class CColumns {
public:
    // With low.x = 0 and high.x = 250 the columns run 0 to 100, 100 to 200 and 200 to 300, three
    // in all. A triangle goes into every cell its bounding box overlaps, clipped to the grid, so a
    // cell may list triangles that miss a point of it but leaves out none that cross one.
    CColumns(const std::vector<STriangle>& triangles, D3DXVECTOR2 low, D3DXVECTOR2 high)
        : m_low(low), m_columns(Column(high.x) + 1), m_rows(Row(high.y) + 1), m_cells(size_t(m_columns * m_rows))
    {
        for (size_t i = 0; i < triangles.size(); ++i) {
            const D3DXVECTOR3* p = triangles[i].p;
            const int x0 = Column(std::min({p[0].x, p[1].x, p[2].x})), x1 = Column(std::max({p[0].x, p[1].x, p[2].x}));
            const int y0 = Row(std::min({p[0].y, p[1].y, p[2].y})), y1 = Row(std::max({p[0].y, p[1].y, p[2].y}));
            for (int y = std::max(y0, 0); y <= std::min(y1, m_rows - 1); ++y)
                for (int x = std::max(x0, 0); x <= std::min(x1, m_columns - 1); ++x)
                    m_cells[size_t(y * m_columns + x)].push_back(i);
        }
    }
    // The triangles that may cross the vertical line through (x, y), a point of the rectangle.
    const std::vector<size_t>& At(float x, float y) const
    {
        // A point outside the rectangle is clamped to the nearest edge cell.
        return m_cells[size_t(std::clamp(Row(y), 0, m_rows - 1) * m_columns + std::clamp(Column(x), 0, m_columns - 1))];
    }

private:
    // floor, not truncation, so a coordinate just below low lands in column -1 rather than 0.
    int Column(float x) const { return int(std::floor((x - m_low.x) / kCell)); }
    int Row(float y) const { return int(std::floor((y - m_low.y) / kCell)); }

    D3DXVECTOR2 m_low;
    int m_columns, m_rows;
    std::vector<std::vector<size_t>> m_cells;
};

}  // namespace

std::vector<std::string> CheckPondBed(const ScenePack::Scene& pack, const ScenePack::GeomObject& water,
                                      const std::set<std::string>& shown, float step)
{
    std::vector<STriangle> surface, triangles;
    AddTriangles(pack, water, -1, surface);
    if (surface.empty())
        return {};
    // The water level is the z of the water's world translation, not the height of its triangles.
    const float level = World(pack, water)._43;
    // low and high start inverted so the first vertex sets both; they end up bounding the water's
    // triangles in the ground plan.
    D3DXVECTOR2 low(std::numeric_limits<float>::max(), std::numeric_limits<float>::max()), high(-low.x, -low.y);
    for (const STriangle& triangle : surface)
        for (const D3DXVECTOR3& p : triangle.p) {
            low = D3DXVECTOR2(std::min(low.x, p.x), std::min(low.y, p.y));
            high = D3DXVECTOR2(std::max(high.x, p.x), std::max(high.y, p.y));
        }
    // Everything but the water and the billboards, which turn to face the camera and stand on nothing.
    std::vector<std::string> names;
    for (const ScenePack::GeomObject& object : pack.geomobject())
        if (&object != &water && object.object().name().rfind("bb", 0) != 0) {
            AddTriangles(pack, object, int(names.size()), triangles);
            names.push_back(object.object().name());
        }
    const CColumns columns(triangles, low, high), waterColumns(surface, low, high);

    std::map<int, int> hidden;
    int empty = 0;
    // Points sit at the centres of step-sized cells: with low.y = 0, high.y = 100 and step 25 the
    // rows are 12.5, 37.5, 62.5 and 87.5. step must be positive, as both loops advance by it.
    for (float y = low.y + step / 2; y < high.y; y += step)
        for (float x = low.x + step / 2; x < high.x; x += step) {
            const std::vector<size_t>& onWater = waterColumns.At(x, y);
            // Points inside the rectangle but off every water triangle are skipped; the optional
            // height converts to true when the triangle crosses the point.
            if (std::none_of(onWater.begin(), onWater.end(), [&](size_t i) { return HeightAt(surface[i], x, y); }))
                continue;
            bool covered = false;
            float top = -std::numeric_limits<float>::max();
            int owner = -1;
            for (size_t i : columns.At(x, y)) {
                const std::optional<float> z = HeightAt(triangles[i], x, y);
                // A triangle at or above the level only covers when it is a solid top; any other
                // there, such as a two-sided leaf, neither covers nor owns the point.
                if (z && *z >= level)
                    covered |= triangles[i].solidTop;
                else if (z && *z > top) {
                    top = *z;
                    owner = triangles[i].object;
                }
            }
            // A covered point counts for nothing, even when the owner found below it is not shown.
            if (!covered && owner < 0)
                ++empty;
            else if (!covered && !shown.count(names[size_t(owner)]))
                ++hidden[owner];
        }

    std::vector<std::string> problems;
    char text[256];
    // The map is ordered by object index, so reports come in pack order, one per hidden object;
    // text longer than the buffer is cut short.
    for (const auto& [object, points] : hidden) {
        std::snprintf(text, sizeof text, "%s: lies under the open water at %d points, but the water does not show it",
                      names[size_t(object)].c_str(), points);
        problems.push_back(text);
    }
    if (empty > 0) {
        std::snprintf(text, sizeof text, "%s: nothing lies under the open water at %d points",
                      water.object().name().c_str(), empty);
        problems.push_back(text);
    }
    return problems;
}

}  // namespace SceneContent
