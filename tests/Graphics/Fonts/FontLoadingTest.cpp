// Reading "fnt0" fonts from memory, files and resources.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FontFixture.h"
#include "Platform/Win32/Modules.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

namespace {

// One glyph for 'A' in a 64 x 64 texture.
TBlob OneGlyph()
{
    TBlob blob;
    // 'A' is drawn 1 right and 2 down of the pen, from the 10 x 12 cell at (16, 8), with an
    // advance of 11.
    blob.glyphs = {{'A', 1, 2, 16, 8, 10, 12, 11}};
    return blob;
}

D3DSURFACE_DESC TopLevel(IDirect3DTexture9* texture)
{
    // Zeroed first, so if GetLevelDesc fails the checks see zero fields.
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    return desc;
}

}  // namespace

TEST_F(FontTest, AnEmptyFontHasNoGlyphsAndNoTexture)
{
    Font font;
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetLineHeight(), 0);
    EXPECT_FALSE(font.GetGlyph('A').present);
}

// A glyph whose upper code bytes are non-zero still fills the 'A' slot. Every texture coordinate
// is divided by the header's 512, not by the image's 256.
TEST_F(FontTest, GlyphRecordsFillTheirSlotsWithTheHeadersTextureSize)
{
    // The header says 512 x 512 for a 256 x 256 image: texture coordinates follow the header, so the
    // glyphs sample the top-left quarter of the image.
    TBlob blob;
    blob.lineHeight = 43;
    blob.textureWidth = blob.textureHeight = 512;
    blob.image = MakeTga(256, 256);
    blob.glyphs = {{0xCCCCCC41, -1, 5, 64, 32, 16, 8, 14}, {'z', 0, 0, 0, 0, 4, 4, 4}};
    Font font;
    ASSERT_TRUE(Load(font, blob.Build()));

    EXPECT_EQ(font.GetLineHeight(), 43);
    ASSERT_NE(font.GetTexture(), nullptr);
    EXPECT_EQ(TopLevel(font.GetTexture()).Width, 256u);
    EXPECT_EQ(font.GetTexture()->GetLevelCount(), 1u);
    EXPECT_EQ(TopLevel(font.GetTexture()).Pool, D3DPOOL_MANAGED);

    const Font::TGlyph& a = font.GetGlyph('A');
    EXPECT_TRUE(a.present) << "bytes 1 to 3 of an 8-bit code are padding";
    EXPECT_EQ(a.xOffset, -1.0f);
    EXPECT_EQ(a.yOffset, 5.0f);
    EXPECT_EQ(a.width, 16.0f);
    EXPECT_EQ(a.height, 8.0f);
    // A 16-pixel width over a header width of 512 gives 0.03125.
    EXPECT_EQ(a.widthFraction, 16.0f / 512.0f);
    EXPECT_EQ(a.heightFraction, 8.0f / 512.0f);
    EXPECT_EQ(a.advance, 14.0f);
    ASSERT_EQ(a.corners.size(), 4u);
    // Corners run top-left, top-right, bottom-right, bottom-left, the same order CachedText gives
    // its quad vertices.
    const float left = 64.0f / 512.0f;
    const float top = 32.0f / 512.0f;
    const float right = left + 16.0f / 512.0f;
    const float bottom = top + 8.0f / 512.0f;
    EXPECT_EQ(a.corners[0], D3DXVECTOR2(left, top));
    EXPECT_EQ(a.corners[1], D3DXVECTOR2(right, top));
    EXPECT_EQ(a.corners[2], D3DXVECTOR2(right, bottom));
    EXPECT_EQ(a.corners[3], D3DXVECTOR2(left, bottom));
    EXPECT_TRUE(font.GetGlyph('z').present);
    EXPECT_FALSE(font.GetGlyph('B').present);
    // Code 0 gets no glyph.
    EXPECT_FALSE(font.GetGlyph(0).present);
}

TEST_F(FontTest, TheTextureIsCountedAsLoadedMemory)
{
    const DWORD before = Manager()->GetLoadedTextureMemory();
    Font font;
    ASSERT_TRUE(Load(font, OneGlyph().Build()));
    EXPECT_EQ(Manager()->GetLoadedTextureMemory() - before,
              CDeviceStateManager::GetTextureMemorySize(font.GetTexture()));
    // Four bytes per texel of the 64 x 64 image: 16384 bytes.
    EXPECT_EQ(Manager()->GetLoadedTextureMemory() - before, 64u * 64u * 4u);
}

