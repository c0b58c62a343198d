// A frame of the viewer drawn on the headless OpenGL device with and without its sun rays: the rays add
// their light to what lies behind them, and the frame leaves the state cache as it found it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CameraTestSupport.h"
#include "Effects/EffectManager.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Sound/SoundDevice.h"
#include "Support/EffectStorage.h"
#include "Support/HeadlessDrawing.h"
#include "Support/ImageFiles.h"
#include "Support/RecordingDeviceFixture.h"
#include "Support/TempFolder.h"
#include "ViewerClosing.h"
#include "viewer/Quillmere.h"

namespace {

// The frame is 64 x 48, so 3072 pixels: the ray counts as present only when more than 61 of them
// (3072 / 50) come out lit.
constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
// The background's green channel is 0x20, which every pixel of the frame without rays has to keep.
constexpr D3DCOLOR kBackground = 0xFF202020;
// The ray's texels carry 0x80 in green. Drawn at full alpha and added to the background, they give
// 0x20 + 0x80 = 0xA0, where an opaque ray would give 0x80.
constexpr D3DCOLOR kRayColour = 0xFF808080;

// The ray's texture colours the shaft; the tuned opacity, through the texture factor, is its alpha.
constexpr const char* kGlowEffect = R"(<Effect><Name>BasicGlow</Name><Condition><Texture>Diffuse</Texture></Condition>
<Technique><Name>Glow</Name><Pass><Stage><Texture Value="Variable:Diffuse"/>
<TextureStageState State="ColorOp" Value="SelectArg1"/><TextureStageState State="ColorArg1" Value="Texture"/>
<TextureStageState State="AlphaOp" Value="Modulate"/><TextureStageState State="AlphaArg1" Value="Texture"/>
<TextureStageState State="AlphaArg2" Value="TFactor"/></Stage>
<RenderState State="TextureFactor" Value="Variable:TextureFactor"/></Pass></Technique></Effect>)";
// Has no condition and an empty pass, so it sets no stage or render state of its own.
constexpr const char* kPlainEffect = "<Effect><Name>BasicPlain</Name><Condition/><Technique><Name>Plain</Name>"
                                     "<Pass></Pass></Technique></Effect>";

