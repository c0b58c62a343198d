// The shipped effect library, read from the program's resources and compiled on the headless OpenGL
// device; a few of its fixed-function effects drawn and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectManager.h"
#include "Effects/EffectXmlLoader.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"
#include "Support/HeadlessDevice.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"

namespace {

constexpr UINT kSize = 16;

struct EffectText {
    std::string fileName;
    std::vector<char> bytes;
};

std::vector<EffectText> ShippedDescriptions()
{
    Storage::CResourceStorage storage;
    std::vector<std::string> names;
    storage.FindFiles(".*\\.xml", &names);
    std::vector<EffectText> texts;
    for (const std::string& name : names) {
        Storage::IStorageFile* file = storage.OpenFile(name.c_str());
        if (!file)
            continue;
        EffectText text{name, std::vector<char>(file->GetSize())};
        file->Read(text.bytes.data(), static_cast<unsigned>(text.bytes.size()));
        storage.CloseFile(file);
        texts.push_back(std::move(text));
    }
    return texts;
}

class EffectLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::Shaders::InstallShaderTranslator();
        CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
        m_direct3D = Platform::GL::CreateOpenGLDirect3D();
        ASSERT_NE(m_direct3D, nullptr);
        m_device = TestSupport::CreateHeadlessDevice(m_direct3D, TestSupport::HeadlessParameters(kSize, kSize));
        if (!m_device)
            GTEST_SKIP() << "no headless OpenGL device";
        CDeviceStateManager::GetInstance()->SetDevice(m_device);
    }
    void TearDown() override
    {
        m_effect = Effect();
        m_manager.reset();
        if (m_device) {
            for (DWORD stage = 0; stage < 8; ++stage)
                m_device->SetTexture(stage, nullptr);
        }
        for (IDirect3DTexture9* texture : m_textures)
            texture->Release();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(m_device, m_direct3D);
    }

    // Compiles a shipped description into m_effect, its Lua blocks run first as a material would run
    // them, every value they ask for 0; the loader's messages.
    std::vector<std::string> Compile(const EffectText& text, const std::map<std::string, int32_t>& given = {})
    {
        std::string source(text.bytes.begin(), text.bytes.end());
        m_effect = Effect();
        m_effect.GetMetaText().SetHost(&m_manager->GetLuaHost());
        if (m_effect.ParseMetaText(source.data(), source.size()))
            source = RunBlocks(m_effect.GetMetaText(), given);
        m_effect = Effect();
        EffectXmlLoader loader;
        EXPECT_TRUE(loader.Load(source.data(), source.size(), m_effect)) << text.fileName;
        m_source = source;
        return loader.GetMessages();
    }
    static std::string RunBlocks(CLuaMetaText& meta, std::map<std::string, int32_t> values = {})
    {
        CLuaMetaText::ValueMap pointers;
        for (auto& [name, value] : values)
            pointers[name] = &value;
        for (const CLuaMetaText::NameSet* missing = &meta.Update(pointers); !missing->empty();
             missing = &meta.Update(pointers)) {
            for (const std::string& name : *missing)
                pointers[name] = &values[name];
        }
        return meta.GetResultText();
    }
    void CompileShipped(const std::string& fileName)
    {
        for (const EffectText& text : ShippedDescriptions()) {
            if (text.fileName == fileName) {
                EXPECT_EQ(Compile(text), std::vector<std::string>{});
                return;
            }
        }
        ADD_FAILURE() << fileName << " is not shipped";
    }

    // A 1 x 1 texture of one ARGB colour, released by the fixture.
    IDirect3DTexture9* Solid(uint32_t argb)
    {
        IDirect3DTexture9* texture = TestSupport::MakeArgbTexture(m_device, 1, 1, {argb});
        m_textures.push_back(texture);
        return texture;
    }

    // Sets what a material would give a present map's variables: its texture, coordinate set 0, no
    // transform, clamped addressing.
    static void SetMap(Technique& technique, const std::string& map, IDirect3DBaseTexture9* texture)
    {
        technique.SetTexture(map, texture);
        technique.SetDWORD(map + "TexCoordIndex", 0);
        technique.SetDWORD(map + "TransformFlags", D3DTTFF_DISABLE);
        technique.SetDWORD(map + "AddressU", D3DTADDRESS_CLAMP);
        technique.SetDWORD(map + "AddressV", D3DTADDRESS_CLAMP);
    }

    // Draws the first pass of the first technique over the whole target in one vertex colour; the
    // colour at the centre.
    uint32_t DrawFirstPass(uint32_t vertexColour)
    {
        struct Vertex {
            float x, y, z, rhw;
            D3DCOLOR colour;
            float u, v;
        };
        const float s = static_cast<float>(kSize);
        const Vertex quad[] = {{0, 0, 0.5f, 1, vertexColour, 0, 0},
                               {s, 0, 0.5f, 1, vertexColour, 1, 0},
                               {0, s, 0.5f, 1, vertexColour, 0, 1},
                               {s, s, 0.5f, 1, vertexColour, 1, 1}};
        CDeviceStateManager* states = CDeviceStateManager::GetInstance();
        states->SetRenderState(D3DRS_LIGHTING, FALSE);
        states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        m_effect.GetTechnique(0).ApplyPass(0);
        m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return TestSupport::ReadRenderTarget(m_device)[kSize / 2 * kSize + kSize / 2];
    }

    // Draws the first pass over the whole target with positions given in clip space and texture
    // coordinates (0, 0) .. (1, 1); the target, row by row.
    std::vector<uint32_t> DrawClipSpaceQuad()
    {
        struct Vertex {
            float x, y, z, u, v;
        };
        const Vertex quad[] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        CDeviceStateManager* states = CDeviceStateManager::GetInstance();
        states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        m_effect.GetTechnique(0).ApplyPass(0);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return TestSupport::ReadRenderTarget(m_device);
    }

    static void ExpectNear(uint32_t argb, uint32_t expected)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            const int got = int((argb >> shift) & 0xFF);
            const int want = int((expected >> shift) & 0xFF);
            EXPECT_NEAR(got, want, 1) << std::hex << "0x" << argb << " against 0x" << expected;
        }
    }

    Storage::CResourceStorage m_resources;
    // The Lua host, whose require reads the resources; its compiled effects go before the device.
    std::unique_ptr<EffectManager> m_manager = std::make_unique<EffectManager>(&m_resources);
    IDirect3D9* m_direct3D = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    Effect m_effect;
    std::string m_source;  // the text last compiled, after its Lua blocks ran

