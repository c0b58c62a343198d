// Scene materials from pack records: the record's values, the map kinds a pack may carry, address modes,
// further maps of a kind, textures shared through the scene's cache, where images come from, names that
// are paths, and the mix mode of the user data.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Effects/EffectManager.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/PackImages.h"
#include "Scene/Pack/PackMaterials.h"
#include "Scene/Pack/Scene.pb.h"
#include "Support/EffectStorage.h"
#include "Support/ImageFiles.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"

namespace {

using TestSupport::LogWatch;

// Sets all four channels of a pack color, so each test states a color in one line.
void SetColor(ScenePack::Color* color, float r, float g, float b, float a)
{
    color->set_r(r);
    color->set_g(g);
    color->set_b(b);
    color->set_a(a);
}

// Copies the bytes into a string, the form that pack image data and storage files take in these
// tests.
std::string Text(const TestSupport::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Counts non-overlapping matches, because each search resumes after the previous match. For
// example, "abab" in "ababab" counts once. It is used to check that each log line appears exactly
// once.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(PackMaterials, ARecordKeepsItsValuesAndWhichOptionalFieldsItHas)
{
    ScenePack::Material record;
    record.set_name("Bark");
    SetColor(record.mutable_diffuse(), 0.1f, 0.2f, 0.3f, 0.4f);
    SetColor(record.mutable_ambient(), 1, 1, 1, 1);
    SetColor(record.mutable_specular(), 0.5f, 0.5f, 0.5f, 1);
    SetColor(record.mutable_emissive(), 0, 0, 0, 0);
    record.set_power(8);
    ScenePack::TextureMap* map = record.add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(1);
    map->add_texture("bark.dds");

    // With only the plain fields set, the optional ones stay unset. Each map keeps its type name
    // and its image list in record order.
    const MaterialRecord bare = ToMaterialRecord(record);
    EXPECT_EQ(bare.name, "Bark");
    EXPECT_EQ(bare.diffuse.b, 0.3f);
    EXPECT_EQ(bare.specular.r, 0.5f);
    EXPECT_EQ(bare.power, 8.0f);
    EXPECT_FALSE(bare.twoSided.has_value());
    EXPECT_FALSE(bare.alphaRef.has_value());
    EXPECT_FALSE(bare.metadata.has_value());
    ASSERT_EQ(bare.textureMaps.size(), 1u);
    EXPECT_EQ(bare.textureMaps[0].first, "Diffuse");
    EXPECT_EQ(bare.textureMaps[0].second.images, std::vector<std::string>{"bark.dds"});

    // Setting twoSided to false still makes it present: the record tells an explicit false apart
    // from an absent field.
    record.set_twosided(false);
    record.set_alpharef(40);
    record.set_metadata(R"({"diffuseMixMode":"ADD"})");
    const MaterialRecord full = ToMaterialRecord(record);
    EXPECT_EQ(full.twoSided, false);
    EXPECT_EQ(full.alphaRef, 40);
    EXPECT_EQ(full.metadata, R"({"diffuseMixMode":"ADD"})");
}

// Materials built into a scene over a recording device, with the pack's images held here and a storage in
// memory searched before the program's resources.
class PackMaterialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recording device is installed before the scene, which is built over it.
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->AddStorage(&storage, true);
        scene = std::make_unique<Scene>(device);
    }
    void TearDown() override
    {
        // Materials are dropped before the scene. The scene, effect manager and storage all go
        // before ExpectReleased, which checks that nothing made on the device is still held.
        m_materials.clear();
        scene.reset();
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&storage);
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(device);
    }

    // A square image of that size in the pack.
    void AddPackImage(const std::string& name, uint32_t size)
    {
        auto image = std::make_unique<ScenePack::TextureImage>();
        image->set_name(name);
        image->set_data(Text(TestSupport::MakeBmp(size, size, 0x808080)));
        ::AddPackImage(images, *image);
        // The image record stays owned by the fixture after it is handed to the pack's image map,
        // so it lasts as long as the test's materials.
        m_packImages.push_back(std::move(image));
    }
    // A square image of that size in the storage.
    void AddStoredImage(const std::string& name, uint32_t size)
    {
        // Storage files are keyed by exact name. The image size lets later checks tell a stored
        // image from a pack image.
        storage.files[name] = Text(TestSupport::MakeBmp(size, size, 0x808080));
    }

    static ScenePack::TextureMap* AddMap(ScenePack::Material& record, const std::string& type,
                                         const std::vector<std::string>& textures,
                                         std::optional<int32_t> addressModes = std::nullopt)
    {
        ScenePack::TextureMap* map = record.add_texturemap();
        map->set_typename_(type);
        for (const std::string& texture : textures)
            map->add_texture(texture);
        // The address-mode field is set only when a value is given, so nullopt leaves it absent
        // from the record.
        if (addressModes)
            map->set_addressmodes(*addressModes);
        return map;
    }
    static ScenePack::Material Record(const std::string& name)
    {
        ScenePack::Material record;
        record.set_name(name);
        return record;
    }

    Material* Build(const ScenePack::Material& record)
    {
        // Every built material is kept until TearDown, so returned pointers stay valid for the
        // whole test.
        m_materials.emplace_back(CreatePackMaterial(record, images, *scene));
        return m_materials.back().get();
    }

    // Reads the width of the top level, which is how tests tell a 4-pixel pack image from an
    // 8-pixel stored one.
    static UINT Width(IDirect3DTexture9* texture)
    {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        return desc.Width;
    }

    Platform::CRecordingDevice* device = nullptr;
    TestSupport::EffectStorage storage;
    std::unique_ptr<Scene> scene;
    PackImageMap images;

