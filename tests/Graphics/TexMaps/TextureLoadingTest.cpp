// Filling texture maps from scene-pack records: names and address modes, the scene's texture cache, pack
// images and the storage, shrunk textures and their DDS levels, the half-size retry, formats by display
// depth and extension, alpha from brightness, the diffuse-alpha merge and shared environment cubes.
#include <gtest/gtest.h>

#include <string>

#include "Graphics/TextureLoading.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/PackImages.h"
#include "TexMapFixture.h"

namespace {

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

ScenePack::TextureMap Record(std::initializer_list<const char*> names, int32_t width = 4, int32_t height = 4,
                             int32_t addressModes = 0)
{
    ScenePack::TextureMap record;
    for (const char* name : names)
        record.add_texture(name);
    record.set_width(width);
    record.set_height(height);
    record.set_addressmodes(addressModes);
    return record;
}

// The pack's images, each owned here.
class PackImages {
public:
    void Add(const std::string& name, const Bytes& data)
    {
        auto image = std::make_unique<ScenePack::TextureImage>();
        image->set_name(name);
        image->set_data(Text(data));
        AddPackImage(m_map, *image);
        m_images.push_back(std::move(image));
    }
    const PackImageMap& Map() const { return m_map; }

private:
    std::vector<std::unique_ptr<ScenePack::TextureImage>> m_images;
    PackImageMap m_map;
};

class Halving : public Map::CTextureSizeModifier {
public:
    void ModifyTextureSize(const std::string& name, UINT& width, UINT& height) override
    {
        names.push_back(name);
        width >>= 1;
        height >>= 1;
    }
    std::vector<std::string> names;
};

class TextureLoadingTest : public TexMapTest {
protected:
    void TearDown() override
    {
        Map::SetTextureSizeModifier(nullptr);
        Map::SetTextureLoadFilter(D3DX_FILTER_TRIANGLE);
        DiffuseMap::SetMipLevels(1);
        TexMapTest::TearDown();
        if (m_sixteenBit) {
            EXPECT_EQ(m_sixteenBit->LiveObjectCount(), 0u);
            m_sixteenBit->Release();
        }
    }

    // A device on a display of 16 bits per pixel, which also creates the textures from now on.
    Platform::CRecordingDevice* UseSixteenBitDisplay(std::initializer_list<D3DFORMAT> unsupported = {})
    {
        auto* direct3D = new Platform::CRecordingDirect3D();
        direct3D->Adapters()[0].desktopMode.Format = D3DFMT_R5G6B5;
        for (D3DFORMAT format : unsupported)
            direct3D->SetFormatUnsupported(format);
        D3DPRESENT_PARAMETERS pp = Platform::CRecordingDevice::DefaultPresentParameters();
        IDirect3DDevice9* created = nullptr;
        EXPECT_EQ(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &created),
                  D3D_OK);
        direct3D->Release();
        m_sixteenBit = static_cast<Platform::CRecordingDevice*>(created);
        CDeviceStateManager::GetInstance()->SetDevice(m_sixteenBit);
        return m_sixteenBit;
    }

    static D3DSURFACE_DESC TopLevel(IDirect3DBaseTexture9* texture)
    {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc), D3D_OK);
        return desc;
    }
    // Pixel (0, 0) of level 0 as a 32- or 16-bit value.
    static uint32_t FirstPixel(IDirect3DTexture9* texture)
    {
        const D3DSURFACE_DESC desc = TopLevel(texture);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* bits = static_cast<const uint8_t*>(locked.pBits);
        const uint32_t value = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8
                                   ? Get32(bits)
                                   : uint32_t(bits[0]) | uint32_t(bits[1]) << 8;
        texture->UnlockRect(0);
        return value;
    }

    PackImages images;

private:
    Platform::CRecordingDevice* m_sixteenBit = nullptr;
};

// --- Names, address modes and the cache ---

