// The device-state dump on the recording device: the exact text of each file, the pictures of the bound
// textures, and the BMP writer's row padding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Diagnostics/BitmapFile.h"
#include "Diagnostics/DeviceStateDump.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Support/Files.h"
#include "Support/RecordingDeviceFixture.h"
#include "Support/TempFolder.h"

namespace {

using Platform::FloatBits;
using ::testing::ElementsAre;
using TestSupport::TempFolder;

// Splits text at each newline and drops the terminators, so a trailing newline adds no empty line
// and the sizes asserted below count only the written lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Collects the names of the .bmp files directly in the folder, not in subfolders; the std::set
// makes comparisons ignore the order in which the directory lists them.
std::set<std::string> Pictures(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".bmp")
            names.insert(entry.path().filename().string());
    return names;
}

// Each test gets a fresh recording device from SetUp and its own temporary folder for the dump.
class DeviceStateDumpTest : public ::testing::Test {
protected:
    void SetUp() override { m_Device = TestSupport::InstallRecordingDevice(); }
    void TearDown() override
    {
        // The managers are destroyed first, then the device reference taken in SetUp is released;
        // the null check covers a SetUp that installed no device, which each test stops on with
        // ASSERT_NE.
        TestSupport::DestroyManagers();
        if (m_Device != nullptr)
            m_Device->Release();
    }

    // Creates an 8x8 A8R8G8B8 managed texture with the given mip level count; if creation fails
    // the pointer stays null, which the callers assert against.
    IDirect3DTexture9* MakeTexture(UINT levels)
    {
        IDirect3DTexture9* texture = nullptr;
        m_Device->CreateTexture(8, 8, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        return texture;
    }

    // Reads back one file that the dump wrote into the "pass" subfolder.
    std::string Dumped(const std::string& name) { return TestSupport::ReadFile(m_Folder.File("pass/" + name)); }

    Platform::CRecordingDevice* m_Device = nullptr;
    TempFolder m_Folder{"state-dump"};
};

TEST_F(DeviceStateDumpTest, RenderStatesInOrderWithTheirValueTexts)
{
    ASSERT_NE(m_Device, nullptr);
    m_Device->SetRenderState(D3DRS_ZENABLE, 2);  // D3DZB_USEW
    m_Device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(0.5f));
    m_Device->SetRenderState(D3DRS_ALPHAREF, 128);
    m_Device->SetRenderState(D3DRS_SRCBLEND, 5);
    m_Device->SetRenderState(D3DRS_CULLMODE, 9);  // in no table
    m_Device->SetRenderState(D3DRS_FOGSTART, FloatBits(1.5f));
    DumpDeviceState(m_Folder.File("pass"));
    const std::vector<std::string> lines = Lines(Dumped("RenderStates.txt"));
    // The values set above are found at fixed places in a 69-line file, so every listed render
    // state is written in a fixed order, not only the ones changed here.
    ASSERT_EQ(lines.size(), 69u);
    EXPECT_EQ(lines[0], "ZEnable = True");
    EXPECT_EQ(lines[1], "FillMode = Solid");
    EXPECT_EQ(lines[6], "SrcBlend = SrcAlpha");
    // The value 9 set for CullMode has no name in any table, so its line ends with an empty value
    // text.
    EXPECT_EQ(lines[8], "CullMode = ");
    EXPECT_EQ(lines[10], "AlphaRef = 0x00000080");
    EXPECT_EQ(lines[18], "FogStart = 1.500000");
    // Only the name part is checked because FogDensity is not set by this test.
    EXPECT_EQ(lines[20].substr(0, 13), "FogDensity = ");
    // DepthBias is printed as raw bits while FogStart is printed as a float: 0.5f has the bits
    // 0x3f000000.
    EXPECT_EQ(lines[21], "DepthBias = 0x3f000000");
    EXPECT_EQ(lines[22], "RangeFogEnable = False");
    EXPECT_EQ(lines[61], "MustisampleMask = 0xffffffff");
    EXPECT_EQ(lines[68], "BlendOp = Add");
}

