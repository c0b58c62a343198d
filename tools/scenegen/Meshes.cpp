/*
 * Builds triangle meshes in memory and turns them into raw buffers for the pack. CMesh keeps a
 * vertex list and a flat index list in which each run of three indices is one triangle. Add
 * returns the new vertex's index, which Triangle and Quad then use, and Append merges another mesh
 * by shifting its indices. Each Shapes function pushes one primitive's vertices and quads into the
 * caller's mesh. VertexBytes and IndexBytes then serialize the finished mesh, reversing each
 * triangle's winding on the way out.
 */
#include "Meshes.h"

#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "Noise.h"

// Indices are 16-bit, so only the first 65536 vertices of a mesh can be addressed; the returned
// index is the vertex's position in m_vertices.
uint16_t CMesh::Add(const SVertex& vertex)
{
    m_vertices.push_back(vertex);
    return static_cast<uint16_t>(m_vertices.size() - 1);
}

void CMesh::Triangle(uint16_t a, uint16_t b, uint16_t c)
{
    m_indices.insert(m_indices.end(), {a, b, c});
}

void CMesh::Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    Triangle(a, b, c);
    Triangle(a, c, d);
}

void CMesh::Append(const CMesh& other)
{
    // Every index of `other` is shifted by the vertex count held before the append; with 10
    // vertices already present, other's triangle 0, 1, 2 becomes 10, 11, 12.
    const auto base = static_cast<uint16_t>(m_vertices.size());
    m_vertices.insert(m_vertices.end(), other.m_vertices.begin(), other.m_vertices.end());
    for (uint16_t index : other.m_indices)
        m_indices.push_back(static_cast<uint16_t>(base + index));
}

void CMesh::SmoothNormals()
{
    // The face normals are not normalized, so each one adds with a length of twice its triangle's
    // area: bigger triangles weigh more, and degenerate ones, such as those meeting at a sphere's
    // pole, add nothing.
    std::vector<glm::vec3> sums(m_vertices.size(), glm::vec3(0));
    // The i + 2 bound skips a trailing partial triangle.
    for (size_t i = 0; i + 2 < m_indices.size(); i += 3) {
        const glm::vec3& a = m_vertices[m_indices[i]].position;
        const glm::vec3& b = m_vertices[m_indices[i + 1]].position;
        const glm::vec3& c = m_vertices[m_indices[i + 2]].position;
        const glm::vec3 normal = glm::cross(b - a, c - a);
        for (size_t k = 0; k < 3; ++k)
            sums[m_indices[i + k]] += normal;
    }
    // A vertex used by no triangle, or only by degenerate ones, keeps its old normal rather than
    // normalizing a zero vector.
    for (size_t i = 0; i < m_vertices.size(); ++i)
        if (glm::length(sums[i]) > 0)
            m_vertices[i].normal = glm::normalize(sums[i]);
}

namespace {

// Appends each float's four bytes as they lie in memory, in the order given.
void AppendFloats(std::string& out, std::initializer_list<float> values)
{
    for (float value : values) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        out.append(bytes, 4);
    }
}

}  // namespace

std::string CMesh::VertexBytes(int fvf) const
{
    std::string bytes;
    for (const SVertex& v : m_vertices) {
        // Each vertex takes 32 bytes: position, normal and the first texture set. Only kFvfTwoSets
        // adds the second set's 8 bytes; any other value writes one set.
        AppendFloats(bytes,
                     {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.uv0.x, v.uv0.y});
        if (fvf == kFvfTwoSets)
            AppendFloats(bytes, {v.uv1.x, v.uv1.y});
    }
    return bytes;
}

std::string CMesh::IndexBytes() const
{
    std::string bytes;
    // Each triangle's last two corners change places: the pack holds its front clockwise.
    for (size_t i = 0; i < m_indices.size(); ++i) {
        // Maps positions 0, 1, 2 of each triangle to its corners 0, 2, 1, so the indices 4, 5, 6
        // are written as 4, 6, 5.
        const size_t corner = i % 3 == 0 ? i : i % 3 == 1 ? i + 1 : i - 1;
        const uint16_t index = m_indices[corner];
        // Low byte first.
        bytes.push_back(static_cast<char>(index & 0xFF));
        bytes.push_back(static_cast<char>(index >> 8));
    }
    return bytes;
}