private:
    std::vector<IDirect3DTexture9*> m_textures;
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

size_t ShaderCount(Effect& effect)
{
    size_t count = 0;
    for (int technique = 0; technique < effect.GetTechniqueCount(); ++technique) {
        for (int pass = 0; pass < effect.GetTechnique(technique).GetPassCount(); ++pass) {
            const Pass& compiled = effect.GetTechnique(technique).GetPass(pass);
            count += compiled.GetVertexShaders().size() + compiled.GetPixelShaders().size();
        }
    }
    return count;
}

}  // namespace

TEST_F(EffectLibrary, EveryShippedDescriptionCompilesWithoutMessagesAndHasAValidTechnique)
{
    const std::vector<EffectText> texts = ShippedDescriptions();
    EXPECT_GE(texts.size(), 10u);
    for (const EffectText& text : texts) {
        SCOPED_TRACE(text.fileName);
        const TestSupport::LogWatch log;
        EXPECT_EQ(Compile(text), std::vector<std::string>{});
        EXPECT_EQ(log.Text(), "") << "Lua blocks and scripts run without errors";
        EXPECT_FALSE(m_effect.GetName().empty());
        EXPECT_GT(m_effect.GetTechniqueCount(), 0);
        for (int index = 0; index < m_effect.GetTechniqueCount(); ++index)
            EXPECT_GT(m_effect.GetTechnique(index).GetPassCount(), 0) << m_effect.GetTechnique(index).GetName();
        if (m_effect.GetTechniqueCount() > 0)
            EXPECT_EQ(&m_effect.GetValidTechnique(), &m_effect.GetTechnique(0));
        EXPECT_EQ(ShaderCount(m_effect), Count(m_source, "<VertexShader>") + Count(m_source, "<PixelShader>"))
            << "every shader written or printed was made";
    }
}