TEST_F(DeviceStateDumpTest, TextureStageStatesOfAllEightStages)
{
    ASSERT_NE(m_Device, nullptr);
    m_Device->SetTextureStageState(1, D3DTSS_COLORARG1, 2 | 16);  // texture, complemented
    m_Device->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, FloatBits(-0.25f));
    DumpDeviceState(m_Folder.File("pass"));
    const std::vector<std::string> lines = Lines(Dumped("TextureStageStates.txt"));
    // Each of the 8 stages takes 18 lines: a "Stage: n" header and 17 tab-indented states. So
    // stage 1 starts at index 18 and stage 7 at 7 * 18 = 126.
    ASSERT_EQ(lines.size(), 8u * 18u);
    EXPECT_EQ(lines[0], "Stage: 0");
    EXPECT_EQ(lines[1], "\tColorOp = Modulate");
    EXPECT_EQ(lines[2], "\tColorArg1 = Texture");
    EXPECT_EQ(lines[18], "Stage: 1");
    EXPECT_EQ(lines[19], "\tColorOp = Disable");
    // The value 2 | 16 set for stage 1 has no text, so the line ends after the equals sign.
    EXPECT_EQ(lines[20], "\tColorArg1 = ");
    // Index 26 is the eighth state line of stage 1 (18 + 8); this state is shown as a float, not
    // as hex bits.
    EXPECT_EQ(lines[26], "\tBumpenvMat01 = -0.250000");
    EXPECT_EQ(lines[29], "\tTexcoordIndex = 0x00000001");
    EXPECT_EQ(lines[32], "\tTextureTransformFlags = Disable");
    EXPECT_EQ(lines[35], "\tResultArg = Current");
    EXPECT_EQ(lines[126], "Stage: 7");
}

TEST_F(DeviceStateDumpTest, MatricesMaterialAndShaders)
{
    ASSERT_NE(m_Device, nullptr);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    // The world matrix is set through CDeviceStateManager, not directly on the device, and still
    // appears in the dump.
    CDeviceStateManager::GetInstance()->SetTransform(D3DTS_WORLD, &world);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 0.75f};
    material.Power = 8.0f;
    m_Device->SetMaterial(&material);
    DumpDeviceState(m_Folder.File("pass"));

    const std::vector<std::string> matrices = Lines(Dumped("Matrices.txt"));
    // 11 matrices of 5 lines each, a name line and four rows. Index 4 is the last row of World and
    // holds the translation 1, 2, 3; every number is followed by a space.
    ASSERT_EQ(matrices.size(), 11u * 5u);
    EXPECT_EQ(matrices[0], "World:");
    EXPECT_EQ(matrices[4], "1.000000 2.000000 3.000000 1.000000 ");
    EXPECT_EQ(matrices[5], "View:");
    EXPECT_EQ(matrices[10], "Projections:");
    EXPECT_EQ(matrices[15], "Texture00:");
    // The texture matrices start at index 15 and come every five lines, so Texture07 is at 15 + 7
    // * 5 = 50.
    EXPECT_EQ(matrices[50], "Texture07:");

    // Only Diffuse and Power were set; the other colours print as zeros.
    EXPECT_THAT(Lines(Dumped("Material.txt")),
                ElementsAre("Ambient: R:0.000000 G:0.000000 B:0.000000 A:0.000000",
                            "Diffuse: R:0.500000 G:0.250000 B:1.000000 A:0.750000",
                            "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000",
                            "Specular: R:0.000000 G:0.000000 B:0.000000 A:0.000000", "Power: 8.000000"));
    // No shaders are bound, so both handles print as sixteen zero hex digits.
    EXPECT_THAT(Lines(Dumped("Shaders.txt")),
                ElementsAre("VertexShader: 0x0000000000000000", "PixelShader: 0x0000000000000000"));
}

