// Grass over a recording device: a small scene pack with a flat grass surface and eight samples, height maps
// in memory, and a tuning tree that is empty or holds the built-in tuning text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../ViewerFixture.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Support/ImageFiles.h"
#include "Utils/TuningControl/TuningControl.h"
#include "viewer/Grass/GrassController.h"

namespace GrassTest {

// A surface: a flat square of kSide units at height kHeight, its object placed at its centre.
constexpr float kSide = 600.0f;
constexpr float kHeight = -50.0f;
// Every sample tuft is kTuftHeight tall, kTuftWidth wide.
constexpr float kTuftHeight = 10.0f;
constexpr float kTuftWidth = 2.0f;

inline std::string Bytes(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

// A height map of `size` x `size` pixels whose red channel is `red(column, row)` (row 0 on top).
inline std::string HeightMap(uint32_t size, const std::function<uint8_t(uint32_t, uint32_t)>& red)
{
    TestSupport::Bytes pixels;
    for (uint32_t row = 0; row < size; ++row)
        for (uint32_t column = 0; column < size; ++column)
            pixels.insert(pixels.end(), {red(column, row), 0, 0, 255});
    const TestSupport::Bytes png = TestSupport::MakePng(size, size, pixels);
    return Bytes(png.data(), png.size());
}

inline std::string UniformHeightMap(uint8_t red)
{
    return HeightMap(4, [red](uint32_t, uint32_t) { return red; });
}

// A tuft of `vertices` vertices (position and one coordinate pair) and `triangles` triangles; vertex 0 is
// its root at the origin, the others run up a blade kTuftHeight tall.
inline void AddTuft(ScenePack::Scene& pack, const std::string& name, int vertices, int triangles)
{
    std::vector<float> data;
    for (int v = 0; v < vertices; ++v) {
        const float t = vertices > 1 ? static_cast<float>(v) / static_cast<float>(vertices - 1) : 0.0f;
        const float x = (v % 2 == 0 ? 0.0f : kTuftWidth);
        data.insert(data.end(), {x, 0.0f, t * kTuftHeight, x / kTuftWidth, 1.0f - t});
    }
    std::vector<uint16_t> indices;
    for (int t = 0; t < triangles; ++t)
        for (int corner = 0; corner < 3; ++corner)
            indices.push_back(static_cast<uint16_t>((t + corner) % vertices));
    D3DXMATRIX away;
    D3DXMatrixTranslation(&away, 0, 0, -3000);
    ScenePack::GeomObject* object = ScenePackWriter::AddGeomObject(&pack, name, away);
    ScenePackWriter::AddMesh(object, 0, "Blades", D3DFVF_XYZ | D3DFVF_TEX1, vertices,
                             Bytes(data.data(), data.size() * sizeof(float)),
                             Bytes(indices.data(), indices.size() * sizeof(uint16_t)));
}

// Surface `number` ("Grass_Surface0<number>") starts `shiftX` units along x.
inline void AddSurface(ScenePack::Scene& pack, bool withMesh = true, int number = 1, float shiftX = 0)
{
    D3DXMATRIX centre;
    D3DXMatrixTranslation(&centre, shiftX + kSide / 2, kSide / 2, kHeight);
    ScenePack::GeomObject* object =
        ScenePackWriter::AddGeomObject(&pack, "Grass_Surface0" + std::to_string(number), centre);
    if (!withMesh)
        return;
    const float h = kSide / 2;
    const float corners[] = {-h, -h, 0, 0, 0, h, -h, 0, 1, 0, h, h, 0, 1, 1, -h, h, 0, 0, 1};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    ScenePackWriter::AddMesh(object, 0, "Ground", D3DFVF_XYZ | D3DFVF_TEX1, 4, Bytes(corners, sizeof(corners)),
                             Bytes(indices, sizeof(indices)));
}

// A pack with the surface and eight three-vertex, one-triangle samples.
inline ScenePack::Scene GrassPack()
{
    ScenePack::Scene pack;
    ScenePackWriter::AddMaterial(&pack, "Ground");
    ScenePackWriter::AddMaterial(&pack, "Blades");
    AddSurface(pack);
    for (int k = 1; k <= 8; ++k)
        AddTuft(pack, "Grass_Sample0" + std::to_string(k), 3, 1);
    return pack;
}

// The viewer's recording-device fixture with a grass pack loaded through `LoadPack`, a tuning tree and a
// controller made by `MakeController`, which goes before the scenes do.
class GrassFixture : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        storage.files["Grass_Surface01_01.jpg"] = UniformHeightMap(255);
        caps.MaxVertexIndex = 0xFFFFFF;
        caps.MaxPrimitiveCount = 0xFFFFF;
    }
    void TearDown() override
    {
        controller.reset();
        ViewerFixture::TearDown();
    }

    Scene& LoadPack(const ScenePack::Scene& pack)
    {
        scene = &ViewerFixture::LoadPack(pack);
        return *scene;
    }
    // The tuning tree as the built-in tuning text makes it.
    void LoadBuiltInTuning() { ASSERT_TRUE(tuning.LoadFromResource()); }
    // Only the first sample grows, with the given per-quality values of quality 0.
    void EnableFirstPair(float grassPerCell = 1, float minHeight = 10, float totalScale = 100, float maxScaleDelta = 10)
    {
        tuning.GetValueRef("Grass.Generation.Grass_Surface01.Grass_Sample01") = 1;
        const std::string layer = "Grass.Generation.Quality0.Grass_Surface01_01";
        tuning.GetValueRef(layer + ".GrassPerCell") = grassPerCell;
        tuning.GetValueRef(layer + ".MinHeight") = minHeight;
        tuning.GetValueRef(layer + ".TotalScale") = totalScale;
        tuning.GetValueRef(layer + ".MaxScaleDelta") = maxScaleDelta;
        for (const char* value : {"WidthCells", "HeightCells"})
            tuning.GetValueRef(std::string("Grass.Generation.Grass_Surface01.Subdivisions.") + value) = 60;
        for (const char* value : {"WidthSubAreas", "HeightSubAreas"})
            tuning.GetValueRef(std::string("Grass.Generation.Grass_Surface01.Subdivisions.") + value) = 2;
    }
    GrassController& MakeController(int quality)
    {
        controller = std::make_unique<GrassController>(scene, &caps, &tuning, "Grass", quality, "Ambient.Grass");
        return *controller;
    }

    Scene* scene = nullptr;
    TuningControl tuning;
    D3DCAPS9 caps{};
    std::unique_ptr<GrassController> controller;
};

}  // namespace GrassTest