TEST_F(EffectLibrary, TheLightMapStageDoublesTheDiffuseColour)
{
    CompileShipped("DIFFUSELIGHT.XML");
    Technique& technique = m_effect.GetTechnique(0);
    SetMap(technique, "Diffuse", Solid(0xFF804020));
    SetMap(technique, "Light", Solid(0xFF404040));
    technique.SetDWORD("TextureFactor", 0xFFFFFFFF);
    // 2 * (64 / 255) * channel: a quarter of the light map's full doubling, read as half the texture.
    ExpectNear(DrawFirstPass(0xFFFFFFFF), 0xFF402010);
}

TEST_F(EffectLibrary, BasicEmptyKeepsTheVertexColourWithTheTextureFactorsAlpha)
{
    CompileShipped("EMPTY.XML");
    m_effect.GetTechnique(0).SetDWORD("TextureFactor", 0x80FFFFFF);
    ExpectNear(DrawFirstPass(0xFF20C040), 0x8020C040);
}

TEST_F(EffectLibrary, BasicDiffuseTakesAlphaFromTheTextureTimesTheTextureFactor)
{
    CompileShipped("DIFFUSE.XML");
    Technique& technique = m_effect.GetTechnique(0);
    SetMap(technique, "Diffuse", Solid(0x80FF8040));
    technique.SetDWORD("TextureFactor", 0x80FFFFFF);
    ExpectNear(DrawFirstPass(0xFF808080), 0x40804020);
}

TEST_F(EffectLibrary, BumpVSWritesLightMapCoordinatesOnlyForALightMapIndex)
{
    const auto bumpVS = [this](const std::string& call) {
        CLuaMetaText meta;
        meta.SetHost(&m_manager->GetLuaHost());
        const std::string text = "<lua>require(\"BumpVS\") print(" + call + ")</lua>";
        meta.SetText(text.data(), text.size());
        meta.Parse();
        return RunBlocks(meta);
    };
    const std::string without = bumpVS("BumpVS(0, 1, -1)");
    EXPECT_EQ(without.find("oT3"), std::string::npos);
    EXPECT_NE(without.find("dcl_texcoord1 v3"), std::string::npos);
    EXPECT_EQ(without.find("dcl_texcoord2"), std::string::npos);
    EXPECT_NE(without.find("dcl_tangent v4"), std::string::npos);

    const std::string with = bumpVS("BumpVS(0, 0, 2)");
    EXPECT_NE(with.find("mov oT3.xy, v4"), std::string::npos);
    EXPECT_NE(with.find("<Register Number=\"6\" Type=\"Float4\" Semantics=\"Binormal\"/>"), std::string::npos);
}

TEST_F(EffectLibrary, MapSetsSelectTheirBasicEffects)
{
    const auto found = [this](const std::vector<std::string>& maps, const std::string& pattern) -> std::string {
        const Effect* effect = m_manager->FindEffect(maps, pattern);
        return effect ? effect->GetName() : "(none)";
    };
    // The built-in scene's map sets.
    EXPECT_EQ(found({"Diffuse", "Light"}, "Basic.*"), "BasicDiffuseLight");
    EXPECT_EQ(found({}, "Basic.*"), "BasicEmpty");
    EXPECT_EQ(found({"Diffuse", "Light", "Alpha"}, "Basic.*"), "BasicDiffuseAlphaLight");
    EXPECT_EQ(found({"Diffuse"}, "Basic.*"), "BasicDiffuse");
    // The Fresnel variant has the same condition and comes later.
    EXPECT_EQ(found({"Environment", "Diffuse", "Bump"}, "Basic.*"), "BasicDiffuseEnvironmentBump");
    EXPECT_EQ(found({"Bump", "Environment"}, "Basic.*"), "(none)");
    EXPECT_EQ(found({"Bump", "Environment"}, "EnvironmentBump"), "EnvironmentBump");
    EXPECT_EQ(found({}, "WaterfallDepth"), "WaterfallDepth");
    EXPECT_EQ(found({"Diffuse", "Alpha", "Projection", "Light"}, "WaterfallFoam"), "WaterfallFoam");
    EXPECT_EQ(found({"Diffuse", "Alpha", "Light"}, "WaterfallFoam2"), "WaterfallFoam2");
    ASSERT_NE(m_manager->FindEffectByName(), nullptr);
    EXPECT_EQ(m_manager->FindEffectByName()->GetName(), "WaterDepth");
}

