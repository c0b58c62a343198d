// Textures from files named by Windows paths and from the program's resources, and surfaces saved as BMP
// and JPEG files.
#include <algorithm>
#include <filesystem>
#include <string>

#include "Platform/Win32/Files.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"
#include "TextureFixture.h"

namespace {

namespace fs = std::filesystem;

// Adds a temporary folder to the texture fixture; every file a test writes or reads lives in it.
class TextureFiles : public TextureTest {
protected:
    // The Windows form ('\' separators) of a file in the test's folder.
    std::string WindowsPath(const std::string& name) const { return Platform::ToWindowsPath(m_folder.File(name)); }
    // The host path of the same file, for the checks made outside D3DX.
    fs::path NativePath(const std::string& name) const { return m_folder.File(name); }

    // The file's raw bytes, so that header fields can be checked.
    Bytes ReadFile(const std::string& name) const
    {
        const std::string bytes = TestSupport::ReadFile(NativePath(name));
        return Bytes(bytes.begin(), bytes.end());
    }

    // A managed texture of one level filled row by row with A8R8G8B8 values.
    TComRef<IDirect3DTexture9> MakeTexture(UINT width, UINT height, D3DFORMAT format,
                                           const std::vector<uint32_t>& pixels)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(Device()->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y)
            std::copy_n(&pixels[y * width], width,
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch));
        texture->UnlockRect(0);
        return TComRef<IDirect3DTexture9>::Adopt(texture);
    }

    // Returns level 0 of the texture, owned by the returned reference.
    static TComRef<IDirect3DSurface9> Level(IDirect3DTexture9* texture)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        return TComRef<IDirect3DSurface9>::Adopt(surface);
    }

    // A texture of the file's own size and the given format from a Windows path.
    TComRef<IDirect3DTexture9> LoadFile(const std::string& path, D3DFORMAT format = D3DFMT_A8R8G8B8,
                                        D3DXIMAGE_INFO* info = nullptr)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileExA(Device(), path.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                               format, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, info,
                                               nullptr, &texture),
                  D3D_OK);
        return TComRef<IDirect3DTexture9>::Adopt(texture);
    }

private:
    TestSupport::TempFolder m_folder{"quillmere-d3dx"};
};

TEST_F(TextureFiles, BmpKeepsEveryPixelAndAlphaWhenTheSurfaceHasIt)
{
    // The alphas 0xFF, 0x80, 0x00, 0x40, 0xC0 and 0xFF check that every alpha value, including
    // zero, survives the trip.
    const std::vector<uint32_t> pixels = {0xFF102030, 0x80405060, 0x00708090, 0x40A0B0C0, 0xC0D0E0F0, 0xFF000000};
    const auto texture = MakeTexture(3, 2, D3DFMT_A8R8G8B8, pixels);
    ASSERT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("dump.bmp").c_str(), D3DXIFF_BMP, Level(texture.Get()).Get(), nullptr,
                                     nullptr),
              D3D_OK);
    // In a BMP, byte 28 is the bits-per-pixel field of the info header that follows the 14-byte
    // file header.
    EXPECT_EQ(ReadFile("dump.bmp")[28], 32) << "32 bits a pixel";

    D3DXIMAGE_INFO info{};
    const auto loaded = LoadFile(WindowsPath("dump.bmp"), D3DFMT_A8R8G8B8, &info);
    EXPECT_EQ(Argb(loaded.Get()), pixels);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
}

TEST_F(TextureFiles, BmpOfAnOpaqueSurfaceHasThreeBytesAPixelAndTakesARectangle)
{
    const auto texture =
        MakeTexture(4, 2, D3DFMT_X8R8G8B8,
                    {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006, 0xFF000007, 0xFF000008});
    // Columns 1 and 2 of both rows, so the file holds pixels 2, 3, 6 and 7.
    const RECT middle{1, 0, 3, 2};
    ASSERT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("part.bmp").c_str(), D3DXIFF_BMP, Level(texture.Get()).Get(), nullptr,
                                     &middle),
              D3D_OK);
    EXPECT_EQ(ReadFile("part.bmp")[28], 24);
    D3DXIMAGE_INFO info{};
    const auto loaded = LoadFile(WindowsPath("part.bmp"), D3DFMT_A8R8G8B8, &info);
    // The 24-bit file reports R8G8B8; loaded as A8R8G8B8, it gets an alpha of 0xFF.
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    EXPECT_EQ(Argb(loaded.Get()), (std::vector<uint32_t>{0xFF000002, 0xFF000003, 0xFF000006, 0xFF000007}));
}