TEST_F(TextureLoadingTest, RecordWithoutImagesIsUnloaded)
{
    Scene scene(device);
    DiffuseMap map;
    ScenePack::TextureMap record;
    record.set_addressmodes(0x14);
    record.set_texcoordchannel(0x10002);
    map.Init(ToTextureMapSource(record), images.Map(), &scene, "prefix");
    EXPECT_EQ(map.GetName(), "Unloaded");
    EXPECT_EQ(map.GetTextureCount(), 0u);
    EXPECT_EQ(map.GetTexture(), nullptr);
    EXPECT_EQ(map.GetAddressU(), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(map.GetAddressV(), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(map.GetTexCoordIndex(), 2u);
    EXPECT_TRUE(map.IsChanged());
}

TEST_F(TextureLoadingTest, AddressModeBits)
{
    struct SCase {
        int32_t bits;
        DWORD u;
        DWORD v;
    };
    for (const SCase& c :
         {SCase{0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}, SCase{2, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
          SCase{40, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP}, SCase{0x0C, D3DTADDRESS_BORDER, D3DTADDRESS_WRAP},
          SCase{0x10010, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR}}) {
        Scene scene(device);
        DiffuseMap map;
        ScenePack::TextureMap record;
        record.set_addressmodes(c.bits);
        map.Init(ToTextureMapSource(record), images.Map(), &scene, "");
        EXPECT_EQ(map.GetAddressU(), c.u) << c.bits;
        EXPECT_EQ(map.GetAddressV(), c.v) << c.bits;
        EXPECT_EQ(map.GetAddressModeFlags(), static_cast<uint16_t>(c.bits)) << c.bits;
    }
}

TEST_F(TextureLoadingTest, MissingImageIsLoggedAndLeftOut)
{
    TempStorage storage;
    Scene scene(device);
    images.Add("present.bmp", MakeBmp(4, 4, 0x112233));
    DiffuseMap map;
    map.Init(ToTextureMapSource(Record({"missing.dds", "present.bmp"})), images.Map(), &scene, "");
    EXPECT_EQ(map.GetName(), "missing.dds");
    EXPECT_NE(NewLog().find("FAILED to find and load texture: missing.dds\n"), std::string::npos);
    ASSERT_EQ(map.GetTextureCount(), 1u);
    EXPECT_EQ(scene.GetTextureCache().size(), 1u);
}

TEST_F(TextureLoadingTest, OneImageLoadsOncePerMapType)
{
    Scene scene(device);
    images.Add("rock.dds", MakeDxt1Dds(8, 1));
    const ScenePack::TextureMap record = Record({"rock.dds"}, 8, 8);
    DiffuseMap first;
    DiffuseMap second;
    LightMap light;
    first.Init(ToTextureMapSource(record), images.Map(), &scene, "");
    EXPECT_TRUE(first.IsFreshlyLoaded());
    second.Init(ToTextureMapSource(record), images.Map(), &scene, "");
    EXPECT_FALSE(second.IsFreshlyLoaded());
    EXPECT_EQ(device->CountCalls("CreateTexture"), 1u);
    ASSERT_EQ(second.GetTextureCount(), 1u);
    EXPECT_EQ(second.GetTexture(), first.GetTexture());
    EXPECT_EQ(TopLevel(first.GetTexture()).Format, D3DFMT_DXT1) << "a DDS keeps its own format";

    light.Init(ToTextureMapSource(record), images.Map(), &scene, "");
    EXPECT_EQ(device->CountCalls("CreateTexture"), 2u);
    EXPECT_NE(light.GetTexture(), first.GetTexture());
    EXPECT_EQ(scene.GetTextureCache().size(), 2u);
    EXPECT_EQ(RefCount(first.GetTextures()[0]), 1u) << "the cache holds the one reference";
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetLoadedTextureMemory(), 2u * 32u);
}

TEST_F(TextureLoadingTest, ImagesComeFromThePackBeforeTheStorage)
{
    TempStorage storage;
    storage.Write("grass.bmp", MakeBmp(4, 4, 0x00FF00));
    storage.Write("sand.bmp", MakeBmp(4, 4, 0xFFFF00));
    images.Add("grass.bmp", MakeBmp(4, 4, 0x0000FF));
    Scene scene(device);
    DiffuseMap map;
    map.Init(ToTextureMapSource(Record({"grass.bmp", "sand.bmp"})), images.Map(), &scene, "");
    ASSERT_EQ(map.GetTextureCount(), 2u);
    EXPECT_EQ(FirstPixel(map.GetTextures()[0]) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(FirstPixel(map.GetTextures()[1]) & 0xFFFFFF, 0xFFFF00u);
}

// --- Shrunk textures and their DDS levels ---

TEST_F(TextureLoadingTest, HalvedTextureDropsOneDdsLevel)
{
    Halving halving;
    Map::SetTextureSizeModifier(&halving);
    DiffuseMap::SetMipLevels(0);
    images.Add("bark.dds", MakeDxt1Dds(1024, 11));
    Scene scene(device);
    DiffuseMap map;
    map.Init(ToTextureMapSource(Record({"bark.dds"}, 1024, 1024)), images.Map(), &scene, "trunk");
    EXPECT_EQ(halving.names, std::vector<std::string>{"bark.dds"}) << "the modifier sees the name without prefix";
    ASSERT_EQ(map.GetTextureCount(), 1u);
    const D3DSURFACE_DESC desc = TopLevel(map.GetTexture());
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 512u);
    EXPECT_EQ(map.GetTextures()[0]->GetLevelCount(), 10u);
    EXPECT_EQ(scene.GetTextureCache().count({"trunkbark.dds", 0}), 1u);
}

TEST_F(TextureLoadingTest, SkipDdsLevelsRewritesTheHeaderAndDropsTheTopLevels)
{
    const Bytes file = MakeDxt1Dds(1024, 11);
    std::vector<uint8_t> buffer;
    const Map::TextureData result = SkipDdsLevels({file.data(), static_cast<UINT>(file.size())}, 1, buffer);
    ASSERT_EQ(result.length, file.size() - 524288u);
    const auto* bytes = static_cast<const uint8_t*>(result.data);
    EXPECT_EQ(Get32(bytes + 12), 512u);
    EXPECT_EQ(Get32(bytes + 16), 512u);
    EXPECT_EQ(Get32(bytes + 28), 10u);
    EXPECT_EQ(Get32(bytes + 84), Get32(file.data() + 84));
    EXPECT_TRUE(std::equal(bytes + 128, bytes + result.length, file.begin() + 128 + 524288));
}

TEST_F(TextureLoadingTest, SkipDdsLevelsKeepsOneLevel)
{
    const Bytes file = MakeDxt1Dds(8, 4);  // 32 + 8 + 8 + 8 bytes of levels
    std::vector<uint8_t> buffer;
    const Map::TextureData result = SkipDdsLevels({file.data(), static_cast<UINT>(file.size())}, 10, buffer);
    ASSERT_EQ(result.length, 128u + 8u);
    EXPECT_EQ(Get32(static_cast<const uint8_t*>(result.data) + 16), 1u);
    EXPECT_EQ(Get32(static_cast<const uint8_t*>(result.data) + 28), 1u);
}

TEST_F(TextureLoadingTest, SkipDdsLevelsLeavesOtherAndDamagedDataAlone)
{
    Bytes notDxt = MakeDxt1Dds(64, 7);
    notDxt[84] = 'A';
    Bytes headerOnly = MakeDxt1Dds(64, 7);
    headerOnly.resize(100);
    Bytes shorterThanLevels = MakeDxt1Dds(1024, 11);
    shorterThanLevels.resize(1000);
    Bytes justTheDroppedLevel = MakeDxt1Dds(8, 2);
    justTheDroppedLevel.resize(128 + 32);
    const Bytes bitmap = MakeBmp(4, 4, 0);
    for (const Bytes* data :
         std::initializer_list<const Bytes*>{&notDxt, &headerOnly, &shorterThanLevels, &justTheDroppedLevel, &bitmap}) {
        std::vector<uint8_t> buffer;
        const Map::TextureData in{data->data(), static_cast<UINT>(data->size())};
        const Map::TextureData out = SkipDdsLevels(in, 1, buffer);
        EXPECT_EQ(out.data, in.data);
        EXPECT_EQ(out.length, in.length);
    }
}

TEST(SkippedLevels, CountTheHalvingsExactly)
{
    struct SCase {
        UINT authored;
        UINT width;
        int32_t levels;
    };
    for (const SCase& c : {SCase{1024, 512, 1}, SCase{1024, 1024, 0}, SCase{1024, 256, 2}, SCase{2048, 1, 11},
                           SCase{1024, 300, 1}, SCase{100, 200, 0}, SCase{1024, 0, 0}, SCase{0, 0, 0}, SCase{1, 0, 0}})
        EXPECT_EQ(CountSkippedLevels(c.authored, c.width), c.levels) << c.authored << " -> " << c.width;
}

// --- The half-size retry ---

TEST_F(TextureLoadingTest, LargeTextureThatFailsIsTriedAtHalfSize)
{
    Map::SetTextureLoadFilter(D3DX_FILTER_POINT);
    const Bytes file = MakeBmp(4, 4, 0x808080);
    Map::TextureInfo info;
    info.name = "cliff.bmp";
    info.width = info.height = 4096;
    device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    auto texture = TComRef<IDirect3DTexture9>::Adopt(
        LoadTextureFromMemory({file.data(), static_cast<UINT>(file.size())}, info, 1, D3DFMT_X8R8G8B8));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(TopLevel(texture.Get()).Width, 2048u);
    EXPECT_NE(NewLog().find("Error loading texture cliff.bmp: D3DERR_OUTOFVIDEOMEMORY\n"), std::string::npos);
    EXPECT_NE(NewLog().find("Trying to load half sized texture: SUCCEEDED\n"), std::string::npos);
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetLoadedTextureMemory(), 2048u * 2048u * 4u);
}

TEST_F(TextureLoadingTest, SmallOrFileSizedTexturesAreNotRetried)
{
    const Bytes file = MakeBmp(4, 4, 0x808080);
    for (UINT size : {1024u, 0u}) {
        Map::TextureInfo info;
        info.name = "pebble.bmp";
        info.width = info.height = size;
        device->ClearCalls();
        device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(LoadTextureFromMemory({file.data(), static_cast<UINT>(file.size())}, info, 1, D3DFMT_UNKNOWN),
                  nullptr);
        EXPECT_EQ(device->CountCalls("CreateTexture"), 1u) << size;
    }
    EXPECT_EQ(NewLog().find("Trying to load half sized texture"), std::string::npos);
}

TEST_F(TextureLoadingTest, DamagedLargeTextureFailsTwice)
{
    const Bytes file = {'B', 'M', 0, 0};
    Map::TextureInfo info;
    info.name = "broken.bmp";
    info.width = 512;
    info.height = 2048;
    EXPECT_EQ(LoadTextureFromMemory({file.data(), static_cast<UINT>(file.size())}, info, 1, D3DFMT_UNKNOWN), nullptr);
    EXPECT_NE(NewLog().find("Error loading texture broken.bmp: D3DXERR_INVALIDDATA\n"), std::string::npos);
    EXPECT_NE(NewLog().find("Trying to load half sized texture: FAILED\n"), std::string::npos);
    EXPECT_NE(NewLog().find("Error: D3DXERR_INVALIDDATA\n"), std::string::npos);
}

// --- Formats ---

struct SChooserCase {
    const char* label;
    D3DFORMAT (*choose)(IDirect3DDevice9*);
    bool sixteenBit;
    std::vector<D3DFORMAT> unsupported;
    D3DFORMAT expected;
};

class ChooserTest : public TextureLoadingTest, public ::testing::WithParamInterface<SChooserCase> {};

TEST_P(ChooserTest, FirstSupportedFormatOfTheDisplaysList)
{
    const SChooserCase& c = GetParam();
    IDirect3DDevice9* target = device;
    if (c.sixteenBit) {
        target = UseSixteenBitDisplay();
    }
    auto* direct3D = c.sixteenBit ? static_cast<Platform::CRecordingDevice*>(target)->Direct3D() : device->Direct3D();
    for (D3DFORMAT format : c.unsupported)
        direct3D->SetFormatUnsupported(format);
    EXPECT_EQ(c.choose(target), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ChooserTest,
    ::testing::Values(
        SChooserCase{"Alpha16", ChooseAlphaTextureFormat, true, {}, D3DFMT_A4R4G4B4},
        SChooserCase{"Alpha16NoA4R4G4B4", ChooseAlphaTextureFormat, true, {D3DFMT_A4R4G4B4}, D3DFMT_A8R3G3B2},
        SChooserCase{"Alpha32", ChooseAlphaTextureFormat, false, {}, D3DFMT_A8R8G8B8},
        SChooserCase{"DiffuseAlpha16", ChooseDiffuseAlphaTextureFormat, true, {}, D3DFMT_A4R4G4B4},
        SChooserCase{"DiffuseAlpha16None",
                     ChooseDiffuseAlphaTextureFormat,
                     true,
                     {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2},
                     D3DFMT_UNKNOWN},
        SChooserCase{"DiffuseAlpha32", ChooseDiffuseAlphaTextureFormat, false, {D3DFMT_A8R8G8B8}, D3DFMT_A4R4G4B4},
        SChooserCase{"Opaque16", ChooseOpaqueTextureFormat, true, {}, D3DFMT_X8R8G8B8},
        SChooserCase{"Opaque16NoX8", ChooseOpaqueTextureFormat, true, {D3DFMT_X8R8G8B8}, D3DFMT_R5G6B5},
        SChooserCase{"Opaque32", ChooseOpaqueTextureFormat, false, {}, D3DFMT_X8R8G8B8},
        SChooserCase{"LightMap16", ChooseLightMapTextureFormat, true, {D3DFMT_A8R8G8B8}, D3DFMT_A4R4G4B4},
        SChooserCase{"LightMap32", ChooseLightMapTextureFormat, false, {D3DFMT_A8R8G8B8}, D3DFMT_X8R8G8B8}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TextureLoadingTest, FormatFollowsTheExtensionAndTheDisplay)
{
    images.Add("flower.tga", MakeTga(4, 4, 0x80FF0000));
    images.Add("flower.bmp", MakeBmp(4, 4, 0xFF0000));
    images.Add("noextension", MakeBmp(4, 4, 0xFF0000));
    {
        Scene scene(device);
        DiffuseMap tga;
        DiffuseMap bmp;
        DiffuseMap bare;
        LightMap light;
        tga.Init(ToTextureMapSource(Record({"flower.tga"})), images.Map(), &scene, "");
        bmp.Init(ToTextureMapSource(Record({"flower.bmp"})), images.Map(), &scene, "");
        bare.Init(ToTextureMapSource(Record({"noextension"})), images.Map(), &scene, "");
        light.Init(ToTextureMapSource(Record({"flower.bmp"})), images.Map(), &scene, "");
        EXPECT_EQ(TopLevel(tga.GetTexture()).Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(TopLevel(bmp.GetTexture()).Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(TopLevel(bare.GetTexture()).Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(TopLevel(light.GetTexture()).Format, D3DFMT_A8R8G8B8);
    }
    Platform::CRecordingDevice* sixteen = UseSixteenBitDisplay();
    Scene scene(sixteen);
    DiffuseMap tga;
    tga.Init(ToTextureMapSource(Record({"flower.tga"})), images.Map(), &scene, "");
    EXPECT_EQ(TopLevel(tga.GetTexture()).Format, D3DFMT_A4R4G4B4);
}

// --- Alpha from brightness ---

TEST_F(TextureLoadingTest, AlphaMapTakesAlphaFromBrightness)
{
    images.Add("mask.bmp", MakeBmp(4, 4, 0x808080));
    images.Add("mask.tga", MakeTga(4, 4, 0x40FFFFFF));
    Scene scene(device);
    AlphaMap fromBitmap;
    AlphaMap fromTarga;
    fromBitmap.Init(ToTextureMapSource(Record({"mask.bmp"})), images.Map(), &scene, "");
    fromTarga.Init(ToTextureMapSource(Record({"mask.tga"})), images.Map(), &scene, "");
    EXPECT_EQ(FirstPixel(fromBitmap.GetTextures()[0]), 0x80808080u);
    EXPECT_EQ(FirstPixel(fromTarga.GetTextures()[0]), 0x40FFFFFFu) << "a TGA keeps its own alpha";
}

TEST_F(TextureLoadingTest, DiffuseAlphaThresholdMakesDarkPixelsTransparent)
{
    images.Add("dark.bmp", MakeBmp(4, 4, 0x040404));
    images.Add("light.bmp", MakeBmp(4, 4, 0x050505));
    Scene scene(device);
    DiffuseAlphaMap dark;
    DiffuseAlphaMap light;
    DiffuseAlphaMap unthresholded;
    dark.Init(ToTextureMapSource(Record({"dark.bmp"}, 4, 4, 1)), images.Map(), &scene, nullptr);
    light.Init(ToTextureMapSource(Record({"light.bmp"}, 4, 4, 1)), images.Map(), &scene, nullptr);
    EXPECT_EQ(FirstPixel(dark.GetTextures()[0]), 0x00040404u);
    EXPECT_EQ(FirstPixel(light.GetTextures()[0]), 0xFF050505u);
    Scene other(device);
    unthresholded.Init(ToTextureMapSource(Record({"light.bmp"})), images.Map(), &other, nullptr);
    EXPECT_EQ(FirstPixel(unthresholded.GetTextures()[0]), 0x05050505u);
}

TEST_F(TextureLoadingTest, BrightnessIsMeasuredInTheColourFieldsOwnUnits)
{
    images.Add("white.bmp", MakeBmp(4, 4, 0xFFFFFF));
    Platform::CRecordingDevice* sixteen = UseSixteenBitDisplay({D3DFMT_A4R4G4B4});
    Scene scene(sixteen);
    DiffuseAlphaMap map;
    map.Init(ToTextureMapSource(Record({"white.bmp"})), images.Map(), &scene, nullptr);
    ASSERT_EQ(TopLevel(map.GetTexture()).Format, D3DFMT_A8R3G3B2);
    EXPECT_EQ(FirstPixel(map.GetTextures()[0]), 0x05FFu) << "(7 + 7 + 3) / 3 = 5";
}

TEST_F(TextureLoadingTest, UpperCaseDdsGoesThroughBrightnessAndIsRefusedThere)
{
    images.Add("LEAF.DDS", MakeDxt1Dds(8, 1));
    Scene scene(device);
    AlphaMap map;
    map.Init(ToTextureMapSource(Record({"LEAF.DDS"}, 8, 8)), images.Map(), &scene, "");
    EXPECT_EQ(TopLevel(map.GetTexture()).Format, D3DFMT_DXT1);
    EXPECT_NE(NewLog().find("Error in src/Graphics/TexMap.cpp, line 482\n"), std::string::npos);
}

// --- The diffuse-alpha merge ---

TEST_F(TextureLoadingTest, DiffuseColourIsMergedIntoTheAlphaTexture)
{
    images.Add("leaf.bmp", MakeBmp(4, 4, 0xFF0000));
    images.Add("leafmask.bmp", MakeBmp(4, 4, 0x808080));
    Scene scene(device);
    DiffuseMap diffuse;
    DiffuseAlphaMap merged;
    DiffuseAlphaMap again;
    diffuse.Init(ToTextureMapSource(Record({"leaf.bmp"})), images.Map(), &scene, "");
    merged.Init(ToTextureMapSource(Record({"leafmask.bmp"})), images.Map(), &scene, &diffuse);
    EXPECT_EQ(merged.GetName(), "leaf.bmpleafmask.bmp");
    EXPECT_EQ(FirstPixel(merged.GetTextures()[0]), 0x80FF0000u);
    EXPECT_EQ(scene.GetTextureCache().count({"leaf.bmpleafmask.bmp", 7}), 1u);

    device->ClearCalls();
    again.Init(ToTextureMapSource(Record({"leafmask.bmp"})), images.Map(), &scene, &diffuse);
    EXPECT_FALSE(again.IsFreshlyLoaded());
    EXPECT_EQ(again.GetTexture(), merged.GetTexture());
    EXPECT_EQ(device->CountCalls("IDirect3DSurface9::LockRect"), 0u) << "a cached merge is not merged again";
}

TEST_F(TextureLoadingTest, MergeOfDifferentTexturesIsLoggedWithBothNames)
{
    DiffuseMap::SetMipLevels(0);
    images.Add("big.bmp", MakeBmp(8, 8, 0xFF0000));
    images.Add("mask.bmp", MakeBmp(4, 4, 0x808080));
    Scene scene(device);
    DiffuseMap diffuse;
    DiffuseAlphaMap merged;
    diffuse.Init(ToTextureMapSource(Record({"big.bmp"}, 0, 0)), images.Map(), &scene, "");
    merged.Init(ToTextureMapSource(Record({"mask.bmp"}, 0, 0)), images.Map(), &scene, &diffuse);
    EXPECT_NE(NewLog().find("Can't combine two textures: 'big.bmpmask.bmp' and 'big.bmp'. There are have different "
                            "mipmap levels: 1 and 4. There are have different sizes: (4, 4) and (8, 8).\n"),
              std::string::npos)
        << NewLog();
}

// --- Environment cubes ---

class EnvironmentLoadingTest : public TextureLoadingTest {
protected:
    void SetUp() override
    {
        TextureLoadingTest::SetUp();
        for (uint32_t face = 0; face < 6; ++face)
            images.Add("sky" + std::to_string(face) + ".bmp", MakeBmp(4, 4, 0x100000 * (face + 1)));
        images.Add("flat.bmp", MakeBmp(4, 4, 0x00FF00));
    }
    static uint32_t FacePixel(IDirect3DCubeTexture9* cube, UINT face)
    {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const uint32_t value = Get32(static_cast<const uint8_t*>(locked.pBits)) & 0xFFFFFF;
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        return value;
    }
    const ScenePack::TextureMap sixFaces =
        Record({"sky0.bmp", "sky1.bmp", "sky2.bmp", "sky3.bmp", "sky4.bmp", "sky5.bmp"});
};

TEST_F(EnvironmentLoadingTest, SixImagesMakeASharedCube)
{
    EnvironmentMap first;
    EnvironmentMap second;
    {
        Scene scene(device);
        first.Init(ToTextureMapSource(sixFaces), images.Map(), &scene, "");
        IDirect3DCubeTexture9* cube = first.GetCubeTexture();
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(first.GetTextureCount(), 1u) << "only the 2D texture is a frame";
        EXPECT_EQ(EnvironmentMap::FindSharedCube("sky0.bmp"), cube);
        D3DSURFACE_DESC desc{};
        cube->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 4u);
        for (UINT face = 0; face < 6; ++face)
            EXPECT_EQ(FacePixel(cube, face), 0x100000u * (face + 1)) << face;
        EXPECT_EQ(CDeviceStateManager::GetInstance()->GetCreatedTextureMemory(), 6u * 4u * 4u * 4u);

        device->ClearCalls();
        second.Init(ToTextureMapSource(sixFaces), images.Map(), &scene, "");
        EXPECT_EQ(second.GetCubeTexture(), cube);
        EXPECT_EQ(device->CountCalls("CreateCubeTexture"), 0u);
        EXPECT_EQ(device->CountCalls("IDirect3DCubeTexture9::GetCubeMapSurface"), 0u);
        EXPECT_EQ(second.GetTextureCount(), 1u);
        EXPECT_EQ(RefCount(cube), 3u) << "two maps and the registry";
    }
    // The registry lets go with the scene; the maps keep the cube.
    EXPECT_EQ(EnvironmentMap::FindSharedCube("sky0.bmp"), nullptr);
    EXPECT_EQ(RefCount(first.GetCubeTexture()), 2u);
}

TEST_F(EnvironmentLoadingTest, ASceneThatGoesLetsGoOfItsOwnCubesOnly)
{
    EnvironmentMap kept;
    EnvironmentMap gone;
    Scene living(device);
    kept.Init(ToTextureMapSource(sixFaces), images.Map(), &living, "main");
    {
        Scene passing(device);
        gone.Init(ToTextureMapSource(sixFaces), images.Map(), &passing, "sky");
        ASSERT_NE(EnvironmentMap::FindSharedCube("skysky0.bmp"), nullptr);
    }
    EXPECT_EQ(EnvironmentMap::FindSharedCube("skysky0.bmp"), nullptr);
    ASSERT_NE(kept.GetCubeTexture(), nullptr);
    EXPECT_EQ(EnvironmentMap::FindSharedCube("mainsky0.bmp"), kept.GetCubeTexture());
}

TEST_F(EnvironmentLoadingTest, SevenImagesAreAFlatTextureAndSixFaces)
{
    Scene scene(device);
    EnvironmentMap map;
    map.Init(ToTextureMapSource(
                 Record({"flat.bmp", "sky0.bmp", "sky1.bmp", "sky2.bmp", "sky3.bmp", "sky4.bmp", "sky5.bmp"})),
             images.Map(), &scene, "env");
    ASSERT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_EQ(FacePixel(map.GetCubeTexture(), 0), 0x100000u);
    EXPECT_EQ(FacePixel(map.GetCubeTexture(), 5), 0x600000u);
    ASSERT_EQ(map.GetTextureCount(), 1u);
    EXPECT_EQ(FirstPixel(map.GetTextures()[0]) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(EnvironmentMap::FindSharedCube("envflat.bmp"), map.GetCubeTexture());
}

TEST_F(EnvironmentLoadingTest, FailedCubeLeavesASphereMap)
{
    Scene scene(device);
    EnvironmentMap map;
    device->FailOnce("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY);
    map.Init(ToTextureMapSource(sixFaces), images.Map(), &scene, "");
    EXPECT_NE(NewLog().find("Warning: Can't create cube environment map!\n"), std::string::npos);
    EXPECT_EQ(map.GetCubeTexture(), nullptr);
    ASSERT_EQ(map.GetTextureCount(), 1u) << "the flat texture is kept";
    EXPECT_EQ(map.GetTexture(), map.GetTextures()[0]);
    EXPECT_EQ(device->CountCalls("CreateCubeTexture"), 1u) << "no further attempt";
    EXPECT_EQ(EnvironmentMap::FindSharedCube("sky0.bmp"), nullptr);
}

TEST_F(EnvironmentLoadingTest, FailedFaceIsLogged)
{
    images.Add("sky3.bmp", {'B', 'M'});
    Scene scene(device);
    EnvironmentMap map;
    map.Init(ToTextureMapSource(sixFaces), images.Map(), &scene, "");
    EXPECT_NE(NewLog().find("Error in src/Graphics/TexMap.cpp, line 1106\n"), std::string::npos);
    EXPECT_NE(NewLog().find("Error: D3DXERR_INVALIDDATA\n"), std::string::npos);
    EXPECT_NE(EnvironmentMap::FindSharedCube("sky0.bmp"), nullptr) << "the cube completes without that face";
}

// Damaged faces of a map authored at 8192 make no cube: nothing that size is made for data that is no image.
TEST_F(EnvironmentLoadingTest, DamagedFacesOfAHugeCubeMakeNoCube)
{
    for (uint32_t face = 0; face < 6; ++face)
        images.Add("broken" + std::to_string(face) + ".tga", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0x20});
    Scene scene(device);
    EnvironmentMap map;
    map.Init(
        ToTextureMapSource(Record(
            {"broken0.tga", "broken1.tga", "broken2.tga", "broken3.tga", "broken4.tga", "broken5.tga"}, 8192, 8192)),
        images.Map(), &scene, "");
    EXPECT_EQ(device->CountCalls("CreateCubeTexture"), 0u);
    EXPECT_EQ(map.GetCubeTexture(), nullptr);
    EXPECT_EQ(map.GetTextureCount(), 0u);
    EXPECT_NE(NewLog().find("Error: D3DXERR_INVALIDDATA\n"), std::string::npos);
}

}  // namespace
