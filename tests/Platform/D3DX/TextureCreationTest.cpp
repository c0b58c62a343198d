// Creating textures: sizes, mip levels and formats fitted to the device, resizing filters, mip chains,
// the colour key, cube textures from cube DDS files and images loaded into surfaces.
#include "Platform/D3D9/D3D9Formats.h"
#include "TextureFixture.h"

namespace {

// A width x height A8R8G8B8 DDS whose pixels are given row by row.
Bytes ArgbDds(UINT width, UINT height, std::initializer_list<uint32_t> pixels)
{
    // Passes 1 as the level count, so the file holds only the top level.
    return MakeDds(width, height, 1, kDdsArgb8, ArgbBytes(pixels));
}

// Repeats one colour width x height times; 3 x 5 gives 15 pixels.
Bytes SolidDds(UINT width, UINT height, uint32_t color)
{
    Bytes data;
    for (UINT i = 0; i < width * height; ++i)
        Append(data, ArgbBytes({color}));
    return MakeDds(width, height, 1, kDdsArgb8, data);
}

using TextureCreation = TextureTest;

TEST_F(TextureCreation, FileSizesAreRoundedAsTheArgumentsAndTheDeviceDemand)
{
    const DWORD pow2 = D3DPTEXTURECAPS_POW2;
    const DWORD conditional = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    // Each case loads the same 3 x 5 file. Rounding up to powers of two gives 4 x 8; square-only
    // widens that to 8 x 8; a 6-texel limit clamps the height to 6, and 4 x 6 then has 3 levels (4
    // x 6, 2 x 3, 1 x 1). An explicit 16 x 2 with levels 0 gets 5 levels, 16 down to 1. The file's
    // own 3 x 5 with a full chain gets 3 levels (5, 2, 1). Conditional non-power-of-two support
    // covers one level only, so asking for a chain rounds to 4 x 8 with 4 levels.
    const struct {
        const char* name;
        DWORD textureCaps;  // added to the device's
        // Zero leaves the device's maximum texture size as it is.
        UINT maxSide;
        UINT width, height, levels;
        UINT expectedWidth, expectedHeight, expectedLevels;
    } cases[] = {
        {"default rounds up to powers of two", 0, 0, D3DX_DEFAULT, D3DX_DEFAULT, 1, 4, 8, 1},
        {"zero is the default", 0, 0, 0, 0, 1, 4, 8, 1},
        {"non-power-of-two default keeps the file's size", 0, 0, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 3, 5,
         1},
        {"from file keeps the file's size", 0, 0, D3DX_FROM_FILE, D3DX_FROM_FILE, 1, 3, 5, 1},
        {"a device that needs powers of two", pow2, 0, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 4, 8, 1},
        {"conditional support for one level", conditional, 0, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 3, 5, 1},
        {"conditional support, but a mip chain", conditional, 0, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 0, 4, 8,
         4},
        {"square textures only", D3DPTEXTURECAPS_SQUAREONLY, 0, D3DX_DEFAULT, D3DX_DEFAULT, 1, 8, 8, 1},
        {"the device's largest texture", 0, 6, D3DX_DEFAULT, D3DX_DEFAULT, 0, 4, 6, 3},
        {"an explicit size", 0, 0, 16, 2, 0, 16, 2, 5},
        {"full chain of the file's size", 0, 0, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT, 3, 5, 3},
    };
    Bytes pixels;
    // Fifteen pixels, one for each texel of the 3 x 5 file.
    for (int i = 0; i < 15; ++i)
        Append(pixels, ArgbBytes({0xFF102030}));
    const Bytes file = MakeDds(3, 5, 1, kDdsArgb8, pixels);
    // Kept so that each case starts from the same caps and not from the changes the previous case
    // made.
    const D3DCAPS9 original = Device()->MutableCaps();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device()->MutableCaps() = original;
        Device()->MutableCaps().TextureCaps |= c.textureCaps;
        if (c.maxSide)
            Device()->MutableCaps().MaxTextureWidth = Device()->MutableCaps().MaxTextureHeight = c.maxSide;
        // A point filter copies texels without blending, so the first texel keeps the file's exact
        // colour whatever the size.
        const auto texture = Load(file, D3DFMT_UNKNOWN, c.width, c.height, c.levels, D3DX_FILTER_POINT);
        ASSERT_TRUE(texture);
        EXPECT_EQ(LevelDesc(texture.Get()).Width, c.expectedWidth);
        EXPECT_EQ(LevelDesc(texture.Get()).Height, c.expectedHeight);
        EXPECT_EQ(texture->GetLevelCount(), c.expectedLevels);
        EXPECT_EQ(Argb(texture.Get())[0], 0xFF102030u) << "the image fills the texture";
    }
}