private:
    std::vector<std::unique_ptr<ScenePack::TextureImage>> m_packImages;
    std::vector<std::unique_ptr<Material>> m_materials;
};

TEST_F(PackMaterialTest, MapKindsAPackCannotCarryAreLoggedOnceEachAndSkipped)
{
    AddPackImage("d.bmp", 4);
    ScenePack::Material record = Record("Rock");
    SetColor(record.mutable_diffuse(), 0.25f, 0.5f, 0.75f, 1);
    SetColor(record.mutable_emissive(), 0.1f, 0, 0, 0.5f);
    record.set_power(12);
    record.set_alpharef(30);
    // Five maps share one image. Only "Diffuse" is a known kind here; "diffuse" differs only in
    // case and is rejected like the other three.
    for (const char* type : {"Projection", "Diffuse", "Specular", "Glow", "diffuse"})
        AddMap(record, type, {"d.bmp"});

    LogWatch log;
    Material* material = Build(record);
    const std::string text = log.PlainText();
    for (const char* type : {"Projection", "Specular", "Glow", "diffuse"})
        EXPECT_EQ(Occurrences(text, std::string("ERROR: material Rock, unknown map id ") + type + "\n"), 1u) << text;
    // Each unknown kind gets exactly one error line and there are four in all, so nothing is
    // logged twice.
    EXPECT_EQ(Occurrences(text, "unknown map id"), 4u) << text;
    // Of all kMapIdCount slots only the diffuse one is in use, and the skipped Projection and
    // Specular maps hold no textures.
    for (int slot = 0; slot < kMapIdCount; ++slot)
        EXPECT_EQ(material->IsMapUsed(slot), slot == kMapDiffuse) << slot;
    EXPECT_EQ(material->GetProjectionMap()->GetTextureCount(), 0u);
    EXPECT_EQ(material->GetSpecularMap()->GetTextureCount(), 0u);

    EXPECT_EQ(material->GetName(), "Rock");
    EXPECT_EQ(material->GetD3DMaterial().Diffuse.b, 0.75f);
    EXPECT_EQ(material->GetD3DMaterial().Emissive.a, 0.5f);
    EXPECT_EQ(material->GetD3DMaterial().Power, 12.0f);
    EXPECT_EQ(material->GetAlphaRef(), 30);
    EXPECT_FALSE(material->IsTwoSided());
    // Without user data the material keeps the basic effect pattern.
    EXPECT_EQ(material->GetEffectPart().GetEffectPattern(), "Basic.*");
}