// The pack writer takes image data as a string, so the bytes are copied into one unchanged.
std::string AsText(const TestSupport::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A square of `size` in the object's xy plane, with texture coordinates, facing down the z axis.
void AddSquare(ScenePack::Scene& pack, const std::string& name, const std::string& material, const D3DXMATRIX& at,
               float size)
{
    // For a size of 30, h is 15 and the corners sit at plus or minus 15.
    const float h = size / 2;
    // Five floats per vertex: x, y, z, then u, v. v runs from 1 on the lower edge to 0 on the
    // upper one.
    const float corners[] = {-h, -h, 0, 0, 1, h, -h, 0, 1, 1, h, h, 0, 1, 0, -h, h, 0, 0, 0};
    std::string vertices(sizeof(corners), '\0');
    std::memcpy(vertices.data(), corners, sizeof(corners));
    // Two triangles, 0-2-1 and 0-3-2, that share the diagonal from corner 0 to corner 2.
    const uint16_t order[] = {0, 2, 1, 0, 3, 2};
    const std::string indices(reinterpret_cast<const char*>(order), sizeof(order));
    ScenePack::GeomObject* object = ScenePackWriter::AddGeomObject(&pack, name, at);
    // Mesh slot 0 with four vertices; XYZ plus one texture set matches the 20-byte layout of
    // `corners`.
    ScenePackWriter::AddMesh(object, 0, material, D3DFVF_XYZ | D3DFVF_TEX1, 4, vertices, indices);
}

class SunRaysDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Returns null where no headless OpenGL is found, and the test is then skipped.
        device = TestSupport::InstallHeadlessDevice(direct3D, kWidth, kHeight);
        if (!device)
            GTEST_SKIP() << "no headless OpenGL";
        // Released before the in-memory storage is added, so the effect manager loads GLOW.XML and
        // PLAIN.XML from it rather than keeping effects from an earlier test.
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->AddStorage(&storage, true);
        storage.files["GLOW.XML"] = kGlowEffect;
        storage.files["PLAIN.XML"] = kPlainEffect;
        StorePacks();
    }
    void TearDown() override
    {
        // The viewer closes first, while the device and managers it draws with still exist; the
        // headless device goes last.
        CloseViewer();
        ReleaseDirectSound();
        CDebugInfo::DestroyInstance();
        TestSupport::UnbindAll(device);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&storage);
        ReleaseNormalizationCubeMap();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(device, direct3D);
    }

    // A ray in front of the cameras, which look down -z from near the origin, and a dark sky behind.
    void StorePacks()
    {
        ScenePack::Scene main;
        ScenePackWriter::AddImage(&main, "ray.tga", AsText(TestSupport::MakeTga(4, 4, kRayColour)));
        ScenePackWriter::AddTextureMap(ScenePackWriter::AddMaterial(&main, "SunRay"), "DiffuseAlpha", {"ray.tga"});
        D3DXMATRIX ahead;
        // Square centred at x 20, z -100. At size 30 it spans x 5 to 35 and y -15 to 15.
        D3DXMatrixTranslation(&ahead, 20, 0, -100);
        AddSquare(main, "bb_Ray01", "SunRay", ahead, 30);
        for (const char* camera : {"Camera01_5", "Camera02_5"})
            *main.add_camera() = ViewerTest::CameraRecord(camera, 0, 5000);
        storage.files[SceneSetup::kMainPack] = ScenePackWriter::Serialize(main);
        for (const char* name : {SceneSetup::kLargeSkyPack, SceneSetup::kSmallSkyPack}) {
            ScenePack::Scene sky;
            ScenePackWriter::AddMaterial(&sky, "Sky");
            storage.files[name] = ScenePackWriter::Serialize(sky);
        }
    }

    // One frame of a viewer loaded at the graphics quality; the rays show at once and at full strength.
    std::vector<uint32_t> DrawFrame(int graphicsQuality)
    {
        viewer = std::make_unique<CQuillmere>("");
        viewer->m_pd3dDevice = device;
        // The test draws once at 2 and once at 1, and expects the ray only in the frame drawn at
        // 2.
        viewer->m_Settings.GetValue("GraphicsQuality") = CSettingsTree::TValue::FromInt(graphicsQuality);
        viewer->LoadScene();
        // Near 1 and far 100000 keep the square, 100 units ahead, inside the view.
        ViewerTest::SetCameraPlanes(*viewer->m_pMainScene, 1, 100000);
        // Zero show times make a ray appear at full fade at once; zero hide distances keep the
        // camera's distance from dimming it.
        for (const char* path : {"SunRays.ShowTime.Min", "SunRays.ShowTime.Max", "SunRays.HideCameraDistance.Min",
                                 "SunRays.HideCameraDistance.Max"})
            viewer->m_Tuning.GetValueRef(path) = 0;
        // Pushes the values just written to the listeners bound to them.
        viewer->m_Tuning.NotifyAll();

        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1, 0), D3D_OK);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        // The push level taken before the frame has to match the one after it: every state push
        // during RenderScene is undone by a pop.
        const int level = CDeviceStateManager::GetInstance()->GetPushLevel();
        viewer->RenderScene();
        EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), level);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        // Read back before the viewer closes, so the picture is the one the frame left.
        std::vector<uint32_t> picture = TestSupport::ReadRenderTarget(device);
        CloseViewer();
        return picture;
    }
    void CloseViewer() { CloseLoadedViewer(viewer); }

    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    TestSupport::EffectStorage storage;
    // Declared before `registryDir`, because members are built in declaration order and the
    // variable needs the folder's path.
    TestSupport::TempFolder registry{"viewer-rays-registry"};
    TestSupport::ScopedEnv registryDir{"QUILLMERE_REGISTRY_DIR", registry.Path().c_str()};
    std::unique_ptr<CQuillmere> viewer;
};

int Green(uint32_t texel)
{
    // Bits 8 to 15 of an A8R8G8B8 texel: for 0xFF202020 this gives 0x20.
    return int((texel >> 8) & 0xFF);
}

TEST_F(SunRaysDrawing, ARayAddsItsLightToTheFrame)
{
    const std::vector<uint32_t> with = DrawFrame(2);
    const std::vector<uint32_t> without = DrawFrame(1);
    ASSERT_EQ(with.size(), without.size());
    size_t lit = 0, other = 0;
    for (size_t index = 0; index < with.size(); ++index) {
        EXPECT_EQ(Green(without[index]), 0x20) << index;
        // Pixels that are equal in both frames lie outside the ray and are not counted.
        if (with[index] == without[index])
            continue;
        // Added to the background, not laid over it.
        if (std::abs(Green(with[index]) - (0x20 + 0x80)) <= 2)
            ++lit;
        else
            ++other;
    }
    // Demands more than 61 lit pixels, each within 2 of 0xA0 in green.
    EXPECT_GT(lit, with.size() / 50) << "no ray in the picture";
    // Some pixels change by other amounts, such as those on the square's edges, but they must
    // number under a quarter of the lit ones.
    EXPECT_LT(other, lit / 4) << "the ray does not add its light";
}

}  // namespace