TEST_F(TextureCreation, FromFileSizeFailsWhenTheDeviceCannotTakeIt)
{
    // D3DX_FROM_FILE demands exactly 3 x 5. A device that needs powers of two cannot take that, so
    // the call fails with D3DERR_NOTAVAILABLE and leaves the out pointer null.
    Device()->MutableCaps().TextureCaps |= D3DPTEXTURECAPS_POW2;
    const Bytes file = SolidDds(3, 5, 0xFF000000);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), file.data(), static_cast<UINT>(file.size()), D3DX_FROM_FILE,
                                                  D3DX_FROM_FILE, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureCreation, RequirementsAreCorrectedForTheDevice)
{
    UINT width = D3DX_DEFAULT;
    UINT height = D3DX_DEFAULT;
    UINT levels = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // With defaults everywhere this device gives 256 x 256. Since 256 = 2^8, the full chain has 9
    // levels, 256 down to 1, and an unknown format becomes A8R8G8B8.
    ASSERT_EQ(D3DXCheckTextureRequirements(Device(), &width, &height, &levels, 0, &format, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 256u);
    EXPECT_EQ(levels, 9u);
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);

    width = 0;
    height = D3DX_DEFAULT;  // one default side takes the other's value
    // More levels than the size allows are cut to the chain's length; a 1 x 1 texture has exactly
    // one level.
    levels = 20;
    ASSERT_EQ(D3DXCheckTextureRequirements(Device(), &width, &height, &levels, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(levels, 1u);

    width = 6;
    height = 9;
    format = D3DFMT_DXT5;
    // DXT formats store 4 x 4 blocks, so 6 rounds up to 8 and 9 to 12. The height shows that sides
    // are rounded to whole blocks and not to powers of two.
    ASSERT_EQ(D3DXCheckTextureRequirements(Device(), &width, &height, nullptr, 0, &format, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(width, 8u) << "whole DXT blocks";
    EXPECT_EQ(height, 12u);

    // Clearing the mipmap cap limits any request to a single level. The null pointers leave width,
    // height and format out of the check.
    Device()->MutableCaps().TextureCaps &= ~static_cast<DWORD>(D3DPTEXTURECAPS_MIPMAP);
    levels = 0;
    ASSERT_EQ(D3DXCheckTextureRequirements(Device(), nullptr, nullptr, &levels, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(levels, 1u) << "no mipmaps on this device";
}

TEST_F(TextureCreation, UnsupportedFormatsAreReplacedByTheClosestSupportedOne)
{
    // Each case marks only its requested format as unsupported, so the replacement can be any
    // format the device still has.
    const struct {
        D3DFORMAT requested;
        D3DFORMAT expected;
    } cases[] = {
        {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},  // keep alpha, lose no bits
        {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8},    // no alpha is added where none was asked for
        {D3DFMT_L8, D3DFMT_X8R8G8B8},       {D3DFMT_A8L8, D3DFMT_A8R8G8B8},
        {D3DFMT_DXT1, D3DFMT_A8R8G8B8},  // DXT1 may hold transparent pixels
        {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Platform::FormatName(c.requested));
        // The format is turned back on after the check, so each case runs with only its own format
        // missing.
        Device()->Direct3D()->SetFormatUnsupported(c.requested);
        D3DFORMAT format = c.requested;
        EXPECT_EQ(D3DXCheckTextureRequirements(Device(), nullptr, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED),
                  D3D_OK);
        EXPECT_EQ(format, c.expected);
        Device()->Direct3D()->SetFormatUnsupported(c.requested, false);
    }
}

TEST_F(TextureCreation, CreateTextureFitsItsArgumentsAndPassesFailuresOn)
{
    IDirect3DTexture9* raw = nullptr;
    // A default size for a render target comes out as 256, as in the requirements test.
    ASSERT_EQ(D3DXCreateTexture(Device(), D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                D3DPOOL_DEFAULT, &raw),
              D3D_OK);
    auto texture = TComRef<IDirect3DTexture9>::Adopt(raw);
    EXPECT_EQ(LevelDesc(texture.Get()).Width, 256u);
    EXPECT_EQ(LevelDesc(texture.Get()).Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));

    // On a power-of-two device 640 rounds up to 1024 and 480 to 512.
    Device()->MutableCaps().TextureCaps |= D3DPTEXTURECAPS_POW2;
    ASSERT_EQ(D3DXCreateTexture(Device(), 640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &raw),
              D3D_OK);
    texture = TComRef<IDirect3DTexture9>::Adopt(raw);
    EXPECT_EQ(LevelDesc(texture.Get()).Width, 1024u);
    EXPECT_EQ(LevelDesc(texture.Get()).Height, 512u);
    texture.Reset();

    // The injected failure makes the next CreateTexture call return D3DERR_OUTOFVIDEOMEMORY.
    // D3DXCreateTexture hands it back unchanged and leaves raw null.
    Device()->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3DXCreateTexture(Device(), 64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(raw, nullptr);

    IDirect3DCubeTexture9* cube = nullptr;
    // An edge of 100 rounds up to 128, the next power of two.
    ASSERT_EQ(D3DXCreateCubeTexture(Device(), 100, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u) << "cube edges are powers of two as well";
    EXPECT_EQ(desc.Height, 128u);
    cube->Release();
}

TEST_F(TextureCreation, BoxFilterAveragesEachTwoByTwoSquareIntoTheNextLevel)
{
    const Bytes file = ArgbDds(2, 2, {0xFF0A1428, 0x80141E32, 0x401E283C, 0x00283247});
    // The 2 x 2 image needs no resizing, so the image filter is NONE; levels 0 asks for the full
    // chain, and the box mip filter makes the 1 x 1 level.
    const auto texture = Load(file, D3DFMT_A8R8G8B8, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DX_FILTER_NONE, D3DX_FILTER_BOX);
    // Channels round to the nearest integer: 111.75 becomes 0x70 = 112, 25 is 0x19, 35 is 0x23 and
    // 55.25 becomes 0x37 = 55.
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    // Alpha (255 + 128 + 64 + 0) / 4 = 111.75, red (10 + 20 + 30 + 40) / 4 = 25, green 35, blue
    // (40 + 50 + 60 + 71) / 4 = 55.25.
    EXPECT_EQ(Argb(texture.Get(), 1), std::vector<uint32_t>{0x70192337u});
}

TEST_F(TextureCreation, MipLevelsAreMadeLevelByLevelOrLeftAlone)
{
    Bytes pixels;
    for (int i = 0; i < 16; ++i)
        Append(pixels, ArgbBytes({i % 2 ? 0xFFFFFFFFu : 0xFF000000u}));
    const Bytes file = MakeDds(4, 4, 1, kDdsArgb8, pixels);

    // D3DX_DEFAULT levels on a 4 x 4 image makes three levels, 4, 2 and 1, each built from the
    // level above it.
    auto chain = Load(file, D3DFMT_A8R8G8B8, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FILTER_NONE);
    ASSERT_EQ(chain->GetLevelCount(), 3u);
    EXPECT_EQ(Argb(chain.Get(), 1), std::vector<uint32_t>(4, 0xFF808080u));
    EXPECT_EQ(Argb(chain.Get(), 2), std::vector<uint32_t>(1, 0xFF808080u));

    // Three levels are created, but a mip filter of NONE leaves levels 1 and 2 zero-filled.
    auto untouched = Load(file, D3DFMT_A8R8G8B8, D3DX_DEFAULT, D3DX_DEFAULT, 3, D3DX_FILTER_NONE, D3DX_FILTER_NONE);
    EXPECT_EQ(Argb(untouched.Get(), 1), std::vector<uint32_t>(4, 0u)) << "a mip filter of NONE makes no levels";
}

TEST_F(TextureCreation, SkippedDdsLevelsStartTheTextureLower)
{
    // The file holds three levels one after another: 16 pixels of 4 x 4, 4 pixels of 2 x 2 and one
    // of 1 x 1, each in its own grey.
    Bytes data;
    for (int i = 0; i < 16; ++i)
        Append(data, ArgbBytes({0xFF111111}));
    for (int i = 0; i < 4; ++i)
        Append(data, ArgbBytes({0xFF222222}));
    Append(data, ArgbBytes({0xFF333333}));
    // Skipping one DDS level drops the 4 x 4 level, so the texture is 2 x 2 with two levels
    // holding the file's second and third grey.
    const auto texture = Load(MakeDds(4, 4, 3, kDdsArgb8, data), D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT,
                              D3DX_FROM_FILE, D3DX_FILTER_NONE, D3DX_SKIP_DDS_MIP_LEVELS(1, D3DX_DEFAULT));
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    EXPECT_EQ(LevelDesc(texture.Get()).Width, 2u);
    EXPECT_EQ(Argb(texture.Get(), 0), std::vector<uint32_t>(4, 0xFF222222u));
    EXPECT_EQ(Argb(texture.Get(), 1), std::vector<uint32_t>(1, 0xFF333333u));
}

TEST_F(TextureCreation, FiltersResizeAsDocumented)
{
    const Bytes twoPixels = ArgbDds(2, 1, {0xFF000000, 0xFFFFFFFF});
    const Bytes fourPixels = ArgbDds(4, 1, {0xFF000000, 0xFF404040, 0xFF808080, 0xFFFEFEFE});
    // Each case scales one row to width pixels. The box filter averages neighbouring pairs: (0x00
    // + 0x40) / 2 = 0x20 and (0x80 + 0xFE) / 2 = 191 = 0xBF. The file members refer to the two
    // local images, which outlive the array.
    const struct {
        const char* name;
        const Bytes& file;
        UINT width;
        DWORD filter;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"none copies and leaves the rest transparent black",
         twoPixels,
         4,
         D3DX_FILTER_NONE,
         {0xFF000000, 0xFFFFFFFF, 0, 0}},
        {"point", twoPixels, 4, D3DX_FILTER_POINT, {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}},
        // Linear taps at -0.25, 0.25, 0.75, 1.25: the edges wrap around by default...
        {"linear wraps", twoPixels, 4, D3DX_FILTER_LINEAR, {0xFF404040, 0xFF404040, 0xFFBFBFBF, 0xFFBFBFBF}},
        // ...and repeat the edge pixel with the mirror flag.
        {"linear mirrors",
         twoPixels,
         4,
         D3DX_FILTER_LINEAR | D3DX_FILTER_MIRROR_U,
         {0xFF000000, 0xFF404040, 0xFFBFBFBF, 0xFFFFFFFF}},
        {"box averages pairs", fourPixels, 2, D3DX_FILTER_BOX, {0xFF202020, 0xFFBFBFBF}},
        // Triangle weights 1/8, 3/8, 3/8, 1/8 around each pair; the outer taps wrap around:
        // (254 + 3 x 0 + 3 x 64 + 128) / 8 = 71.75 and (64 + 3 x 128 + 3 x 254 + 0) / 8 = 151.25...
        {"triangle", fourPixels, 2, D3DX_FILTER_TRIANGLE, {0xFF484848, 0xFF979797}},
        // ...or mirror: (0 + 0 + 192 + 128) / 8 = 40 and (64 + 384 + 762 + 254) / 8 = 183.
        {"triangle mirrors", fourPixels, 2, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, {0xFF282828, 0xFFB7B7B7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A height of 1, a single level and A8R8G8B8 make Argb return exactly the one resized row.
        const auto texture = Load(c.file, D3DFMT_A8R8G8B8, c.width, 1, 1, c.filter);
        EXPECT_EQ(Argb(texture.Get()), c.expected);
    }
}

TEST_F(TextureCreation, InvalidFiltersAreRefused)
{
    const Bytes file = SolidDds(2, 2, 0xFF000000);
    // Each of these three values is refused with D3DERR_INVALIDCALL and leaves the out pointer
    // null.
    for (DWORD filter : {DWORD{0}, DWORD{6}, DWORD{D3DX_FILTER_BOX | 0x8000u}}) {
        SCOPED_TRACE(filter);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), file.data(), static_cast<UINT>(file.size()), 4, 4, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, filter, D3DX_DEFAULT, 0, nullptr,
                                                      nullptr, &texture),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(texture, nullptr);
    }
}

TEST_F(TextureCreation, ColourKeyBecomesTransparentBlack)
{
    // The key is opaque magenta. The matching pixel becomes 0 in every channel, not just
    // transparent, while the green pixel is kept.
    const Bytes file = ArgbDds(2, 1, {0xFFFF00FF, 0xFF00FF00});
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0xFFFF00FF, nullptr, nullptr, &raw),
              D3D_OK);
    auto texture = TComRef<IDirect3DTexture9>::Adopt(raw);
    EXPECT_EQ(Argb(texture.Get()), (std::vector<uint32_t>{0x00000000, 0xFF00FF00}));
}

TEST_F(TextureCreation, AFailureWhileFillingReleasesTheTexture)
{
    const Bytes file = SolidDds(4, 4, 0xFF808080);
    // With levels 0 the 4 x 4 image has three levels. Failing the lock while the second one is
    // filled makes the whole call fail and hand back no texture.
    Device()->FailOnce("IDirect3DSurface9::LockRect", D3DERR_INVALIDCALL, 1);  // the second level
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
}

// A render target in the default pool cannot be locked. The test reads it back with
// GetRenderTargetData into a system-memory surface and checks the first pixel.
TEST_F(TextureCreation, DefaultPoolTexturesAreFilledThroughSystemMemory)
{
    const Bytes file = SolidDds(4, 4, 0xFF336699);
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                  &raw),
              D3D_OK);
    auto texture = TComRef<IDirect3DTexture9>::Adopt(raw);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    auto target = TComRef<IDirect3DSurface9>::Adopt(level);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(Device()->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    auto readBack = TComRef<IDirect3DSurface9>::Adopt(copy);
    ASSERT_EQ(Device()->GetRenderTargetData(target.Get(), readBack.Get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.pBits), 0xFF336699u);
    readBack->UnlockRect();
}

// A cube DDS whose faces are filled with one colour each, in the order +X, -X, +Y, -Y, +Z, -Z.
const uint32_t kFaceColors[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};

// Writes the six faces one after another, each as edge x edge pixels of its colour, in a
// single-level file flagged as a cube.
Bytes CubeDds(UINT edge)
{
    Bytes data;
    for (uint32_t color : kFaceColors)
        for (UINT i = 0; i < edge * edge; ++i)
            Append(data, ArgbBytes({color}));
    return MakeDds(edge, edge, 1, kDdsArgb8, data, kDdsCube);
}

TEST_F(TextureCreation, CubeTexturesTakeTheirSixFacesFromACubeDds)
{
    const Bytes file = CubeDds(4);
    D3DXIMAGE_INFO info{};
    IDirect3DCubeTexture9* raw = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(Device(), file.data(), static_cast<UINT>(file.size()),
                                                      D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, &info, nullptr, &raw),
              D3D_OK);
    auto cube = TComRef<IDirect3DCubeTexture9>::Adopt(raw);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.Width, 4u);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* row = static_cast<const uint32_t*>(locked.pBits);
        EXPECT_EQ(row[0], kFaceColors[face]);
        // The first and last pixels of the face's top row must both hold the face's colour.
        EXPECT_EQ(row[3], kFaceColors[face]);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }

    // The short form makes the whole chain of the file's size.
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(Device(), file.data(), static_cast<UINT>(file.size()), &raw),
              D3D_OK);
    cube = TComRef<IDirect3DCubeTexture9>::Adopt(raw);
    // A 4 x 4 edge gives 3 levels: 4, 2 and 1.
    EXPECT_EQ(cube->GetLevelCount(), 3u);

    // A 2D texture from a cube file takes its first face.
    const auto flat = Load(file, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Argb(flat.Get())[0], kFaceColors[0]);

    // A plain image is no cube.
    const Bytes plain = SolidDds(4, 4, 0xFF000000);
    // A file without the cube flag is refused with D3DXERR_INVALIDDATA.
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(Device(), plain.data(), static_cast<UINT>(plain.size()), &raw),
              D3DXERR_INVALIDDATA);
}