// null passes a null pointer with a size of 100 instead of the bytes.
struct TBadBlob {
    const char* name;
    std::string bytes;
    bool null;
};

// Overwrites the 4-byte little-endian field at offset. In the header Build writes, the image size
// is at 20, the glyph count at 24 and the kerning count at 28, and the header is 32 bytes long.
std::string WithField(std::string blob, size_t offset, uint32_t value)
{
    std::string field;
    PutInt32(field, value);
    blob.replace(offset, 4, field);
    return blob;
}

class RefusedBlobs : public FontTest, public testing::WithParamInterface<TBadBlob> {};

// After a refused blob the first load must stand untouched, and no CreateTexture call may be made.
// Replacement's line height of 30, A advance of 99 and glyph 'B' would show if any of it got
// through.
TEST_P(RefusedBlobs, LeaveTheFontAsItWas)
{
    TBlob first = OneGlyph();
    first.kerning = {{'A', 'A', -1}};
    Font font;
    ASSERT_TRUE(Load(font, first.Build()));
    IDirect3DTexture9* texture = font.GetTexture();
    device->ClearCalls();

    const TBadBlob& bad = GetParam();
    EXPECT_FALSE(bad.null ? font.LoadFromMemory(nullptr, 100) : Load(font, bad.bytes));

    EXPECT_EQ(font.GetTexture(), texture);
    EXPECT_EQ(font.GetLineHeight(), 20);
    EXPECT_EQ(font.GetGlyph('A').advance, 11.0f);
    EXPECT_EQ(font.GetGlyph('A').corners.size(), 4u);
    EXPECT_FALSE(font.GetGlyph('B').present);
    ASSERT_EQ(font.GetKerningPairs().size(), 1u);
    EXPECT_EQ(device->CountCalls("CreateTexture"), 0u);
}

namespace {

// A blob whose glyph 'B' has other metrics, refused for one reason each.
std::string Replacement()
{
    TBlob blob;
    blob.lineHeight = 30;
    blob.glyphs = {{'A', 0, 0, 0, 0, 1, 1, 99}, {'B', 0, 0, 0, 0, 1, 1, 5}};
    return blob.Build();
}

}  // namespace

// Each glyph record is 32 bytes, so 0x08000000 records make 2^32 bytes, which wraps to 0 in 32
// bits. A kerning record is 8 bytes, so 0x20000000 records wrap the same way. An image size of
// 0xFFFFFFF0 runs far past the end of the blob.
INSTANTIATE_TEST_SUITE_P(
    Fnt0, RefusedBlobs,
    testing::Values(TBadBlob{"Null", "", true}, TBadBlob{"Empty", "", false},
                    TBadBlob{"ThirtyOneBytes", Replacement().substr(0, 31), false},
                    TBadBlob{"WrongMagic", "fnt1" + Replacement().substr(4), false},
                    TBadBlob{"LowerCaseMagic", "FNT0" + Replacement().substr(4), false},
                    // Sizes beyond the blob, including counts whose byte sizes wrap in 32 bits.
                    TBadBlob{"ImageCutShort", Replacement().substr(0, Replacement().size() - 1), false},
                    TBadBlob{"HeaderOnly", Replacement().substr(0, 32), false},
                    TBadBlob{"GlyphCountWrapsIn32Bits", WithField(Replacement(), 24, 0x08000000), false},
                    TBadBlob{"KerningCountWrapsIn32Bits", WithField(Replacement(), 28, 0x20000000), false},
                    TBadBlob{"ImageSizeHuge", WithField(Replacement(), 20, 0xFFFFFFF0), false}),
    [](const testing::TestParamInfo<TBadBlob>& info) { return std::string(info.param.name); });