TEST_F(PackMaterialTest, AddressModesComeFromTheirTwoBitFields)
{
    AddPackImage("d.bmp", 4);
    struct Case {
        std::optional<int32_t> bits;
        DWORD u;
        DWORD v;
    };
    // Taken together, the cases fit U in bits 2–3 and V in bits 4–5, with 0 wrap, 1 mirror, 2
    // clamp and 3 border; bits 0–1 play no part. For 0x1C, binary 011100, U is 3 (border) and V is
    // 1 (mirror). For 40, binary 101000, both are 2 (clamp).
    const Case cases[] = {
        {std::nullopt, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {2, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {40, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
        {0x14, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR},
        {0x1C, D3DTADDRESS_BORDER, D3DTADDRESS_MIRROR},
    };
    for (const Case& test : cases) {
        ScenePack::Material record = Record("Tile");
        AddMap(record, "Diffuse", {"d.bmp"}, test.bits);
        Material* material = Build(record);
        // An absent field shows as -1 in failure messages.
        const int bits = test.bits.value_or(-1);
        EXPECT_EQ(material->GetDiffuseMap()->GetAddressU(), test.u) << bits;
        EXPECT_EQ(material->GetDiffuseMap()->GetAddressV(), test.v) << bits;
    }
}

TEST_F(PackMaterialTest, ASecondMapOfAKindRenamesItsSlotAndAddsItsImagesAsFrames)
{
    AddPackImage("a.bmp", 4);
    AddPackImage("b.bmp", 4);
    ScenePack::Material record = Record("Water");
    AddMap(record, "Diffuse", {"a.bmp"}, 0);
    AddMap(record, "Diffuse", {"b.bmp"}, 40)->set_texcoordchannel(1);
    Material* material = Build(record);
    DiffuseMap* map = material->GetDiffuseMap();
    // The second Diffuse record renames the slot after its image, b.bmp, and appends that image as
    // a second frame. Its address modes (40, clamp) and channel 1 replace those of the first
    // record.
    EXPECT_EQ(map->GetName(), "b.bmp");
    EXPECT_EQ(map->GetTextureCount(), 2u);
    EXPECT_EQ(map->GetAddressU(), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(map->GetTexCoordIndex(), 1u);
    EXPECT_TRUE(material->IsMapUsed(kMapDiffuse));

    // A record without images names the slot "Unloaded" and leaves the frames it has.
    ScenePack::Material emptied = Record("Emptied");
    AddMap(emptied, "Light", {"a.bmp"});
    AddMap(emptied, "Light", {});
    EXPECT_EQ(Build(emptied)->GetLightMap()->GetName(), "Unloaded");
}

TEST_F(PackMaterialTest, MaterialsShareATextureOfTheSameNameAndMapKindOnly)
{
    AddPackImage("bark.bmp", 4);
    ScenePack::Material first = Record("Trunk");
    AddMap(first, "Diffuse", {"bark.bmp"});
    ScenePack::Material second = Record("Branch");
    AddMap(second, "Diffuse", {"bark.bmp"});
    AddMap(second, "Light", {"bark.bmp"});

    // The cache key is the image name with the map type. Trunk and Branch share one diffuse
    // texture, while Branch's light map of the same image gets its own, so only two textures are
    // created and cached.
    Material* trunk = Build(first);
    Material* branch = Build(second);
    ASSERT_EQ(trunk->GetDiffuseMap()->GetTextureCount(), 1u);
    ASSERT_EQ(branch->GetDiffuseMap()->GetTextureCount(), 1u);
    ASSERT_EQ(branch->GetLightMap()->GetTextureCount(), 1u);
    EXPECT_EQ(branch->GetDiffuseMap()->GetTextures()[0], trunk->GetDiffuseMap()->GetTextures()[0]);
    EXPECT_NE(branch->GetLightMap()->GetTextures()[0], trunk->GetDiffuseMap()->GetTextures()[0]);
    EXPECT_EQ(device->CountCalls("CreateTexture"), 2u);
    EXPECT_EQ(scene->GetTextureCache().size(), 2u);
    EXPECT_EQ(scene->GetTextureCache().count({"bark.bmp", trunk->GetDiffuseMap()->GetMapType()}), 1u);
    EXPECT_EQ(scene->GetTextureCache().count({"bark.bmp", branch->GetLightMap()->GetMapType()}), 1u);
}

TEST_F(PackMaterialTest, AnImageComesFromThePackByItsExactNameElseFromTheStorage)
{
    // Bark.bmp is only in the pack (4 wide) and bark.bmp only in storage (8 wide), so each map's
    // texture width shows its source.
    AddPackImage("Bark.bmp", 4);
    AddStoredImage("bark.bmp", 8);
    ScenePack::Material record = Record("Trunk");
    AddMap(record, "Diffuse", {"Bark.bmp"});
    AddMap(record, "Light", {"bark.bmp"});
    // BARK.bmp matches neither name exactly, so the map gets no texture, its slot stays unused and
    // one failure is logged.
    AddMap(record, "Diffuse2", {"BARK.bmp"});

    LogWatch log;
    Material* material = Build(record);
    ASSERT_EQ(material->GetDiffuseMap()->GetTextureCount(), 1u);
    EXPECT_EQ(Width(material->GetDiffuseMap()->GetTextures()[0]), 4u) << "the pack's image";
    ASSERT_EQ(material->GetLightMap()->GetTextureCount(), 1u);
    EXPECT_EQ(Width(material->GetLightMap()->GetTextures()[0]), 8u) << "the stored image";
    EXPECT_EQ(material->GetDiffuse2Map()->GetTextureCount(), 0u);
    EXPECT_FALSE(material->IsMapUsed(kMapDiffuse2));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"FAILED to find and load texture: BARK.bmp"});
}

TEST_F(PackMaterialTest, TextureNamesThatArePathsNeverReachTheStorage)
{
    // Each name is stored under that exact string, so a missing texture shows the name was refused
    // rather than not found. The cases cover parent steps, both separators, a root, a drive prefix
    // and ".." alone.
    const std::vector<std::string> names = {"../bark.bmp", "sub/bark.bmp", "sub\\bark.bmp",       "/bark.bmp",
                                            "C:bark.bmp",  "..",           "textures/../bark.bmp"};
    for (const std::string& name : names) {
        AddStoredImage(name, 4);
        ScenePack::Material record = Record("Trunk");
        AddMap(record, "Diffuse", {name});
        LogWatch log;
        Material* material = Build(record);
        EXPECT_EQ(material->GetDiffuseMap()->GetTextureCount(), 0u) << name;
        // A refused name logs the refusal first and then the usual load failure.
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Texture name is not a plain file name: " + name,
                                                            "FAILED to find and load texture: " + name}));
    }

    // The pack's own image is found by its name, which is no path into any folder.
    AddPackImage("sub/bark.bmp", 4);
    // The pack lookup uses the name only as a key, so a slash in it is no obstacle there.
    ScenePack::Material record = Record("Packed");
    AddMap(record, "Diffuse", {"sub/bark.bmp"});
    EXPECT_EQ(Build(record)->GetDiffuseMap()->GetTextureCount(), 1u);
}

