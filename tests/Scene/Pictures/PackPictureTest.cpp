// A small pack, a lit textured quad seen through its own camera, loaded into a scene and drawn on the
// headless OpenGL device with the shipped effects; the picture read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Scene.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Support/EffectStorage.h"
#include "Support/HeadlessDrawing.h"
#include "Support/ImageFiles.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"

namespace Writer = ScenePackWriter;

namespace {

constexpr UINT kSize = 64;
constexpr uint32_t kBackground = 0xFF102030;

// A 2 x 2 image: red and green over blue and white.
std::string QuadImage()
{
    // Rows from the bottom, three bytes B, G, R a texel, each row padded to four bytes.
    const TestSupport::Bytes rows = {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0, 0,   // blue, white
                                     0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0};  // red, green
    const TestSupport::Bytes file = TestSupport::MakeBmp(2, 2, 24, {}, rows);
    return std::string(file.begin(), file.end());
}

// A square of edge 2 around the origin facing +z, the image's top at +y, as a 0x212 mesh.
void AddQuadMesh(ScenePack::GeomObject* object)
{
    struct Vertex {
        float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    const Vertex vertices[] = {{-1, -1, 0, 0, 0, 1, 0, 1, 0, 1},
                               {1, -1, 0, 0, 0, 1, 1, 1, 1, 1},
                               {1, 1, 0, 0, 0, 1, 1, 0, 1, 0},
                               {-1, 1, 0, 0, 0, 1, 0, 0, 0, 0}};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    Writer::AddMesh(object, 0, "Tiles", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, 4,
                    std::string(reinterpret_cast<const char*>(vertices), sizeof vertices),
                    std::string(reinterpret_cast<const char*>(indices), sizeof indices));
}

// The quad at the origin, a white directional light of half strength shining down -z onto it, a grey
// ambient of a quarter, and a camera 5 units in front of it looking back along -z.
ScenePack::Scene QuadPack()
{
    ScenePack::Scene pack;
    Writer::AddImage(&pack, "tiles.bmp", QuadImage());
    ScenePack::Material* material = Writer::AddMaterial(&pack, "Tiles");
    material->set_twosided(true);
    Writer::AddTextureMap(material, "Diffuse", {"tiles.bmp"}, 2, 2);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AddQuadMesh(Writer::AddGeomObject(&pack, "Quad", identity));
    ScenePack::Light* light = Writer::AddLight(&pack, "Sun", identity, ScenePack::Light::DIRECTIONAL);
    Writer::SetColor(light->mutable_diffuse(), 0.5f, 0.5f, 0.5f, 1);
    Writer::SetColor(light->mutable_specular(), 0, 0, 0, 1);
    D3DXMATRIX eye;
    D3DXMatrixTranslation(&eye, 0, 0, 5);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1, 1, 100);
    Writer::AddCamera(&pack, "Eye", eye, projection);
    Writer::SetEnvironment(&pack, 0.25f, 0.25f, 0.25f, 1);
    return pack;
}

int Channel(uint32_t argb, int shift)
{
    return int((argb >> shift) & 0xFF);
}

void ExpectColour(uint32_t actual, uint32_t expected, const char* where)
{
    for (int shift : {16, 8, 0})
        EXPECT_LE(std::abs(Channel(actual, shift) - Channel(expected, shift)), 3)
            << where << ": 0x" << std::hex << actual << " instead of 0x" << expected;
}

// How many texels differ from the background.
int Covered(const std::vector<uint32_t>& picture)
{
    int covered = 0;
    for (uint32_t texel : picture)
        covered += (texel & 0xFFFFFF) != (kBackground & 0xFFFFFF) ? 1 : 0;
    return covered;
}

class PackPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = TestSupport::InstallHeadlessDevice(m_direct3D, kSize, kSize);
        if (!m_device)
            GTEST_SKIP() << "no headless OpenGL device";
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->AddStorage(&m_packs, true);
    }
    void TearDown() override
    {
        m_scene.reset();
        TestSupport::UnbindAll(m_device);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_packs);
        ReleaseNormalizationCubeMap();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(m_device, m_direct3D);
    }

    // Clears the target and draws the scene once (by `render`); the picture, row by row from the top.
    std::vector<uint32_t> Draw(void (*render)(Scene&) = [](Scene& scene) { scene.Render(); })
    {
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        render(*m_scene);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return TestSupport::ReadRenderTarget(m_device);
    }

    IDirect3D9* m_direct3D = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    TestSupport::EffectStorage m_packs;
    std::unique_ptr<Scene> m_scene;
};

}  // namespace