TEST_F(FontTest, Utf16CodesLandInTheSlotOfTheirAnsiCharacter)
{
    TBlob blob;
    blob.encoding = '1';
    blob.glyphs = {
        {0x00E9, 0, 0, 0, 0, 8, 8, 7},       // é is 0xE9 in the ANSI code page
        {0x0100, 0, 0, 8, 0, 8, 8, 9},       // Ā is not: its best fit is 'A'
        {0x0041, 3, 0, 16, 0, 8, 8, 12},     // a later record for 'A' takes over the metrics
        {0x20AC, 0, 0, 24, 0, 8, 8, 10},     // € is 0x80 in code page 1252
        {0xFFFF0042, 0, 0, 32, 0, 8, 8, 6},  // bytes 2 and 3 of a UTF-16 code are padding
    };
    blob.kerning = {{0x0100, 'V', -3}, {0x00E9, 0x20AC, 2}, {0x0100, 'V', -4}};
    Font font;
    ASSERT_TRUE(Load(font, blob.Build()));

    // Encoding '1' reads UTF-16 codes; é keeps its own advance of 7 in slot 0xE9.
    EXPECT_TRUE(font.GetGlyph(0xE9).present);
    EXPECT_EQ(font.GetGlyph(0xE9).advance, 7.0f);
    EXPECT_TRUE(font.GetGlyph(0x80).present);
    EXPECT_TRUE(font.GetGlyph('B').present);
    const Font::TGlyph& a = font.GetGlyph('A');
    EXPECT_EQ(a.advance, 12.0f);
    EXPECT_EQ(a.xOffset, 3.0f);
    // Both the 0x0100 record and the 0x0041 record fall into the 'A' slot: the later one sets the
    // metrics, and each appends four corners.
    ASSERT_EQ(a.corners.size(), 8u) << "each record appends its corners";
    EXPECT_EQ(a.corners[0], D3DXVECTOR2(8.0f / 64.0f, 0.0f)) << "drawing keeps the first record's cell";

    // Kerning characters are converted the same way; a later pair replaces an earlier one.
    EXPECT_EQ(a.kerning.at('V'), -4);
    EXPECT_EQ(font.GetGlyph(0xE9).kerning.at(0x80), 2);
    ASSERT_EQ(font.GetKerningPairs().size(), 3u);
    EXPECT_EQ(font.GetKerningPairs()[0].first, 0x0100) << "the list keeps the pairs as read";
}

TEST_F(FontTest, ASecondLoadAddsToTheSlotsAndReplacesKerningAndTexture)
{
    TBlob first = OneGlyph();
    first.glyphs.push_back({'B', 0, 0, 0, 0, 2, 2, 3});
    first.kerning = {{'A', 'B', -1}};
    TBlob second;
    second.lineHeight = 30;
    second.image = MakeTga(32, 32);
    second.glyphs = {{'A', 0, 0, 32, 32, 5, 5, 6}};
    second.kerning = {{'B', 'A', 2}};

    Font font;
    ASSERT_TRUE(Load(font, first.Build()));
    // The second load changes the line height to 30 and replaces the texture with a 32 x 32 one.
    // It updates A's advance to 6, but A's first corners stay from the first record, (16/64,
    // 8/64). The kerning list is replaced by the single B-A pair.
    ASSERT_TRUE(Load(font, second.Build()));

    EXPECT_EQ(font.GetLineHeight(), 30);
    EXPECT_EQ(TopLevel(font.GetTexture()).Width, 32u);
    EXPECT_TRUE(font.GetGlyph('B').present) << "slots filled before are kept";
    EXPECT_EQ(font.GetGlyph('A').advance, 6.0f);
    EXPECT_EQ(font.GetGlyph('A').corners[0], D3DXVECTOR2(16.0f / 64.0f, 8.0f / 64.0f));
    ASSERT_EQ(font.GetKerningPairs().size(), 1u);
    EXPECT_EQ(font.GetKerningPairs()[0].first, 'B');
    EXPECT_EQ(font.GetGlyph('B').kerning.at('A'), 2);
    // The first texture is released: the fixture fails on a leaked one.
}