TEST_F(EffectLibrary, EveryMixModeCompiles)
{
    for (const EffectText& text : ShippedDescriptions()) {
        if (text.fileName.rfind("MATDIFFMIX", 0) != 0)
            continue;
        for (int32_t mode = 1; mode <= 4; ++mode) {
            SCOPED_TRACE(text.fileName + " mode " + std::to_string(mode));
            EXPECT_EQ(Compile(text, {{"MatDiffMixType", mode}}), std::vector<std::string>{});
            EXPECT_NE(m_source.find("diffuse.rgb = Blend"), std::string::npos);
            EXPECT_EQ(ShaderCount(m_effect), 2u);
        }
    }
}

// The blend of a texel and the material's diffuse colour in linear space, as the mix modes define it.
float MixChannel(int mode, float texel, float blend, float luminance)
{
    const float base = std::pow(texel, 2.2f);
    float mixed = base;
    if (mode == 1)
        mixed = base * blend;
    if (mode == 2)
        mixed = base < 0.5f ? 2 * base * blend : 1 - 2 * (1 - base) * (1 - blend);
    if (mode == 3)
        mixed = std::min(base + blend, 1.0f);
    if (mode == 4)
        mixed = luminance;  // a grey blend colour keeps only the base's lightness
    return std::pow(mixed, 1 / 2.2f);
}

TEST_F(EffectLibrary, MixModesGiveTheBlendFormulasColour)
{
    EffectText mix;
    for (EffectText& text : ShippedDescriptions()) {
        if (text.fileName == "MATDIFFMIX_DIFFUSE.XML")
            mix = text;
    }
    ASSERT_FALSE(mix.bytes.empty());
    const float texel[3] = {0x80 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Compile(mix, {{"MatDiffMixType", mode}}), std::vector<std::string>{});
        const D3DXVECTOR4 blend = mode == 4 ? D3DXVECTOR4(0.5f, 0.5f, 0.5f, 1) : D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1);
        Technique& technique = m_effect.GetTechnique(0);
        SetMap(technique, "Diffuse", Solid(0xFF8040C0));
        D3DXMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1;
        technique.SetMatrix("WorldViewProjectionMatrix", identity);
        technique.SetMatrix("WorldMatrix", identity);
        technique.SetVector("MaterialDiffuse", blend);
        const uint32_t drawn = DrawClipSpaceQuad()[kSize / 2 * kSize + kSize / 2];
        float linear[3];
        for (int c = 0; c < 3; ++c)
            linear[c] = std::pow(texel[c], 2.2f);
        const float luminance =
            (std::max({linear[0], linear[1], linear[2]}) + std::min({linear[0], linear[1], linear[2]})) / 2;
        const float blendChannels[3] = {blend.x, blend.y, blend.z};
        uint32_t expected = 0xFF000000;
        for (int c = 0; c < 3; ++c) {
            const float value = MixChannel(mode, texel[c], blendChannels[c], luminance);
            expected |= uint32_t(std::lround(value * 255)) << (16 - 8 * c);
        }
        ExpectNear(drawn, expected);
    }
}

TEST_F(EffectLibrary, WaterDepthWritesTheScaledRayLengthUnderTheWaterAndDiscardsBehindTheClipPlane)
{
    CompileShipped("WATERDEPTH.XML");
    Technique& technique = m_effect.GetTechnique(0);
    D3DXMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    technique.SetMatrix("WorldViewProjectionMatrix", identity);
    technique.SetMatrix("WorldMatrix", identity);
    // The quad lies at z 0.5, the eye at z -1.5, the water at z -0.5: t = 0.5 and |E| = 2 at the centre,
    // so red = |(1 - 0.5) * 0.25 * 2| = 0.25.
    technique.SetVector("EyePosition", D3DXVECTOR4(0, 0, -1.5f, 0));
    technique.SetVector("WaterPosition", D3DXVECTOR4(0, 0, -0.5f, 0));
    technique.SetVector("DepthFactor", D3DXVECTOR4(0.25f, 0, 0, 0));
    technique.SetVector("ClipPlane", D3DXVECTOR4(1, 0, 0, 0));  // keeps x >= 0
    const std::vector<uint32_t> drawn = DrawClipSpaceQuad();
    const size_t row = kSize / 2 * kSize;
    ExpectNear(drawn[row + kSize / 2], 0xFF400000);
    EXPECT_EQ(drawn[row + kSize / 4], 0u) << "behind the clip plane nothing is written";
}