TEST_F(PackPictureTest, ALitTexturedQuadDrawsThroughThePacksCamera)
{
    m_packs.files["Tiles.SSS"] = Writer::Serialize(QuadPack());
    m_scene = std::make_unique<Scene>(m_device);
    TestSupport::LogWatch log;
    m_scene->LoadSceneFile("Tiles.SSS", nullptr);
    EXPECT_EQ(log.Text().find("FAILED"), std::string::npos) << log.Text();
    ASSERT_NE(m_scene->GetCurrentCamera(), nullptr);

    const std::vector<uint32_t> picture = Draw();
    auto at = [&](UINT x, UINT y) { return picture[y * kSize + x]; };
    // The quad spans 2 / (2 × 5 × tan(π / 8)) of the view, about 31 of the 64 pixels, around the centre; each
    // texel fills a quarter of it. Every texel is lit by a quarter of ambient and half of the light.
    constexpr UINT kNear = 24;
    constexpr UINT kFar = 40;
    ExpectColour(at(kNear, kNear), 0xBF0000, "top left, red");
    ExpectColour(at(kFar, kNear), 0x00BF00, "top right, green");
    ExpectColour(at(kNear, kFar), 0x0000BF, "bottom left, blue");
    ExpectColour(at(kFar, kFar), 0xBFBFBF, "bottom right, white");
    for (UINT corner : {2u, kSize - 3})
        ExpectColour(at(corner, corner), kBackground, "outside the quad");

    EXPECT_NEAR(Covered(picture), 31 * 31, 2 * 31 + 4);
}

// The frame readied without its queue draws nothing; the queue drawn after it through the frame's view gives
// the whole frame's picture. The readied frame comes first, so that no earlier frame has set the camera or
// the lights on the device.
TEST_F(PackPictureTest, TheQueueDrawnAfterTheFrameWithoutItGivesTheWholeFramesPicture)
{
    m_packs.files["Tiles.SSS"] = Writer::Serialize(QuadPack());
    m_scene = std::make_unique<Scene>(m_device);
    m_scene->LoadSceneFile("Tiles.SSS", nullptr);
    ASSERT_NE(m_scene->GetCurrentCamera(), nullptr);

    const std::vector<uint32_t> queued = Draw([](Scene& scene) {
        scene.RenderWithoutQueue();
        scene.GetRenderQueue().Render(scene.GetView());
    });
    EXPECT_EQ(Covered(Draw([](Scene& scene) { scene.RenderWithoutQueue(); })), 0);
    const std::vector<uint32_t> whole = Draw();

    ASSERT_EQ(queued.size(), whole.size());
    ASSERT_GT(Covered(whole), 0);
    int differing = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        differing += queued[i] != whole[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

// A mirror-like highlight: the light's reflection off the quad (normal +z) seen from the eye, from a light
// at (-3, 0, 3). Found by its name; it takes the quad's diffuse map and ignores it.
constexpr const char* kShinyEffect = R"xml(<Effect><Name>Shiny</Name><Condition><Texture>Diffuse</Texture></Condition>
<Technique><Name>Highlight</Name><Pass>
<VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
<VertexShaderConstant Type="Matrix" Value="Variable:WorldMatrix"/>
<PixelShaderConstant Type="Float4" Value="Variable:EyePosition"/>
<PixelShaderConstant Type="Float4" Value="(-3, 0, 3, 0)" Register="1"/>
<VertexShader><Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/></Stream></Declaration>
<Code Type="hlsl"><![CDATA[
struct Output { float4 position : POSITION; float3 world : TEXCOORD0; };
Output main(float4 position : POSITION)
{
    Output output;
    output.position = mul(position, WorldViewProjectionMatrix);
    output.world = mul(position, WorldMatrix).xyz;
    return output;
}
]]></Code></VertexShader>
<PixelShader><Code Type="hlsl"><![CDATA[
float4 LightSpot : register(c1);
float4 main(float3 world : TEXCOORD0) : COLOR
{
    float3 toLight = normalize(LightSpot.xyz - world);
    float3 toEye = normalize(EyePosition.xyz - world);
    float s = pow(saturate(dot(reflect(-toLight, float3(0, 0, 1)), toEye)), 32);
    return float4(s, s, s, 1);
}
]]></Code></PixelShader></Pass></Technique></Effect>)xml";

TEST_F(PackPictureTest, TheSpecularHighlightFollowsTheEye)
{
    m_packs.files["SHINY.XML"] = kShinyEffect;
    m_packs.files["Tiles.SSS"] = Writer::Serialize(QuadPack());
    m_scene = std::make_unique<Scene>(m_device);
    m_scene->LoadSceneFile("Tiles.SSS", nullptr);
    Material* material = m_scene->FindMaterial("Tiles");
    ASSERT_NE(material, nullptr);
    material->SetEffectPattern("Shiny");
    Camera* camera = m_scene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetTargetPoint(D3DXVECTOR3(0, 0, 0));
    const UINT centre = kSize / 2 * kSize + kSize / 2;

    // Opposite the light, the eye sees the light's reflection at the centre of the quad.
    camera->SetPosition(D3DXVECTOR3(3, 0, 3));
    const uint32_t above = Draw()[centre];
    EXPECT_GE(Channel(above, 16), 0xF0) << std::hex << above;

    // Moved aside, still looking at the centre, it sees the reflection elsewhere: the centre goes dark.
    camera->SetPosition(D3DXVECTOR3(0, 3, 3));
    const uint32_t aside = Draw()[centre];
    EXPECT_LE(Channel(aside, 16), 0x10) << std::hex << aside;
}