TEST_F(FontTest, AFailedTextureLeavesGlyphsLoadedAndNoTexture)
{
    Font font;
    ASSERT_TRUE(Load(font, OneGlyph().Build()));
    // Glyph records are read before the texture is made, so the load fails but 'B' is present and
    // the earlier texture is gone.
    device->FailAlways("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    TBlob blob = OneGlyph();
    blob.glyphs.push_back({'B', 0, 0, 0, 0, 2, 2, 3});
    EXPECT_FALSE(Load(font, blob.Build()));
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_TRUE(font.GetGlyph('B').present);

    // A broken image is a failed texture too.
    device->StopFailing("CreateTexture");
    blob.image = "not an image";
    blob.glyphs = {{'C', 0, 0, 0, 0, 2, 2, 3}};
    // An image that cannot be read also ends with glyph 'C' loaded and no texture.
    EXPECT_FALSE(Load(font, blob.Build()));
    EXPECT_TRUE(font.GetGlyph('C').present);
    EXPECT_EQ(font.GetTexture(), nullptr);
}

TEST_F(FontTest, WithoutADeviceTheLoadFails)
{
    // With no device, the load fails after the glyphs are read. The device is put back before
    // TearDown, which uses it.
    Manager()->SetDevice(nullptr);
    Font font;
    EXPECT_FALSE(Load(font, OneGlyph().Build()));
    EXPECT_TRUE(font.GetGlyph('A').present);
    Manager()->SetDevice(device);
}

TEST_F(FontTest, ResourcesAreFoundWhateverTheirCase)
{
    Font font;
    // A missing resource fails. A present resource that is refused returns true but yields no
    // glyphs and no texture.
    EXPECT_FALSE(font.LoadFromResource("MISSING.FNT"));
    EXPECT_EQ(font.GetTexture(), nullptr);

    // A present resource whose blob is refused still counts as loaded.
    EXPECT_TRUE(font.LoadFromResource("broken.fnt"));
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_FALSE(font.GetGlyph('A').present);

    EXPECT_TRUE(font.LoadFromResource("newfont.fnt"));
    EXPECT_EQ(font.GetLineHeight(), 43);
    ASSERT_NE(font.GetTexture(), nullptr);
    EXPECT_EQ(TopLevel(font.GetTexture()).Width, 512u);
    EXPECT_EQ(TopLevel(font.GetTexture()).Format, D3DFMT_A8R8G8B8);
}

// Saves the working folder, because a test changes it. TearDown restores it and deletes any file
// written beside the program.
class FontFileTest : public FontTest {
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        m_workingFolder = std::filesystem::current_path();
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_workingFolder);
        if (!m_programFile.empty())
            std::filesystem::remove(m_programFile);
        FontTest::TearDown();
    }

    static std::filesystem::path ProgramFolder()
    {
        char path[MAX_PATH];
        // A null module gives the running program's own path. Backslashes are turned into forward
        // slashes so that std::filesystem::path can find the parent folder.
        const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
        std::string native(path, length);
        for (char& c : native)
            c = c == '\\' ? '/' : c;
        return std::filesystem::path(native).parent_path();
    }

    TestSupport::TempFolder m_temp{"quillmere-fonts"};
    // Initialised from m_temp, so it relies on m_temp being declared first.
    std::filesystem::path m_folder = m_temp.Path();
    std::filesystem::path m_workingFolder;
    std::filesystem::path m_programFile;
};

TEST_F(FontFileTest, FilesLoadByFullPathOrFromTheProgramsFolder)
{
    Font font;
    const std::filesystem::path path = m_folder / "Font.fnt";
    // Fails while the file does not yet exist; the same path succeeds once it is written.
    EXPECT_FALSE(font.LoadFromFile(path.c_str()));
    TestSupport::WriteFile(path, OneGlyph().Build());
    EXPECT_TRUE(font.LoadFromFile(path.c_str()));
    EXPECT_TRUE(font.GetGlyph('A').present);

    // A name without a folder is looked for beside the program, in any case.
    const std::string name = "FontFileTest-" + std::to_string(getpid()) + ".FNT";
    m_programFile = ProgramFolder() / name;
    TBlob blob = OneGlyph();
    blob.lineHeight = 33;
    TestSupport::WriteFile(m_programFile, blob.Build());
    Font beside;
    std::string lowerName = name;
    // The file is written with an upper-case ".FNT", but a lower-cased name is asked for, to show
    // the lookup ignores case.
    for (char& c : lowerName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(beside.LoadFromFile(lowerName.c_str()));
    EXPECT_EQ(beside.GetLineHeight(), 33);

    // These 21 bytes are shorter than the 32-byte header, so the load is refused.
    TestSupport::WriteFile(m_folder / "broken.fnt", "fnt0 but nothing more");
    EXPECT_FALSE(font.LoadFromFile((m_folder / "broken.fnt").c_str()));
}

TEST_F(FontFileTest, AFontInTheWorkingFolderIsNotRead)
{
    TestSupport::WriteFile(m_folder / "newfont.fnt", OneGlyph().Build());
    // Even with the working folder set to the one holding newfont.fnt, a bare name is only looked
    // for beside the program, so the load fails.
    std::filesystem::current_path(m_folder);
    Font font;
    EXPECT_FALSE(font.LoadFromFile("newfont.fnt"));
    EXPECT_FALSE(font.GetGlyph('A').present);
}