TEST_F(TextureFiles, JpegRoundTripStaysCloseToTheOriginal)
{
    // A screenshot-like surface: A8R8G8B8 in the scratch pool, a smooth gradient.
    IDirect3DSurface9* raw = nullptr;
    ASSERT_EQ(Device()->CreateOffscreenPlainSurface(32, 16, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &raw, nullptr), D3D_OK);
    auto surface = TComRef<IDirect3DSurface9>::Adopt(raw);
    std::vector<uint32_t> pixels;
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 32; ++x) {
            // Red runs over 0 to 248, green over 0 to 240 and blue over 128 to 190, so no channel
            // spills into the next.
            const uint32_t pixel = 0xFF000000 | ((x * 8) << 16) | ((y * 16) << 8) | (128 + x * 2);
            pixels.push_back(pixel);
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = pixel;
        }
    surface->UnlockRect();

    // The name includes a space and capitals.
    ASSERT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("Shot 01.jpg").c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr),
              D3D_OK);
    D3DXIMAGE_INFO info{};
    const auto loaded = LoadFile(WindowsPath("Shot 01.jpg"), D3DFMT_A8R8G8B8, &info);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, 32u);
    EXPECT_EQ(info.Height, 16u);
    const std::vector<uint32_t> decoded = Argb(loaded.Get());
    ASSERT_EQ(decoded.size(), pixels.size());
    int worst = 0;
    // Shifts 0, 8 and 16 cover blue, green and red; alpha is left out.
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>((decoded[i] >> shift) & 0xFF) -
                                             static_cast<int>((pixels[i] >> shift) & 0xFF)));
    EXPECT_LE(worst, 8);
}

TEST_F(TextureFiles, RenderTargetsAreSavedThroughSystemMemory)
{
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &raw, nullptr),
              D3D_OK);
    auto target = TComRef<IDirect3DTexture9>::Adopt(raw);
    // The fill lands in a default-pool render target, so the save must read it back before writing
    // the file.
    ASSERT_EQ(Device()->ColorFill(Level(target.Get()).Get(), nullptr, 0xFF3366CC), D3D_OK);
    ASSERT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("target.bmp").c_str(), D3DXIFF_BMP, Level(target.Get()).Get(), nullptr,
                                     nullptr),
              D3D_OK);
    EXPECT_EQ(Argb(LoadFile(WindowsPath("target.bmp")).Get()), std::vector<uint32_t>(16, 0xFF3366CC));
}

TEST_F(TextureFiles, SavingRefusesOtherFormatsAndPlacesItCannotWrite)
{
    const auto texture = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFFFFFFFF});
    const auto level = Level(texture.Get());
    // PNG and TGA are refused with D3DERR_INVALIDCALL, and the check below shows that no PNG file
    // was left behind.
    EXPECT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("a.png").c_str(), D3DXIFF_PNG, level.Get(), nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("a.tga").c_str(), D3DXIFF_TGA, level.Get(), nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_FALSE(fs::exists(NativePath("a.png")));
    // The folder "missing" does not exist, so the file cannot be written.
    EXPECT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("missing\\a.bmp").c_str(), D3DXIFF_BMP, level.Get(), nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // The 1 x 1 surface cannot supply a 2-pixel-wide rectangle; the call fails and no b.bmp is
    // created.
    const RECT outside{0, 0, 2, 1};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(WindowsPath("b.bmp").c_str(), D3DXIFF_BMP, level.Get(), nullptr, &outside),
              D3DERR_INVALIDCALL);
    EXPECT_FALSE(fs::exists(NativePath("b.bmp")));
}

TEST_F(TextureFiles, FileNamesAreWindowsPathsOfAnyCase)
{
    const Bytes bmp = MakeBmp(1, 1, 24, {}, {0x10, 0x20, 0x30, 0x00});
    // Written under a mixed-case name and opened below in lower case.
    TestSupport::WriteFile(NativePath("Checker.BMP"), std::string(bmp.begin(), bmp.end()));

    IDirect3DTexture9* raw = nullptr;
    std::string lowerCase = WindowsPath("checker.bmp");
    ASSERT_EQ(D3DXCreateTextureFromFileA(Device(), lowerCase.c_str(), &raw), D3D_OK);
    auto texture = TComRef<IDirect3DTexture9>::Adopt(raw);
    // A 24-bit BMP loads as X8R8G8B8.
    EXPECT_EQ(LevelDesc(texture.Get()).Format, D3DFMT_X8R8G8B8);

    // A file that is not there gives D3DXERR_INVALIDDATA and a null texture.
    EXPECT_EQ(D3DXCreateTextureFromFileA(Device(), WindowsPath("absent.bmp").c_str(), &raw), D3DXERR_INVALIDDATA);
    EXPECT_EQ(raw, nullptr);
}

TEST_F(TextureFiles, ResourcesAreFoundByName)
{
    IDirect3DTexture9* raw = nullptr;
    // A null module looks the name up in the program's resources. The image is 2 x 2, so the full
    // chain has two levels.
    ASSERT_EQ(D3DXCreateTextureFromResourceA(Device(), nullptr, "checker.bmp", &raw), D3D_OK);
    auto texture = TComRef<IDirect3DTexture9>::Adopt(raw);
    EXPECT_EQ(texture->GetLevelCount(), 2u) << "the short form makes the whole chain";

    D3DXIMAGE_INFO info{};
    // The upper-case name finds the same resource.
    ASSERT_EQ(D3DXCreateTextureFromResourceExA(Device(), nullptr, "CHECKER.BMP", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                               D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                               nullptr, &raw),
              D3D_OK);
    texture = TComRef<IDirect3DTexture9>::Adopt(raw);
    EXPECT_EQ(Argb(texture.Get()), (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);

    EXPECT_EQ(D3DXCreateTextureFromResourceA(Device(), nullptr, "missing.bmp", &raw), D3DXERR_INVALIDDATA);
    EXPECT_EQ(raw, nullptr);
}

}  // namespace