TEST_F(TextureCreation, ImagesLoadIntoCubeFacesAndRectangles)
{
    IDirect3DCubeTexture9* raw = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(Device(), 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &raw), D3D_OK);
    auto cube = TComRef<IDirect3DCubeTexture9>::Adopt(raw);
    IDirect3DSurface9* rawFace = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &rawFace), D3D_OK);
    auto face = TComRef<IDirect3DSurface9>::Adopt(rawFace);

    // An 8 x 8 image is scaled down to the 4 x 4 face.
    const Bytes image = SolidDds(8, 8, 0xFF204060);
    D3DXIMAGE_INFO info{};
    // Null rectangles mean the whole face and the whole image. The info reports the file's 8 x 8,
    // not the face's size.
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(face.Get(), nullptr, nullptr, image.data(),
                                              static_cast<UINT>(image.size()), nullptr, D3DX_DEFAULT, 0, &info),
              D3D_OK);
    EXPECT_EQ(info.Width, 8u);

    // The right half of a 2 x 1 image into the top-left 2 x 2 corner.
    const Bytes pair = ArgbDds(2, 1, {0xFF000000, 0xFFFFFFFF});
    // RECT right and bottom are exclusive, so the source is the single white pixel at x = 1. The
    // point filter spreads it over the 2 x 2 destination and leaves the rest of the face with the
    // colour loaded above.
    const RECT sourceRect{1, 0, 2, 1};
    const RECT destRect{0, 0, 2, 2};
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(face.Get(), nullptr, &destRect, pair.data(),
                                              static_cast<UINT>(pair.size()), &sourceRect, D3DX_FILTER_POINT, 0,
                                              nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(face->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are Pitch bytes apart and each pixel takes 4 bytes.
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4);
    };
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(2, 1), 0xFF204060u);
    EXPECT_EQ(pixel(3, 3), 0xFF204060u);
    face->UnlockRect();

    // Its right edge of 5 passes the face's 4 pixels and the image's 2, so it is refused both as
    // the destination rectangle and as the source rectangle.
    const RECT outside{0, 0, 5, 1};
    EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(face.Get(), nullptr, &outside, pair.data(),
                                              static_cast<UINT>(pair.size()), nullptr, D3DX_DEFAULT, 0, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(face.Get(), nullptr, nullptr, pair.data(), static_cast<UINT>(pair.size()),
                                              &outside, D3DX_DEFAULT, 0, nullptr),
              D3DERR_INVALIDCALL);
}

}  // namespace