TEST_F(PackMaterialTest, TheMixModeOfTheUserDataChoosesTheMixEffectsAndTheirNumber)
{
    struct Case {
        std::optional<std::string> metadata;
        const char* pattern;
        std::optional<int32_t> mixType;
    };
    // The mode is read from the diffuseMixMode key. OVERLAY gives mix type 2 and COLOR gives 4,
    // while lowercase overlay still picks the mix effects but with type 0. Another key, or no user
    // data, keeps the basic pattern and adds no MatDiffMixType value.
    const Case cases[] = {
        {R"({"diffuseMixMode":"OVERLAY"})", "MatDiffMix.*", 2},
        {R"({"diffuseMixMode":"COLOR"})", "MatDiffMix.*", 4},
        {R"({"diffuseMixMode":"overlay"})", "MatDiffMix.*", 0},
        {R"({"mode":"OVERLAY"})", "Basic.*", std::nullopt},
        {std::nullopt, "Basic.*", std::nullopt},
    };
    for (const Case& test : cases) {
        ScenePack::Material record = Record("Mixed");
        if (test.metadata)
            record.set_metadata(*test.metadata);
        Material* material = Build(record);
        const std::string label = test.metadata.value_or("(none)");
        EXPECT_EQ(material->GetEffectPart().GetEffectPattern(), test.pattern) << label;
        const auto value = material->GetValues().find("MatDiffMixType");
        // This is asserted before the dereference below, so a missing value never reaches
        // value->second.
        ASSERT_EQ(value != material->GetValues().end(), test.mixType.has_value()) << label;
        if (test.mixType) {
            EXPECT_EQ(value->second.value, *test.mixType) << label;
        }
    }
}

}  // namespace
