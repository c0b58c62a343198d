// The shipped effect library, read from the program's resources and compiled on the headless OpenGL
// device; a few of its fixed-function effects drawn and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectManager.h"
#include "Effects/EffectXmlLoader.h"
#include "Graphics/DeviceStateManager.h"
#include "Support/HeadlessDrawing.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl/TuningControl.h"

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
        m_device = TestSupport::InstallHeadlessDevice(m_direct3D, kSize, kSize);
        if (!m_device)
            GTEST_SKIP() << "no headless OpenGL device";
    }
    void TearDown() override
    {
        m_effect = Effect();
        m_manager.reset();
        TestSupport::UnbindAll(m_device);
        for (IDirect3DTexture9* texture : m_textures)
            texture->Release();
        for (IUnknown* object : m_objects)
            object->Release();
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
        if (ParseMetaEffect(m_effect, source.data(), source.size()))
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

    // A texture of one row of ARGB texels, released by the fixture.
    IDirect3DTexture9* Row(const std::vector<uint32_t>& argb)
    {
        IDirect3DTexture9* texture = TestSupport::MakeArgbTexture(m_device, static_cast<UINT>(argb.size()), 1, argb);
        m_textures.push_back(texture);
        return texture;
    }

    // Draws a pass of the first technique as one quad strip over a target cleared to `clear`, the vertices
    // in the format given (0: the pass's own declaration), lighting off. The target, row by row.
    template <class Vertex>
    std::vector<uint32_t> DrawQuad(int pass, const Vertex (&quad)[4], DWORD fvf, uint32_t clear = 0)
    {
        CDeviceStateManager* states = CDeviceStateManager::GetInstance();
        states->SetRenderState(D3DRS_LIGHTING, FALSE);
        states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
        m_effect.GetTechnique(0).ApplyPass(pass);
        if (fvf != 0)
            m_device->SetFVF(fvf);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        return TestSupport::ReadRenderTarget(m_device);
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
        return DrawQuad(0, quad, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)[kSize / 2 * kSize + kSize / 2];
    }

    // Draws the first pass over the whole target with positions given in clip space and texture
    // coordinates (0, 0) .. (1, 1); the target, row by row.
    std::vector<uint32_t> DrawClipSpaceQuad(int pass = 0, DWORD fvf = 0, uint32_t clear = 0)
    {
        struct Vertex {
            float x, y, z, u, v;
        };
        const Vertex quad[] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        return DrawQuad(pass, quad, fvf, clear);
    }

    // A 1 x 1 cube texture of one ARGB colour on every face, released by the fixture.
    IDirect3DCubeTexture9* SolidCube(uint32_t argb)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        EXPECT_EQ(m_device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
        if (!cube)
            return nullptr;
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT locked{};
            EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
            std::memcpy(locked.pBits, &argb, sizeof argb);
            cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
        }
        m_objects.push_back(cube);
        return cube;
    }
    // A vertex buffer of the bytes given, released by the fixture.
    IDirect3DVertexBuffer9* Buffer(const void* data, UINT size)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        EXPECT_EQ(m_device->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        if (!buffer)
            return nullptr;
        void* bytes = nullptr;
        buffer->Lock(0, size, &bytes, 0);
        std::memcpy(bytes, data, size);
        buffer->Unlock();
        m_objects.push_back(buffer);
        return buffer;
    }
    static D3DXMATRIX Identity(float scale = 1)
    {
        D3DXMATRIX matrix{};
        matrix._11 = matrix._22 = matrix._33 = matrix._44 = scale;
        return matrix;
    }

    // Draws a pass of the first technique over the whole target: positions in clip space at depth 0.5
    // facing the eye at -z, texture coordinates (0, 0) .. (1, 1), and in a second stream the tangent frame
    // along x and y, over a target cleared to `clear`. The target, row by row.
    std::vector<uint32_t> DrawFramedQuad(int pass, uint32_t clear = 0)
    {
        struct Vertex {
            float x, y, z, nx, ny, nz, u, v;
        };
        struct Frame {
            float tangent[4], binormal[4];
        };
        const Vertex quad[] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
                               {1, 1, 0.5f, 0, 0, -1, 1, 0},
                               {-1, -1, 0.5f, 0, 0, -1, 0, 1},
                               {1, -1, 0.5f, 0, 0, -1, 1, 1}};
        const Frame frame = {{1, 0, 0, 1}, {0, 1, 0, 1}};
        const Frame frames[] = {frame, frame, frame, frame};
        IDirect3DVertexBuffer9* stream0 = Buffer(quad, sizeof quad);
        IDirect3DVertexBuffer9* stream1 = Buffer(frames, sizeof frames);
        CDeviceStateManager* states = CDeviceStateManager::GetInstance();
        states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
        m_effect.GetTechnique(0).ApplyPass(pass);
        m_device->SetStreamSource(0, stream0, 0, sizeof(Vertex));
        m_device->SetStreamSource(1, stream1, 0, sizeof(Frame));
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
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
    std::vector<IUnknown*> m_objects;
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The text without the passes it disables: their shaders are made but never kept.
std::string WithoutDisabledPasses(std::string text)
{
    for (size_t at = text.find("<Disabled/>"); at != std::string::npos; at = text.find("<Disabled/>")) {
        const size_t begin = text.rfind("<Pass>", at);
        const size_t end = text.find("</Pass>", at);
        if (begin == std::string::npos || end == std::string::npos)
            break;
        text.erase(begin, end + 7 - begin);
    }
    return text;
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
        if (m_effect.GetTechniqueCount() > 0) {
            EXPECT_EQ(&m_effect.GetValidTechnique(), &m_effect.GetTechnique(0));
        }
        const std::string kept = WithoutDisabledPasses(m_source);
        EXPECT_EQ(ShaderCount(m_effect), Count(kept, "<VertexShader>") + Count(kept, "<PixelShader>"))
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

// The overlay passes multiply twice into a grey of 0x80, which gives back about their own texel; a texture
// of two texels shows which coordinates a pass read.
constexpr uint32_t kOverlayGrey = 0xFF808080;
const std::vector<uint32_t> kTwoTexels = {0xFF204060, 0xFF604020};

TEST_F(EffectLibrary, TheMaskedEnvironmentsLightMapPassReadsTheLightMapsCoordinateSet)
{
    CompileShipped("DIFFUSELIGHTENVIRONMENTALPHA.XML");
    Technique& technique = m_effect.GetTechnique(0);
    SetMap(technique, "Light", Row(kTwoTexels));
    technique.SetDWORD("LightTexCoordIndex", 1);
    // Set 0 runs across the quad; set 1 stays on the second texel.
    struct Vertex {
        float x, y, z, rhw, u0, v0, u1, v1;
    };
    const float s = static_cast<float>(kSize);
    const Vertex quad[] = {{0, 0, 0.5f, 1, 0, 0, 0.75f, 0.5f},
                           {s, 0, 0.5f, 1, 1, 0, 0.75f, 0.5f},
                           {0, s, 0.5f, 1, 0, 1, 0.75f, 0.5f},
                           {s, s, 0.5f, 1, 1, 1, 0.75f, 0.5f}};
    const std::vector<uint32_t> drawn = DrawQuad(2, quad, D3DFVF_XYZRHW | D3DFVF_TEX2, kOverlayGrey);
    const size_t row = kSize / 2 * kSize;
    ExpectNear(drawn[row + 2], kTwoTexels[1]);
    ExpectNear(drawn[row + 13], kTwoTexels[1]);
}

TEST_F(EffectLibrary, TheMaskedEnvironmentsProjectionPassProjectsTheCameraSpacePosition)
{
    CompileShipped("DIFFUSEPROJECTIONENVIRONMENTALPHA.XML");
    Technique& technique = m_effect.GetTechnique(0);
    SetMap(technique, "Projection", Row(kTwoTexels));
    // u = (1 - x) / 2 of the camera-space position: the mirror image of what coordinate set 0 reads.
    D3DXMATRIX mirror = Identity();
    mirror._11 = -0.5f;
    mirror._41 = 0.5f;
    technique.SetMatrix("ProjectionTransformMatrix", mirror);
    const D3DXMATRIX identity = Identity();
    for (D3DTRANSFORMSTATETYPE transform : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        CDeviceStateManager::GetInstance()->SetTransform(transform, &identity);
    const std::vector<uint32_t> drawn = DrawClipSpaceQuad(2, D3DFVF_XYZ | D3DFVF_TEX1, kOverlayGrey);
    const size_t row = kSize / 2 * kSize;
    ExpectNear(drawn[row + 2], kTwoTexels[1]);
    ExpectNear(drawn[row + 13], kTwoTexels[0]);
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
    // Same condition again: the plain blend is listed before the modulating one.
    EXPECT_EQ(found({"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, "Basic.*"),
              "BasicDiffuseEnvironmentSpecularBumpAlpha");
    EXPECT_EQ(found({"Diffuse", "Bump", "EnvironmentAlpha"}, "Basic.*"), "BasicDiffuseBumpSpecularOmni");
    EXPECT_EQ(found({"Diffuse", "Bump", "Specular"}, "Basic.*"), "BasicDiffuseSpecBump");
    EXPECT_EQ(found({"Diffuse", "Environment", "Projection", "Bump"}, "Basic.*"), "BasicDiffuseRefractionBump");
    EXPECT_EQ(found({"Specular", "Light", "Diffuse", "Environment", "Bump"}, "Basic.*"),
              "BasicDiffuseLightSpecularEnvironmentBumpFrensel");
    EXPECT_EQ(found({"Projection", "Environment", "EnvironmentAlpha", "Bump"}, "Basic.*"), "(none)");
    EXPECT_EQ(found({"Projection", "Environment", "EnvironmentAlpha", "Bump"}, "Waterfall"), "Waterfall");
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
    technique.SetMatrix("ViewProjectionMatrix", identity);
    technique.SetMatrix("WorldMatrix", identity);
    // The quad lies at z 0.5, the eye at z -1.5, the water at z 0: t = 0.75 and |E| = 2 at the centre,
    // so red = |(1 - 0.75) * 0.5 * 2| = 0.25, where t in place of 1 - t would give 0.75.
    technique.SetVector("EyePosition", D3DXVECTOR4(0, 0, -1.5f, 0));
    technique.SetVector("WaterPosition", D3DXVECTOR4(0, 0, 0, 0));
    technique.SetVector("DepthFactor", D3DXVECTOR4(0.5f, 0, 0, 0));
    technique.SetVector("ClipPlane", D3DXVECTOR4(1, 0, 0, 0));  // keeps x >= 0
    const std::vector<uint32_t> drawn = DrawClipSpaceQuad();
    const size_t row = kSize / 2 * kSize;
    ExpectNear(drawn[row + kSize / 2], 0xFF400000);
    EXPECT_EQ(drawn[row + kSize / 4], 0u) << "behind the clip plane nothing is written";
}

TEST_F(EffectLibrary, TheRefractionIsReadAtTheScreenPositionMovedAlongTheNormalMap)
{
    CompileShipped("DIFFUSEREFRACTIONBUMP.XML");
    Technique& technique = m_effect.GetTechnique(0);
    ASSERT_EQ(technique.GetName(), "Bump14");
    // A normal map leaning fully towards +x, a refraction texture of four columns.
    SetMap(technique, "Bump", Solid(0xFFFF80FF));
    const uint32_t columns[] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    IDirect3DTexture9* behind = TestSupport::MakeArgbTexture(m_device, 4, 1, {columns, columns + 4});
    SetMap(technique, "Projection", behind);
    technique.SetVector("BumpRefractIntensityVectorXY", D3DXVECTOR4(0.25f, 0.25f, 0, 0));
    technique.SetVector("BumpTexCoordTile", D3DXVECTOR4(1, 1, 0, 0));
    technique.SetVector("BumpTexCoordDispl", D3DXVECTOR4(0, 0, 0, 0));
    technique.SetMatrix("WorldMatrix", Identity());
    // Every clip coordinate doubled, w included: the screen position is the same only when the
    // shader divides by w.
    technique.SetMatrix("WorldViewProjectionMatrix", Identity(2));
    const std::vector<uint32_t> drawn = DrawFramedQuad(0);
    behind->Release();
    // A quarter of the screen further right: columns 2, 5 and 9 of 16 read texels 1, 2 and 3, and
    // column 13 the clamped last one.
    const size_t row = kSize / 2 * kSize;
    ExpectNear(drawn[row + 2], columns[1]);
    ExpectNear(drawn[row + 5], columns[2]);
    ExpectNear(drawn[row + 9], columns[3]);
    ExpectNear(drawn[row + 13], columns[3]);
}

TEST_F(EffectLibrary, TheModulatedReflectionLeavesTheDiffusePassWhereTheMaskIsEmpty)
{
    CompileShipped("DIFFUSEENVIRONMENTSPECULARBUMPALPHAMOD.XML");
    Technique& technique = m_effect.GetTechnique(0);
    SetMap(technique, "Bump", Solid(0xFF8080FF));
    technique.SetTexture("Environment", SolidCube(0xFF4080C0));
    technique.SetMatrix("WorldViewProjectionMatrix", Identity());
    technique.SetMatrix("WorldMatrix", Identity());
    technique.SetVector("EyePosition", D3DXVECTOR4(0, 0, -1.5f, 0));
    // The second pass over a grey: DestColor * src + SrcColor * dst = 2 * src * dst.
    SetMap(technique, "EnvironmentAlpha", Solid(0x00FFFFFF));
    ExpectNear(DrawFramedQuad(1, 0xFF606060)[kSize / 2 * kSize + kSize / 2], 0xFF606060);
    SetMap(technique, "EnvironmentAlpha", Solid(0xFFFFFFFF));
    // 2 * (0x40, 0x80, 0xC0) / 255 * 0x60.
    ExpectNear(DrawFramedQuad(1, 0xFF606060)[kSize / 2 * kSize + kSize / 2], 0xFF306090);
}

TEST_F(EffectLibrary, TheWaterfallLerpsFromTheRefractionToTheReflectionByTheFresnelAndDepthWeight)
{
    CompileShipped("WATERFALL.XML");
    Technique& technique = m_effect.GetTechnique(0);
    // Flat ripples, the water 0.8 deep in front of the bottom (1 in the depth texture, less 0.1 times the
    // eye distance of 2), seen head on.
    SetMap(technique, "Bump", Solid(0xFF8080FF));
    technique.SetTexture("Environment", SolidCube(0xFFFF8000));
    SetMap(technique, "EnvironmentAlpha", Solid(0xFFFF0000));
    SetMap(technique, "Projection", Solid(0xFF0040FF));
    technique.SetMatrix("WorldViewProjectionMatrix", Identity());
    technique.SetMatrix("WorldMatrix", Identity());
    technique.SetMatrix("ViewMatrix", Identity());
    technique.SetVector("EyePosition", D3DXVECTOR4(0, 0, -1.5f, 0));
    technique.SetVector("Time", D3DXVECTOR4(3, 3, 3, 3));
    technique.SetVector("BumpSpeed", D3DXVECTOR4(0.5f, 0, 0, 0));
    technique.SetVector("FresnelParams", D3DXVECTOR4(1, 0.5f, 1, 0));
    technique.SetVector("RefractParams", D3DXVECTOR4(0, 0, 0, 0));
    technique.SetVector("RefractDepthColor", D3DXVECTOR4(0, 0, 0, 0));
    const uint32_t drawn = DrawFramedQuad(0)[kSize / 2 * kSize + kSize / 2];
    // Head on the Fresnel term is FresnelParams.y; the depth lets 1 - exp(-5 * 0.8) of it through.
    const float weight = 0.5f * (1 - std::exp(-5 * 0.8f));
    const float reflection[3] = {1, 128 / 255.0f, 0}, refraction[3] = {0, 64 / 255.0f, 1};
    uint32_t expected = 0xFF000000;
    for (int c = 0; c < 3; ++c) {
        const float value = refraction[c] + (reflection[c] - refraction[c]) * weight;
        expected |= uint32_t(std::lround(value * 255)) << (16 - 8 * c);
    }
    ExpectNear(drawn, expected);
}

TEST_F(EffectLibrary, TheWaterfallsEffectsReadTheScenesVertexLayoutAndNameTheirTunedValues)
{
    // The scene's meshes carry a position, a normal and two coordinate sets (40 bytes a vertex); a shader that
    // declared another layout would read its coordinates from the normals.
    struct Case {
        const char* file;
        std::vector<std::string> tuned;
        std::vector<std::pair<BYTE, WORD>> layout;  // usage and offset of each element of stream 0
    };
    const std::vector<std::pair<BYTE, WORD>> foamLayout = {{D3DDECLUSAGE_POSITION, 0},
                                                           {D3DDECLUSAGE_NORMAL, 12},
                                                           {D3DDECLUSAGE_TEXCOORD, 24},
                                                           {D3DDECLUSAGE_TEXCOORD, 32}};
    const Case cases[] = {
        {"WATERFALL.XML",
         {"BumpSpeed", "FresnelPower", "FresnelBias", "FresnelScale", "RefractShift", "RefractFade",
          "RefractDepthColor.r", "RefractDepthColor.g", "RefractDepthColor.b"},
         {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_NORMAL, 12}, {D3DDECLUSAGE_TEXCOORD, 24}}},
        {"WATERFALLFOAM.XML", {"FoamSpeed"}, foamLayout},
        {"WATERFALLFOAM2.XML", {"FoamSpeed"}, foamLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CompileShipped(c.file);
        Technique& technique = m_effect.GetTechnique(0);
        IDirect3DVertexDeclaration9* declaration = technique.GetPass(0).GetVertexShaders().at(0).declaration.Get();
        D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
        UINT count = MAXD3DDECLLENGTH + 1;
        ASSERT_EQ(declaration->GetDeclaration(elements, &count), D3D_OK);
        std::vector<std::pair<BYTE, WORD>> layout;
        for (UINT i = 0; i < count && elements[i].Stream == 0; ++i)
            layout.emplace_back(elements[i].Usage, elements[i].Offset);
        EXPECT_EQ(layout, c.layout);

        TuningControl tuning;
        technique.RegisterTechniqueTuningParams(tuning, "Waterfall.");
        for (const std::string& name : c.tuned)
            EXPECT_TRUE(tuning.Exists("Waterfall." + name)) << name;
    }
}
