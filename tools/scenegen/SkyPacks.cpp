// The sky boxes: a cube of 2000 m around the scene (it never gets near the far plane, and the viewer draws
// it behind everything), seen from inside. The 1024 pack holds the top and the four sides as five
// pictures; the 2048 pack holds the same faces side by side in one picture.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "Content.h"
#include "Meshes.h"
#include "PackBuilder.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Textures.h"

namespace Content {

namespace {

constexpr float kHalf = 100000;
constexpr int kFaceCount = 5;

struct SFace {
    const char* name;
    glm::vec3 center, right, up;  // the face as seen from inside: right and up across it
};

// Top, then north, east, south, west. Seen from inside, right x up points at the viewer (into the cube).
const SFace kFaces[kFaceCount] = {
    {"top", {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {"north", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    {"east", {1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {"south", {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
    {"west", {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
};

// The viewer turns its sky box about the vertical by this angle (its tuned "Skybox.RotationAngle"), so the
// faces show the sky turned back by it: the sun in the sky then stands where the scene's light comes from.
constexpr float kViewerTurn = -1.4500003f;

// The face's picture: pixel (x, y) shows the sky in the direction through the face's point at (x, y), as
// that direction lies once the viewer has turned the box.
CImage FacePicture(const SFace& face, int size)
{
    const float c = std::cos(kViewerTurn), s = std::sin(kViewerTurn);
    CImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (x + 0.5f) / size * 2 - 1, v = 1 - (y + 0.5f) / size * 2;
            const glm::vec3 d = face.center + face.right * u + face.up * v;
            image.At(x, y) = Textures::Sky({d.x * c - d.y * s, d.x * s + d.y * c, d.z});
        }
    return image;
}

// The face as two triangles whose texture coordinates cover `uv0` .. `uv1` of the picture, half a texel
// inside, so that no neighbouring face bleeds into the seams.
void FaceQuad(CMesh& mesh, const SFace& face, glm::vec2 uv0, glm::vec2 uv1, float texel)
{
    const glm::vec3 c = face.center * kHalf, r = face.right * kHalf, u = face.up * kHalf;
    const glm::vec3 normal = -face.center;
    const glm::vec2 a = uv0 + texel * 0.5f, b = uv1 - texel * 0.5f;
    const uint16_t p0 = mesh.Add({c - r - u, normal, {a.x, b.y}, {0, 0}});
    const uint16_t p1 = mesh.Add({c + r - u, normal, {b.x, b.y}, {0, 0}});
    const uint16_t p2 = mesh.Add({c + r + u, normal, {b.x, a.y}, {0, 0}});
    const uint16_t p3 = mesh.Add({c - r + u, normal, {a.x, a.y}, {0, 0}});
    mesh.Quad(p0, p1, p2, p3);
}

ScenePack::GeomObject* SkyObject(CPackBuilder& pack)
{
    return pack.Object("Skybox01", Translation({0, 0, 0}));
}

}  // namespace

void BuildSkyboxes(ScenePack::Scene* sky1024, ScenePack::Scene* sky2048)
{
    // The sky is smooth: drawn at a quarter of the size and stretched, it looks much the same and takes a
    // sixteenth of the time.
    constexpr int kSize = 1024;
    std::vector<CImage> pictures;
    for (const SFace& face : kFaces)
        pictures.push_back(FacePicture(face, kSize / 4).Scaled(kSize, kSize));

    CPackBuilder five(sky1024);
    for (int i = 0; i < kFaceCount; ++i) {
        const std::string name = std::string("sky_") + kFaces[i].name;
        five.Image(name + ".jpg", pictures[i]);
        five.Material(name, {{"Diffuse", name + ".jpg", 0, kClampBoth}});
    }
    ScenePack::GeomObject* box = SkyObject(five);
    for (const SFace& face : kFaces) {
        CMesh mesh;
        FaceQuad(mesh, face, {0, 0}, {1, 1}, 1.0f / kSize);
        five.Mesh(box, std::string("sky_") + face.name, mesh, kFvfOneSet);
    }
    ScenePackWriter::SetEnvironment(sky1024, 1, 1, 1, 1);

    // Three faces a row, two rows; the sixth cell repeats the top.
    CPackBuilder one(sky2048);
    CImage atlas(3 * kSize, 2 * kSize);
    for (int cell = 0; cell < 6; ++cell) {
        const CImage& picture = pictures[cell % kFaceCount];
        const int left = (cell % 3) * kSize, top = (cell / 3) * kSize;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                atlas.At(left + x, top + y) = picture.At(x, y);
    }
    one.Image("sky.jpg", atlas);
    one.Material("sky", {{"Diffuse", "sky.jpg", 0, kClampBoth}});
    CMesh mesh;
    for (int cell = 0; cell < kFaceCount; ++cell) {
        const glm::vec2 uv0((cell % 3) / 3.0f, (cell / 3) / 2.0f);
        FaceQuad(mesh, kFaces[cell], uv0, uv0 + glm::vec2(1.0f / 3, 0.5f), 1.0f / (3 * kSize));
    }
    one.Mesh(SkyObject(one), "sky", mesh, kFvfOneSet);
    ScenePackWriter::SetEnvironment(sky2048, 1, 1, 1, 1);
}

}  // namespace Content