namespace Shapes {

void Card(CMesh& mesh, glm::vec3 base, glm::vec3 side, glm::vec3 up, glm::vec2 light)
{
    const glm::vec3 normal = glm::normalize(glm::cross(side, up));
    const glm::vec3 half = side * 0.5f;
    // The corners a, b, c, d run counter-clockwise seen from the front, so both triangles of the
    // quad face along `normal`.
    const uint16_t a = mesh.Add({base - half, normal, {0, 1}, light});
    const uint16_t b = mesh.Add({base + half, normal, {1, 1}, light});
    const uint16_t c = mesh.Add({base + half + up, normal, {1, 0}, light});
    const uint16_t d = mesh.Add({base - half + up, normal, {0, 0}, light});
    mesh.Quad(a, b, c, d);
}

void Box(CMesh& mesh, glm::vec3 center, glm::vec3 half, const glm::mat3& rotation, float tile)
{
    // Each face: its outward axis and two axes along it, chosen so that u x v points outward.
    const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int face = 0; face < 6; ++face) {
        // Faces come in pairs per axis k = face / 2: even faces look along +axis and odd ones
        // along -axis. Flipping u with the sign keeps u x v equal to n; for example, face 1 has n
        // = -x, u = -y, v = z.
        const int k = face / 2;
        const float sign = face % 2 == 0 ? 1.0f : -1.0f;
        const glm::vec3 n = axes[k] * sign;
        const glm::vec3 u = axes[(k + 1) % 3] * sign;
        const glm::vec3 v = axes[(k + 2) % 3];
        const float hn = half[k], hu = half[(k + 1) % 3], hv = half[(k + 2) % 3];
        const glm::vec3 normal = rotation * n;
        uint16_t corners[4];
        // The corners go (-1,-1), (1,-1), (1,1), (-1,1) in u-v, counter-clockwise seen from
        // outside. Each face adds its own four vertices so its normal stays flat, giving 24
        // vertices in all.
        const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
        for (int i = 0; i < 4; ++i) {
            const glm::vec3 local = n * hn + u * (su[i] * hu) + v * (sv[i] * hv);
            // Texture coordinates are centred on the face and run from -hu/tile to hu/tile.
            const glm::vec2 uv((su[i] * hu) / tile, (sv[i] * hv) / tile);
            corners[i] = mesh.Add({center + rotation * local, normal, uv, {0.5f, 0.3f}});
        }
        mesh.Quad(corners[0], corners[1], corners[2], corners[3]);
    }
}

void Tube(CMesh& mesh, glm::vec3 base, glm::vec3 axis, float r0, float r1, int sides, float tile)
{
    const glm::vec3 up = glm::normalize(axis);
    // The helper only has to be far from parallel to `up`, so that the cross product giving x
    // cannot vanish.
    const glm::vec3 helper = std::fabs(up.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
    const glm::vec3 x = glm::normalize(glm::cross(helper, up));
    const glm::vec3 y = glm::cross(up, x);
    const float height = glm::length(axis);
    const auto first = static_cast<uint16_t>(mesh.Vertices().size());
    // There are sides + 1 columns. The last one repeats the first position but carries u = 2π r0 /
    // tile, so the texture coordinates do not jump back to 0 across the seam.
    for (int i = 0; i <= sides; ++i) {
        const float angle = 6.2831853f * i / sides;
        const glm::vec3 out = x * std::cos(angle) + y * std::sin(angle);
        const float u = (6.2831853f * r0 * i / sides) / tile;
        // Each column adds a base vertex at an even offset from `first` and a top vertex right
        // after it. The normals are radial and ignore the taper between r0 and r1.
        mesh.Add({base + out * r0, out, {u, 0}, {0.5f, 0.9f}});
        mesh.Add({base + axis + out * r1, out, {u, height / tile}, {0.5f, 0.2f}});
    }
    for (int i = 0; i < sides; ++i) {
        const auto a = static_cast<uint16_t>(first + 2 * i);
        // The quad runs base i, base i+1, top i+1, top i; the tube gets no caps.
        mesh.Quad(a, static_cast<uint16_t>(a + 2), static_cast<uint16_t>(a + 3), static_cast<uint16_t>(a + 1));
    }
}

void Stone(CMesh& mesh, glm::vec3 center, glm::vec3 radii, CRandom& random, float tile)
{
    constexpr int kSegments = 12, kRings = 8;
    // Two draws from `random` offset the noise, so each stone gets its own lumps.
    const glm::vec2 seed(random.Uniform(0, 100), random.Uniform(0, 100));
    // Building into a separate mesh keeps the stone's indices starting at zero and limits
    // SmoothNormals to the stone's own vertices before it is appended.
    CMesh stone;
    for (int ring = 0; ring <= kRings; ++ring) {
        const float polar = 3.1415927f * ring / kRings;
        for (int segment = 0; segment <= kSegments; ++segment) {
            const float azimuth = 6.2831853f * segment / kSegments;
            const glm::vec3 dir(std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                                std::cos(polar));
            // The noise scales the radius by roughly 0.85 to 1.15.
            const float bump = 1 + 0.15f * glm::perlin(glm::vec3(dir * 1.7f) + glm::vec3(seed, 0.0f));
            const glm::vec3 p = center + dir * radii * bump;
            const glm::vec2 uv(azimuth * radii.x / tile, polar * radii.z / tile);
            // The light-map v rises from 0.2 at the top pole (ring 0, +z) to 0.8 at the bottom.
            stone.Add({p, dir, uv, {0.5f, 0.2f + 0.6f * ring / kRings}});
        }
    }
    for (int ring = 0; ring < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment) {
            // Each ring holds kSegments + 1 vertices, so b is the same segment one ring further
            // down. Eight rings of 12 segments give 117 vertices and 192 triangles.
            const auto a = static_cast<uint16_t>(ring * (kSegments + 1) + segment);
            const auto b = static_cast<uint16_t>(a + kSegments + 1);
            stone.Quad(a, b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(a + 1));
        }
    // Replaces the unit-direction normals with ones that follow the bumps.
    stone.SmoothNormals();
    mesh.Append(stone);
}

}  // namespace Shapes
