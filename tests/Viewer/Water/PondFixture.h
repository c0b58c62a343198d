// The waterfall pond over the recording device: the shipped water effect and "WaterDepth" description in the
// main storage, a scene built from small packs, a camera over the water, and the set-up calls the scene and
// the shallow water make, in their order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Support/Files.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Viewer/ViewerFixture.h"
#include "viewer/Water/WaterfallPond.h"

namespace WaterTest {

inline constexpr DWORD kSurfaceFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Equal within a relative 1e-4.
inline bool Near(const float* a, const float* b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::abs(a[i] - b[i]) > 1e-4f * std::max(1.0f, std::abs(b[i])))
            return false;
    }
    return true;
}

inline void ExpectVector(const D3DXVECTOR4& actual, const D3DXVECTOR4& expected)
{
    EXPECT_TRUE(Near(&actual.x, &expected.x, 4))
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ") instead of (" << expected.x
        << ", " << expected.y << ", " << expected.z << ", " << expected.w << ")";
}

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, y, z);
    return matrix;
}

// A square of `size` around the origin in the xy plane, in the water surface's vertex layout, with `meshes`
// meshes (each the same square, each with its own material "<name>Material<i>").
inline ScenePack::GeomObject* AddSquareObject(ScenePack::Scene& pack, const std::string& name, const D3DXMATRIX& world,
                                              float size = 1, int meshes = 1)
{
    const float h = size / 2;
    const float vertices[] = {-h, -h, 0, 0, 0, 1, 0, 1, h, -h, 0, 0, 0, 1, 1, 1,
                              -h, h,  0, 0, 0, 1, 0, 0, h, h,  0, 0, 0, 1, 1, 0};
    std::string bytes(sizeof(vertices), '\0');
    std::memcpy(bytes.data(), vertices, sizeof(vertices));
    // Wound clockwise seen from above, as the scene's views show front faces.
    const std::string indices("\0\0\2\0\1\0\1\0\2\0\3\0", 12);
    ScenePack::GeomObject* object =
        ScenePackWriter::AddGeomObject(&pack, name, world, ScenePackWriter::kTopLevelParent);
    ScenePack::MeshFrame* frame = nullptr;
    for (int mesh = 0; mesh < meshes; ++mesh) {
        const std::string material = name + "Material" + std::to_string(mesh);
        ScenePackWriter::AddMaterial(&pack, material);
        if (!frame)
            frame = ScenePackWriter::AddMesh(object, 0, material, kSurfaceFvf, 4, bytes, indices)
                        ? object->mutable_meshframe(0)
                        : nullptr;
        else
            ScenePackWriter::AddMesh(frame, material, kSurfaceFvf, 4, bytes, indices);
    }
    return object;
}

class PondFixture : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        storage.files["WATERDEPTH.XML"] = TestSupport::ReadFile(QUILLMERE_WATER_DEPTH);
        storage.files["QuillishWater.fx"] = TestSupport::ReadFile(QUILLMERE_WATER_EFFECT);
        camera = std::make_unique<Camera>("Camera");
        camera->SetNearPlane(1);
        camera->SetFarPlane(1000);
        camera->SetLocalMatrix(Translation(0, -20, 15));
        camera->UpdateWorldTransform(ViewerTest::Identity());
        camera->SetTargetPoint(D3DXVECTOR3(0, 0, 0));
        camera->SetReflectionPlane(D3DXPLANE(0, 0, 1, -kWaterHeight));
        pond = std::make_unique<CWaterfallPond>();
    }
    void TearDown() override
    {
        pond.reset();
        camera.reset();
        ViewerFixture::TearDown();
    }

    // A scene with the water square at kWaterHeight and the given extra squares.
    Scene& PondScene(const std::vector<std::pair<std::string, D3DXMATRIX>>& others = {}, int meshesEach = 1)
    {
        ScenePack::Scene pack;
        AddSquareObject(pack, "Water01", Translation(0, 0, kWaterHeight), 40);
        for (const auto& [name, world] : others)
            AddSquareObject(pack, name, world, 4, meshesEach);
        return LoadPack(pack);
    }

    // What the scene set-up and then the shallow water do before the first frame.
    void SetUpPond(Scene& scene, bool specularLight = false, bool reflectionDepth = false)
    {
        if (specularLight) {
            pond->EnableSpecularLight();
            pond->SetLightSystem(&lights);
        }
        pond->SetEffectFileName("QuillishWater.fx");
        if (reflectionDepth)
            pond->EnableReflectionDepth();
        pond->SetWaterObject(*scene.FindGeomObject("Water01"));
        pond->UpdateClipPlane();
        pond->SetDepthTextureSize(64, 64);
        pond->InitDepthTexture();
        pond->SetOptions(true, false);
        pond->SetRefraction(true);
        pond->RegisterTuning("Water", &tuning);
        pond->SetCamera(camera.get());
    }

    static constexpr float kWaterHeight = 5;
    TuningControl tuning;
    CLightManager lights;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<CWaterfallPond> pond;
};

}  // namespace WaterTest
