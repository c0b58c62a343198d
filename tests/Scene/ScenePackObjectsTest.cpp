/*
 * Checks how pack records become engine values: ReadPackMesh turns a mesh record into vertex,
 * index and blend arrays, LightFromRecord and ReadProjection fill Direct3D light and projection
 * values, and EnvironmentAmbientColor packs a colour into one word. Mesh records come from
 * ScenePackWriter through the local helpers, which fill vertex bytes with a counting pattern so
 * copied ranges can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Scene/Pack/PackValues.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "SceneTestSupport.h"

using namespace SceneTest;

namespace {

// Encodes each index as two bytes, low byte first; 258 becomes 0x02 then 0x01.
std::string IndexBytes(std::initializer_list<uint16_t> indices)
{
    std::string bytes;
    for (uint16_t index : indices) {
        bytes.push_back(char(index & 0xFF));
        bytes.push_back(char(index >> 8));
    }
    return bytes;
}

ScenePack::Mesh MeshRecord(int fvf, int numVertices, size_t vertexBytes, const std::string& indices)
{
    ScenePack::GeomObject object;
    std::string vertices(vertexBytes, '\0');
    // Byte i holds i (wrapping past 255), so any copied range can be matched against its source
    // offset.
    for (size_t i = 0; i < vertexBytes; ++i)
        vertices[i] = char(i);
    // The mesh is added to a local object, so the record is returned by value.
    return *ScenePackWriter::AddMesh(&object, 0, "Stone", fvf, numVertices, vertices, indices);
}

}  // namespace

TEST(ScenePackObjects, MeshesTakeTheirVerticesAndTriangles)
{
    // 120 bytes over 3 vertices gives the 40-byte stride the test expects for this format.
    const ScenePack::Mesh triangle = MeshRecord(0x212, 3, 120, IndexBytes({0, 1, 2}));
    const PackMeshData mesh = ReadPackMesh(triangle, "Rock");
    EXPECT_EQ(mesh.vertexSize, 40u);
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.vertices.size(), 120u);
    EXPECT_EQ(mesh.triangleCount, 1u);
    EXPECT_EQ(mesh.indices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_FALSE(mesh.skinned);

    // Data the counts do not match: only whole vertices, only triangles over them.
    ScenePack::Mesh broken = MeshRecord(0x112, 4, 3 * 32 + 5, IndexBytes({0, 1, 2, 1, 2, 3, 2, 0}));
    // The record promises 4 vertices and 8 indices but holds 101 bytes, which is 3 whole 32-byte
    // vertices. The read keeps those 3, drops triangle 1 2 3 for using vertex 3, and drops the
    // last two indices as no whole triangle.
    broken.set_numindices(8);
    const PackMeshData cut = ReadPackMesh(broken, "Rock");
    EXPECT_EQ(cut.vertexCount, 3u);
    EXPECT_EQ(cut.indices, (std::vector<uint16_t>{0, 1, 2}));

    // A zero vertex format yields no vertices and no triangles even though data is present.
    const PackMeshData noFormat = ReadPackMesh(MeshRecord(0, 3, 120, IndexBytes({0, 1, 2})), "Rock");
    EXPECT_EQ(noFormat.vertexCount, 0u);
    EXPECT_EQ(noFormat.triangleCount, 0u);
}

TEST(ScenePackObjects, MoreThan65535VerticesAreLoggedAndReadAllTheSame)
{
    // 65535 is the last count read without a log line; 65536 logs and is still read in full. Each
    // vertex is 12 bytes and no indices are given.
    for (int count : {65535, 65536}) {
        LogWatch log;
        const PackMeshData mesh = ReadPackMesh(MeshRecord(0x002, count, size_t(count) * 12, ""), "Hill");
        EXPECT_EQ(mesh.vertexCount, UINT(count));
        EXPECT_EQ(log.Text().find("ERROR: Object Hill contain more than 65535 vertices\n") != std::string::npos,
                  count > 65535);
    }
}

TEST(ScenePackObjects, SkinnedVerticesLoseTheirBlendData)
{
    const int fvf = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL;  // 28 + 12 bytes
    // Two 40-byte vertices. The read keeps position and normal (24 bytes each) and moves the 16
    // blend bytes between them into blendData.
    ScenePack::Mesh record = MeshRecord(fvf, 2, 80, IndexBytes({}));
    for (int i = 0; i < 2; ++i) {
        ScenePack::Bone* bone = record.add_bone();
        bone->set_name(i == 0 ? "Bip01" : "Bip02");
        bone->set_index(256 + i);
    }
    const PackMeshData mesh = ReadPackMesh(record, "Deer");
    ASSERT_TRUE(mesh.skinned);
    EXPECT_EQ(mesh.vertexFormat, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    EXPECT_EQ(mesh.vertexSize, 24u);
    ASSERT_EQ(mesh.vertices.size(), 48u);
    ASSERT_EQ(mesh.blendData.size(), 32u);
    const std::string& source = record.vertices();
    // For the second vertex the source starts at 40, with position at +0, blend bytes at +12 and
    // normal at +28. In the output that vertex starts at 24, and its blend data starts at 16.
    EXPECT_EQ(std::memcmp(mesh.vertices.data() + 24, source.data() + 40, 12), 0);       // position
    EXPECT_EQ(std::memcmp(mesh.vertices.data() + 36, source.data() + 40 + 28, 12), 0);  // normal
    EXPECT_EQ(std::memcmp(mesh.blendData.data() + 16, source.data() + 40 + 12, 16), 0);
    // Indices 256 and 257 come back as 0 and 1 in the byte-sized pairs.
    EXPECT_EQ(mesh.bones, (std::vector<std::pair<std::string, uint8_t>>{{"Bip01", 0}, {"Bip02", 1}}));
}

TEST(ScenePackObjects, LightsTakeTheFieldsTheirTypeUses)
{
    ScenePack::Scene scene;
    ScenePack::Light* directional = ScenePackWriter::AddLight(&scene, "Sun", Identity(), ScenePack::Light::DIRECTIONAL);
    directional->set_range(100);
    ScenePackWriter::SetColor(directional->mutable_diffuse(), 0.3f, 0.4f, 0.5f, 0.6f);
    // A directional light reads 0 for range and attenuation although the record set a range of
    // 100; the diffuse alpha is kept.
    const D3DLIGHT9 sun = LightFromRecord(*directional);
    EXPECT_EQ(sun.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(sun.Range, 0.0f);
    EXPECT_EQ(sun.Attenuation0, 0.0f);
    EXPECT_EQ(sun.Diffuse.a, 0.6f);

    ScenePack::Light* spotRecord = ScenePackWriter::AddLight(&scene, "Lamp", Identity(), ScenePack::Light::SPOT);
    spotRecord->set_theta(0.5f);
    spotRecord->set_phi(1.0f);
    // A spot light keeps theta and phi and, with no range set, reads a range of 800.
    const D3DLIGHT9 spot = LightFromRecord(*spotRecord);
    EXPECT_EQ(spot.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(spot.Theta, 0.5f);
    EXPECT_EQ(spot.Phi, 1.0f);
    EXPECT_EQ(spot.Range, 800.0f);

    ScenePack::Light* pointRecord = ScenePackWriter::AddLight(&scene, "Glow", Identity());
    pointRecord->set_attenconst(0.01f);
    pointRecord->set_theta(0.5f);
    // A point light keeps its constant attenuation but drops the theta it was given.
    const D3DLIGHT9 point = LightFromRecord(*pointRecord);
    EXPECT_EQ(point.Type, D3DLIGHT_POINT);
    EXPECT_EQ(point.Attenuation0, 0.01f);
    EXPECT_EQ(point.Theta, 0.0f);

    pointRecord->clear_type();  // what an unknown type value leaves behind
    EXPECT_EQ(LightFromRecord(*pointRecord).Type, D3DLIGHT_POINT);
}

TEST(ScenePackObjects, CamerasReadTheirProjection)
{
    D3DXMATRIX perspective, orthographic;
    D3DXMatrixPerspectiveFovLH(&perspective, D3DX_PI / 4, 4.0f / 3.0f, 1, 1000);
    D3DXMatrixOrthoLH(&orthographic, 200, 100, 1, 1000);

    ProjectionValues p, o;
    // Built from fov pi/4, aspect 4/3, near 1 and far 1000; the far plane is checked with the
    // widest tolerance.
    ASSERT_TRUE(ReadProjection(perspective, &p));
    EXPECT_FALSE(p.orthographic);
    EXPECT_NEAR(p.aspect, 4.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(p.fov, D3DX_PI / 4, 1e-5f);
    EXPECT_NEAR(p.nearPlane, 1.0f, 1e-3f);
    EXPECT_NEAR(p.farPlane, 1000.0f, 0.5f);

    // The orthographic matrix was built 200 wide and 100 high over the same depth range.
    ASSERT_TRUE(ReadProjection(orthographic, &o));
    EXPECT_TRUE(o.orthographic);
    EXPECT_NEAR(o.orthoWidth, 200.0f, 1e-3f);
    EXPECT_NEAR(o.orthoHeight, 100.0f, 1e-3f);
    EXPECT_NEAR(o.nearPlane, 1.0f, 1e-4f);
    EXPECT_NEAR(o.farPlane, 1000.0f, 1e-2f);

    // Matrices the values cannot come from leave them alone.
    D3DXMATRIX zeroScale = perspective, flat = perspective;
    // In a left-handed perspective matrix _22 is the cotangent of half the field of view and the
    // far plane is -_43/(_33-1). A zero _22 therefore leaves no field of view to read, and an _33
    // of 1 leaves no far plane.
    zeroScale._22 = 0;
    flat._33 = 1;
    for (const D3DXMATRIX& matrix : {zeroScale, flat, D3DXMATRIX()}) {
        ProjectionValues kept;
        // The preset fov shows that a failed read leaves the output untouched.
        kept.fov = 1.5f;
        EXPECT_FALSE(ReadProjection(matrix, &kept));
        EXPECT_EQ(kept.fov, 1.5f);
    }
}

TEST(ScenePackObjects, TheEnvironmentColourIsClampedToOpaqueARGB)
{
    ScenePack::Color color;
    ScenePackWriter::SetColor(&color, 0.5f, 2.0f, -1.0f, 0.0f);
    // 0.5 gives 0x80, 2.0 clamps to 0xFF, -1 clamps to 0, and alpha 0 is still written as 0xFF.
    // The result is A=FF R=80 G=FF B=00.
    EXPECT_EQ(EnvironmentAmbientColor(color), 0xFF80FF00u);
    ScenePackWriter::SetColor(&color, 255, 255, 255, 1);
    // Values far above 1 clamp as well, so 255 in every channel gives white.
    EXPECT_EQ(EnvironmentAmbientColor(color), 0xFFFFFFFFu);
}