TEST_F(DeviceStateDumpTest, PicturesOfTheStagesUpToTheFirstEmptyOne)
{
    ASSERT_NE(m_Device, nullptr);
    IDirect3DTexture9* first = MakeTexture(3);
    IDirect3DTexture9* third = MakeTexture(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    m_Device->SetTexture(0, first);
    m_Device->SetTexture(2, third);
    DumpDeviceState(m_Folder.File("pass"));
    // Stage 1 holds no texture, so the texture on stage 2 gets no picture. The three-level texture
    // on stage 0 gives one picture per mip level, named Texture_<stage>_<level>.bmp.
    EXPECT_EQ(Pictures(m_Folder.File("pass")),
              (std::set<std::string>{"Texture_0_0.bmp", "Texture_0_1.bmp", "Texture_0_2.bmp"}));
    // The textures are unbound before they are released, so the device holds no pointer to them
    // afterwards.
    m_Device->SetTexture(0, nullptr);
    m_Device->SetTexture(2, nullptr);
    first->Release();
    third->Release();
}

TEST_F(DeviceStateDumpTest, ACubeTextureGivesSixFacePictures)
{
    ASSERT_NE(m_Device, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_Device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    m_Device->SetTexture(0, cube);
    // WriteTextures writes only the pictures and writes them straight into the given folder. A
    // cube texture gives one picture per face and level, with the face name between the stage and
    // the level.
    WriteTextures(m_Folder.Path());
    EXPECT_EQ(Pictures(m_Folder.Path()),
              (std::set<std::string>{"Texture_0_PosX_0.bmp", "Texture_0_NegX_0.bmp", "Texture_0_PosY_0.bmp",
                                     "Texture_0_NegY_0.bmp", "Texture_0_PosZ_0.bmp", "Texture_0_NegZ_0.bmp"}));
    m_Device->SetTexture(0, nullptr);
    cube->Release();
}

TEST_F(DeviceStateDumpTest, ASecondDumpOverwritesEveryFile)
{
    ASSERT_NE(m_Device, nullptr);
    for (const char* name :
         {"RenderStates.txt", "TextureStageStates.txt", "Matrices.txt", "Material.txt", "Shaders.txt"})
        m_Folder.Write(std::string("pass/") + name, std::string(100000, '#'));
    DumpDeviceState(m_Folder.File("pass"));
    for (const char* name :
         {"RenderStates.txt", "TextureStageStates.txt", "Matrices.txt", "Material.txt", "Shaders.txt"})
        EXPECT_EQ(Dumped(name).find('#'), std::string::npos) << name;
}

TEST(DeviceStateTexts, NamesOfSingleValues)
{
    // Codes with no name give "Undefined: n". A value text for a sampler state that has no name
    // gives the same form with the state's code, while a transform with no name gives just
    // "Undefined".
    EXPECT_EQ(RenderStateName(6), "Undefined: 6");
    EXPECT_EQ(RenderStateName(172), "Undefined: 172");
    EXPECT_EQ(RenderStateName(195), "DepthBias");
    EXPECT_EQ(RenderStateValueText(151, 256), "0Weights");
    EXPECT_EQ(TextureStageStateName(25), "Undefined: 25");
    EXPECT_EQ(TextureStageStateValueText(256 | 2, 24), "");
    EXPECT_EQ(SamplerStateName(1), "AddressU");
    EXPECT_EQ(SamplerStateName(11), "Undefined: 11");
    EXPECT_EQ(SamplerStateValueText(5, 1), "MirrorOnce");
    EXPECT_EQ(SamplerStateValueText(3, 6), "Anisotropic");
    EXPECT_EQ(SamplerStateValueText(FloatBits(-1.0f), 8), "-1.000000");
    EXPECT_EQ(SamplerStateValueText(16, 10), "0x00000010");
    EXPECT_EQ(SamplerStateValueText(0, 11), "Undefined: 11");
    EXPECT_EQ(TransformStateName(2), "View");
    EXPECT_EQ(TransformStateName(23), "Texture7");
    EXPECT_EQ(TransformStateName(259), "World3");
    EXPECT_EQ(TransformStateName(4), "Undefined");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // MatrixText separates numbers with ", " and rows with newlines, with no trailing newline,
    // unlike the Matrices.txt layout.
    EXPECT_EQ(MatrixText(identity), "1.000000, 0.000000, 0.000000, 0.000000\n0.000000, 1.000000, 0.000000, 0.000000\n"
                                    "0.000000, 0.000000, 1.000000, 0.000000\n0.000000, 0.000000, 0.000000, 1.000000");
}

TEST(BitmapFile, RowsArePaddedToFourBytes)
{
    TempFolder folder("bitmap");
    // Widths 1 to 5 cover every padding amount: 3 bytes pad to 4, 6 to 8, 9 to 12, 12 needs none,
    // and 15 pads to 16.
    for (uint32_t width = 1; width <= 5; ++width) {
        const uint32_t height = 2;
        std::vector<uint8_t> pixels(width * 3 * height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i + 1);
        const std::string path = folder.File("w" + std::to_string(width) + ".bmp");
        ASSERT_TRUE(SaveBitmapFile(path, pixels.data(), width, height));
        const std::string file = TestSupport::ReadFile(path);
        // Rounds each row of 3-byte pixels up to a multiple of four; for width 5 that is (15 + 3)
        // / 4 * 4 = 16.
        const size_t stride = (width * 3 + 3) / 4 * 4;
        // The file is a 54-byte header followed by the padded rows.
        ASSERT_EQ(file.size(), 54 + stride * height) << width;
        EXPECT_EQ(file.substr(0, 2), "BM");
        // Bytes 2 and 3 are the low half of the little-endian file size; the sizes here stay far
        // below 65536, so the high bytes are zero.
        EXPECT_EQ(uint8_t(file[2]) | uint8_t(file[3]) << 8, int(54 + stride * height));
        EXPECT_EQ(uint8_t(file[28]), 24);
        for (uint32_t row = 0; row < height; ++row) {
            const std::string stored = file.substr(54 + row * stride, stride);
            // The rows are stored in the order given, and each one's padding is zero bytes.
            EXPECT_EQ(stored.substr(0, width * 3),
                      std::string(reinterpret_cast<const char*>(pixels.data()) + row * width * 3, width * 3));
            EXPECT_EQ(stored.substr(width * 3), std::string(stride - width * 3, '\0'));
        }
    }
    // A null buffer with zero size is refused.
    EXPECT_FALSE(SaveBitmapFile(folder.File("empty.bmp"), nullptr, 0, 0));
}

}  // namespace
