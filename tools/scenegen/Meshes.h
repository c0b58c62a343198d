// Meshes as they are built (vertices with a normal and two texture-coordinate sets, a triangle list) and
// the shapes the scene is made of. Triangles are built counter-clockwise seen from their front, as in the
// right-handed scene space, and each shape's normals point out of its front faces. The pack holds them the
// other way round: the camera's view mirrors the scene into Direct3D's left-handed space, where a front
// face is clockwise on the screen and a counter-clockwise one is culled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Random.h"

// The vertex formats of the packs: position, normal and two or one texture-coordinate sets.
inline constexpr int kFvfTwoSets = 0x212;
inline constexpr int kFvfOneSet = 0x112;

struct SVertex {
    glm::vec3 position{0};
    glm::vec3 normal{0, 0, 1};
    glm::vec2 uv0{0};
    glm::vec2 uv1{0};
};

class CMesh {
public:
    uint16_t Add(const SVertex& vertex);
    void Triangle(uint16_t a, uint16_t b, uint16_t c);
    // Two triangles a-b-c and a-c-d.
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    // Appends another mesh.
    void Append(const CMesh& other);
    // Replaces every normal by the mean of the normals of the triangles that share its vertex.
    void SmoothNormals();

    const std::vector<SVertex>& Vertices() const { return m_vertices; }
    std::vector<SVertex>& Vertices() { return m_vertices; }
    const std::vector<uint16_t>& Indices() const { return m_indices; }
    bool Empty() const { return m_indices.empty(); }

    // The vertex bytes of `fvf` (kFvfTwoSets or kFvfOneSet) and the index bytes, little-endian, each
    // triangle wound clockwise seen from its front.
    std::string VertexBytes(int fvf) const;
    std::string IndexBytes() const;

private:
    std::vector<SVertex> m_vertices;
    std::vector<uint16_t> m_indices;
};

namespace Shapes {

// A four-cornered card: `base` at the middle of its lower edge, spanning `side` across and `up` along its
// height; its front faces along side x up. Texture v runs from 1 at the base to 0 at the top, so that the
// foliage's sway leaves the base in place; the light-map set gets `light`.
void Card(CMesh& mesh, glm::vec3 base, glm::vec3 side, glm::vec3 up, glm::vec2 light);
// A box around `center` with the half sizes `half`, turned by `rotation`; texture coordinates in
// centimetres divided by `tile`.
void Box(CMesh& mesh, glm::vec3 center, glm::vec3 half, const glm::mat3& rotation, float tile);
// A tapered tube of `sides` faces from `base` along `axis`, radius r0 at the base and r1 at the top.
void Tube(CMesh& mesh, glm::vec3 base, glm::vec3 axis, float r0, float r1, int sides, float tile);
// A lumpy stone: a squashed sphere of radii `radii` with noise on its surface.
void Stone(CMesh& mesh, glm::vec3 center, glm::vec3 radii, CRandom& random, float tile);

}  // namespace Shapes
