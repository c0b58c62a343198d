// Decoding the image files: DDS levels, TGA orientations, run-length packets and colour maps, PNG alpha,
// BMP rows and palettes, JPEG, what D3DXIMAGE_INFO reports, and malformed files of every kind refused.
#include <turbojpeg.h>
#include <zlib.h>

#include <random>
#include <string>

#include "Platform/D3DX/ImageFile.h"
#include "Support/Allocations/AllocationCounter.h"
#include "TextureFixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Pixels of a 24-bit file, stored B, G, R.
Bytes Bgr(std::initializer_list<uint32_t> pixels)
{
    Bytes bytes;
    for (uint32_t pixel : pixels)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                                   static_cast<uint8_t>(pixel >> 16)});
    return bytes;
}

void ExpectInfo(const D3DXIMAGE_INFO& info, UINT width, UINT height, UINT levels, D3DFORMAT format,
                D3DRESOURCETYPE type, D3DXIMAGE_FILEFORMAT fileFormat)
{
    EXPECT_EQ(info.Width, width);
    EXPECT_EQ(info.Height, height);
    EXPECT_EQ(info.Depth, 1u);
    EXPECT_EQ(info.MipLevels, levels);
    EXPECT_EQ(info.Format, format);
    EXPECT_EQ(info.ResourceType, type);
    EXPECT_EQ(info.ImageFileFormat, fileFormat);
}

using ImageFiles = TextureTest;

TEST_F(ImageFiles, DdsLoadsEveryMipLevelOfTheFile)
{
    // The data holds the levels one after another, largest first: 16 pixels for 4 x 4, then 4 for
    // 2 x 2, then 1 for 1 x 1. That is 21 pixels in all, and each level carries its own value so
    // that a level read from the wrong place shows.
    Bytes data;
    for (int i = 0; i < 16; ++i)
        Append(data, ArgbBytes({0x11223344}));
    for (int i = 0; i < 4; ++i)
        Append(data, ArgbBytes({0x55667788}));
    Append(data, ArgbBytes({0x99AABBCC}));
    D3DXIMAGE_INFO info{};
    // D3DX_FROM_FILE takes the level count from the file, and D3DFMT_UNKNOWN keeps the file's
    // format, so every level must come back exactly as it was stored.
    const auto texture = Load(MakeDds(4, 4, 3, kDdsArgb8, data), D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT,
                              D3DX_FROM_FILE, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(Argb(texture.Get(), 0), std::vector<uint32_t>(16, 0x11223344));
    EXPECT_EQ(Argb(texture.Get(), 1), std::vector<uint32_t>(4, 0x55667788));
    EXPECT_EQ(Argb(texture.Get(), 2), std::vector<uint32_t>(1, 0x99AABBCC));
    ExpectInfo(info, 4, 4, 3, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_DDS);
}

// Descriptor bit 0x20 puts the first stored row at the top, and bit 0x10 makes each row run right
// to left. Bottom-right (0x10), for instance, puts the stored red, green row at the bottom
// reversed, giving white, blue above green, red.
TEST_F(ImageFiles, TgaRowsFollowTheOriginBits)
{
    // The file's first row holds red, green; its second blue, white.
    const Bytes pixels = Bgr({kRed, kGreen, kBlue, kWhite});
    const struct {
        uint8_t descriptor;
        std::vector<uint32_t> expected;
    } cases[] = {
        {0x20, {kRed, kGreen, kBlue, kWhite}},  // top-left origin
        {0x00, {kBlue, kWhite, kRed, kGreen}},  // bottom-left origin: the first row is the bottom one
        {0x10, {kWhite, kBlue, kGreen, kRed}},  // bottom-right
        {0x30, {kGreen, kRed, kWhite, kBlue}},  // top-right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        D3DXIMAGE_INFO info{};
        // MakeTga's leading arguments are the image type (2 is uncompressed true colour), then
        // width, height and bits per pixel. The texture is asked for as A8R8G8B8, while the
        // information still reports the file's 24-bit R8G8B8.
        const auto texture = Load(MakeTga(2, 2, 2, 24, c.descriptor, pixels), D3DFMT_A8R8G8B8, D3DX_DEFAULT,
                                  D3DX_DEFAULT, 1, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
        EXPECT_EQ(Argb(texture.Get()), c.expected);
        ExpectInfo(info, 2, 2, 1, D3DFMT_R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_TGA);
    }
}

// The picture is 3 wide, so the run of four fills the first row and spills its last copy into the
// second row, where the two raw pixels finish it. A packet header with the top bit set is a run;
// its low seven bits are the count less one.
TEST_F(ImageFiles, TgaRunLengthPacketsMayRunOnIntoTheNextRow)
{
    Bytes data = {0x83};  // a run of four
    Append(data, ArgbBytes({0x80FF0000}));
    data.push_back(0x01);  // two raw pixels
    Append(data, ArgbBytes({0xFF00FF00, 0x400000FF}));
    D3DXIMAGE_INFO info{};
    // Type 10 is run-length true colour. Descriptor 0x28 is a top-left origin (0x20) with 8 alpha
    // bits, so the 0x80 and 0x40 alphas survive into the A8R8G8B8 the file reports.
    const auto texture = Load(MakeTga(10, 3, 2, 32, 0x28, data), D3DFMT_UNKNOWN, D3DX_DEFAULT_NONPOW2,
                              D3DX_DEFAULT_NONPOW2, 1, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
    EXPECT_EQ(Argb(texture.Get()),
              (std::vector<uint32_t>{0x80FF0000, 0x80FF0000, 0x80FF0000, 0x80FF0000, 0xFF00FF00, 0x400000FF}));
    ExpectInfo(info, 3, 2, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_TGA);
}

TEST_F(ImageFiles, TgaColourMapsAndGreyImages)
{
    {
        SCOPED_TRACE("colour map of 24-bit entries, starting at index 5");
        // Type 1 is colour-mapped with 8-bit indices. Header byte 1 turns the map on, the 16-bit
        // fields at 3 and 5 give its first index and length, and byte 7 gives its entry size.
        Bytes file = MakeTga(1, 3, 1, 8, 0x20, {});
        file[1] = 1;
        Put16(file, 3, 5);  // first entry
        Put16(file, 5, 2);  // two entries
        file[7] = 24;
        Append(file, Bgr({kGreen, kBlue}));
        Append(file, {6, 5, 200});  // index 200 lies outside the map: opaque black
        D3DXIMAGE_INFO info{};
        const auto texture = Load(file, D3DFMT_UNKNOWN, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DX_FILTER_NONE,
                                  D3DX_DEFAULT, &info);
        EXPECT_EQ(info.Format, D3DFMT_P8);
        // The information reports the file's palette format, but the texture is made as X8R8G8B8
        // with the map already applied.
        EXPECT_EQ(LevelDesc(texture.Get()).Format, D3DFMT_X8R8G8B8);
        const Bytes bytes = LevelBytes(texture.Get(), 0, 12, 1);
        // Memory order is B, G, R, X for each pixel. Index 6 is the map's second entry, blue (FF
        // 00 00 FF); index 5 is green (00 FF 00 FF); index 200 is black with its X byte 0xFF.
        EXPECT_EQ(bytes, (Bytes{0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF}));
    }
    {
        SCOPED_TRACE("a true-colour image skips the colour map it carries, whatever its entry size");
        // Entry sizes round up to whole bytes, so for two entries the sizes 0, 8 and 24 give maps
        // of 0, 2 and 6 bytes. The one pixel after the map must still be found each time.
        for (uint8_t entryBits : {0, 8, 24}) {
            Bytes file = MakeTga(2, 1, 1, 24, 0x20, {});
            file[1] = 1;
            Put16(file, 5, 2);  // two entries
            file[7] = entryBits;
            Append(file, Bytes(2 * ((entryBits + 7) / 8), 0x77));
            Append(file, Bgr({kBlue}));
            const auto texture = Load(file, D3DFMT_A8R8G8B8, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                      D3DX_FILTER_NONE, D3DX_DEFAULT, nullptr);
            ASSERT_TRUE(texture) << int(entryBits);
            // Blue in B, G, R, X memory order. Taking the 0x77 map bytes as the pixel would fail
            // this.
            EXPECT_EQ(LevelBytes(texture.Get(), 0, 4, 1), (Bytes{0xFF, 0, 0, 0xFF})) << int(entryBits);
        }
    }
    {
        SCOPED_TRACE("grey");
        D3DXIMAGE_INFO info{};
        // Type 3 is grey: its 8-bit samples stay L8 in both the information and the texture,
        // copied byte for byte.
        const auto texture = Load(MakeTga(3, 2, 1, 8, 0x20, {0x10, 0xE0}), D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT,
                                  1, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
        EXPECT_EQ(info.Format, D3DFMT_L8);
        EXPECT_EQ(LevelDesc(texture.Get()).Format, D3DFMT_L8);
        EXPECT_EQ(LevelBytes(texture.Get(), 0, 2, 1), (Bytes{0x10, 0xE0}));
    }
}

TEST_F(ImageFiles, PngKeepsItsAlpha)
{
    // PNG stores R, G, B, A. The second pixel is green with alpha 0, and it must stay 0x0000FF00
    // rather than be made opaque.
    const Bytes rgba = {0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x00};
    D3DXIMAGE_INFO info{};
    const auto texture =
        Load(MakePng(2, 1, rgba), D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
    EXPECT_EQ(Argb(texture.Get()), (std::vector<uint32_t>{0x80FF0000, 0x0000FF00}));
    ExpectInfo(info, 2, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_PNG);

    // Only the information is asked for here: a grey PNG is reported as L8.
    const Bytes grey = MakePng(2, 1, {0x20, 0x90}, PNG_FORMAT_GRAY);
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(grey.data(), static_cast<UINT>(grey.size()), &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_L8);
}

TEST_F(ImageFiles, BmpRowsArePaddedAndStoredFromTheBottomUnlessTheHeightIsNegative)
{
    // 3 x 2 at 24 bits: 9 bytes of pixels and 3 of padding per row.
    Bytes bottomFirst = Bgr({kBlue, kWhite, kRed});
    // The first stored row is the picture's bottom one, so the expected picture lists the second
    // stored row (green, red, blue) first.
    Append(bottomFirst, {0, 0, 0});
    Append(bottomFirst, Bgr({kGreen, kRed, kBlue}));
    Append(bottomFirst, {0, 0, 0});
    const std::vector<uint32_t> expected = {kGreen, kRed, kBlue, kBlue, kWhite, kRed};

    D3DXIMAGE_INFO info{};
    // MakeBmp takes width, height, bits, palette and the pixel rows; a 24-bit file is reported as
    // R8G8B8.
    auto texture = Load(MakeBmp(3, 2, 24, {}, bottomFirst), D3DFMT_A8R8G8B8, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                        1, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
    EXPECT_EQ(Argb(texture.Get()), expected);
    ExpectInfo(info, 3, 2, 1, D3DFMT_R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_BMP);

    // The same two 12-byte rows swapped, so that the top row comes first as a negative height
    // asks; the picture must be the same.
    Bytes topFirst(bottomFirst.begin() + 12, bottomFirst.end());
    topFirst.insert(topFirst.end(), bottomFirst.begin(), bottomFirst.begin() + 12);
    texture = Load(MakeBmp(3, -2, 24, {}, topFirst), D3DFMT_A8R8G8B8, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2);
    EXPECT_EQ(Argb(texture.Get()), expected);
}

TEST_F(ImageFiles, BmpPaletteImagesOfEveryDepth)
{
    // Entries are B, G, R, reserved: entry 0 is red, entry 1 blue, entry 2 green and entry 3
    // white.
    const Bytes palette = {0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0, 0x00, 0xFF, 0x00, 0, 0xFF, 0xFF, 0xFF, 0};
    // 4-bit rows hold the high nibble first, so 0x10, 0x23, 0x10 give 1, 0, 2, 3, 1 and a spare 0.
    // 1-bit rows hold the high bit first, so 0x98 is 1001 1000, giving 1, 0, 0, 1, 1.
    const struct {
        uint16_t bits;
        Bytes row;  // 5 pixels: palette entries 1, 0, 2, 3, 1 (1-bit: 1, 0, 0, 1, 1), padded to 4 bytes
        std::vector<uint32_t> expected;
    } cases[] = {
        {8, {1, 0, 2, 3, 1, 0, 0, 0}, {kBlue, kRed, kGreen, kWhite, kBlue}},
        {4, {0x10, 0x23, 0x10, 0x00}, {kBlue, kRed, kGreen, kWhite, kBlue}},
        {1, {0x98, 0x00, 0x00, 0x00}, {kBlue, kRed, kRed, kBlue, kBlue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        D3DXIMAGE_INFO info{};
        // The 1-bit file carries only the first two entries, 8 bytes, since a 1-bit index can
        // reach no more.
        const Bytes usedPalette(palette.begin(), palette.begin() + (c.bits == 1 ? 8 : 16));
        const auto texture = Load(MakeBmp(5, 1, c.bits, usedPalette, c.row), D3DFMT_UNKNOWN, D3DX_DEFAULT_NONPOW2,
                                  D3DX_DEFAULT_NONPOW2, 1, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
        EXPECT_EQ(info.Format, D3DFMT_P8);
        EXPECT_EQ(LevelDesc(texture.Get()).Format, D3DFMT_X8R8G8B8);
        const Bytes bytes = LevelBytes(texture.Get(), 0, 20, 1);
        // Rebuilds each texel's low 24 bits from its B, G, R bytes and compares them with the
        // expected colour's, leaving the X byte out.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16), c.expected[i] & 0xFFFFFF)
                << "pixel " << i;
    }
}

TEST_F(ImageFiles, GreyJpegIsReportedAsLuminance)
{
    // An even grey of 64 samples, compressed as a one-component 8 x 8 JPEG at quality 95.
    const Bytes grey(64, 0x70);
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(compressor, grey.data(), 8, 8, 8, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 95, 0), 0);
    const Bytes file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);

    D3DXIMAGE_INFO info{};
    const auto texture =
        Load(file, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
    ExpectInfo(info, 8, 8, 1, D3DFMT_L8, D3DRTYPE_TEXTURE, D3DXIFF_JPG);
    const Bytes bytes = LevelBytes(texture.Get(), 0, 8, 8);
    // JPEG is lossy, so each sample need only lie within 2 of 0x70.
    for (uint8_t value : bytes)
        EXPECT_NEAR(value, 0x70, 2);
}

// Valid files to damage.
Bytes ValidPng()
{
    // 4 x 4 RGBA: 64 bytes, all 0x7F.
    return MakePng(4, 4, Bytes(64, 0x7F));
}

// A JPEG of one grey.
Bytes GreyJpeg(int width, int height)
{
    // width x height RGB pixels of 0x40, compressed with a row pitch of width x 3, 4:2:0 chroma
    // subsampling and quality 90.
    const Bytes pixels(size_t(width) * height * 3, 0x40);
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, pixels.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    const Bytes file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return file;
}

Bytes ValidJpeg()
{
    return GreyJpeg(16, 16);
}

// Cut, WithByte and With32 take the file by value, so each case damages its own copy and the valid
// file stays whole for the other cases.
Bytes Cut(Bytes file, size_t keep)
{
    file.resize(keep);
    return file;
}

Bytes WithByte(Bytes file, size_t at, uint8_t value)
{
    file[at] = value;
    return file;
}

Bytes With32(Bytes file, size_t at, uint32_t value)
{
    Put32(file, at, value);
    return file;
}

// The PNG with another size in its header, the header's checksum made right again.
Bytes PngClaiming(Bytes png, uint32_t width, uint32_t height)
{
    // PNG stores its numbers big-endian, most significant byte first.
    const auto putBigEndian = [&png](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    // After the 8-byte signature come the header chunk's length at 8 and its type at 12, then its
    // 13 data bytes from 16, which begin with width and height.
    putBigEndian(16, width);
    putBigEndian(20, height);
    // The header's CRC at 29 covers the 4 type bytes and 13 data bytes, 17 in all. Rewriting it
    // keeps the checksum right, so only the claimed size is wrong.
    putBigEndian(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));  // the chunk type and its data
    return png;
}

TEST_F(ImageFiles, MalformedFilesAreRefusedWithInvalidData)
{
    const Bytes argb4x4(64, 0x55);
    const Bytes dds = MakeDds(4, 4, 1, kDdsArgb8, argb4x4);
    const Bytes tga = MakeTga(2, 2, 2, 24, 0x20, Bytes(12, 0x33));
    const Bytes bmp = MakeBmp(2, 2, 24, {}, Bytes(16, 0x44));
    const Bytes png = ValidPng();
    const Bytes jpeg = ValidJpeg();
    // A 32-bit BMP with compression 3, bit fields. Its masks are 0x00FF0000, 0x0000FF00 and
    // 0x0000F00F; the last has a gap between its two runs of bits.
    Bytes bitFields = MakeBmp(1, 1, 32, {0, 0, 0xFF, 0, 0x00, 0xFF, 0, 0, 0x0F, 0xF0, 0, 0}, Bytes(4, 0), 3);
    // Offset 46 is the information header's count of colours used, set here to zero.
    Put32(bitFields, 46, 0);
    // Each undamaged file must read first, so that every refusal below comes from its damage.
    for (const Bytes* valid : {&dds, &tga, &bmp, &png, &jpeg}) {
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(valid->data(), static_cast<UINT>(valid->size()), &info), D3D_OK)
            << "the undamaged file loads";
    }

    // DDS offsets after the four-byte magic: header size at 4, height at 12, width at 16. A 4 x 4
    // picture allows only three levels, which need 84 bytes. Cube flag 0x200 with 0x7C00 names
    // five of the six faces, and 0x200000 marks a volume. DXT1 at 8 x 8 needs four 8-byte blocks,
    // 32 bytes.
    const struct {
        // BMP offsets: the pixel offset at 10, the information header size at 14, width at 18,
        // height at 22, bits at 28, compression at 30 (1 is run-length) and colours used at 46. A
        // height of 0x80000000 cannot be negated in 32 bits.
        const char* name;
        // A TGA header is 18 bytes, so the 30-byte files hold only 12 bytes of pixels, and the
        // run-length one three packets of 128 pixels. A PNG cut to 33 bytes keeps the signature
        // and the whole header chunk but nothing after it. FF D8 and FF D9 are JPEG's start and
        // end markers.
        Bytes file;
    } cases[] = {
        {"unknown signature",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!'}},
        {"DDS header cut short", Cut(dds, 100)},
        {"DDS data one byte short", Cut(dds, dds.size() - 1)},
        {"DDS header size wrong", With32(dds, 4, 100)},
        {"DDS zero width", With32(dds, 16, 0)},
        {"DDS zero height", With32(dds, 12, 0)},
        {"DDS huge width", With32(dds, 16, 100000)},
        {"DDS huge area", With32(With32(dds, 16, 16384), 12, 16384)},
        {"DDS more mip levels than the size allows", MakeDds(4, 4, 4, kDdsArgb8, Bytes(200, 0))},
        {"DDS mip levels beyond the data", MakeDds(4, 4, 3, kDdsArgb8, argb4x4)},
        {"DDS cube with a face missing", MakeDds(4, 4, 1, kDdsArgb8, Bytes(64 * 6, 0), 0x200 | 0x7C00)},
        {"DDS cube of unequal sides", MakeDds(4, 2, 1, kDdsArgb8, Bytes(32 * 6, 0), kDdsCube)},
        {"DDS unknown four-character code", MakeDds(4, 4, 1, {0x4, MAKEFOURCC('A', 'T', 'I', '2'), 0, {}}, argb4x4)},
        {"DDS volume", MakeDds(4, 4, 1, kDdsArgb8, argb4x4, 0x200000)},
        {"DXT1 data cut short", MakeDds(8, 8, 1, kDdsDxt1, Bytes(31, 0))},
        {"TGA pixels cut short", Cut(tga, tga.size() - 1)},
        {"TGA zero width", MakeTga(2, 0, 2, 24, 0x20, Bytes(12, 0))},
        {"TGA huge area", MakeTga(2, 65535, 65535, 24, 0x20, Bytes(12, 0))},
        {"TGA of 30 bytes claiming 16384 x 4096", MakeTga(2, 16384, 4096, 24, 0x20, Bytes(12, 0))},
        {"TGA run-length file of 30 bytes claiming 16384 x 4096",
         MakeTga(10, 16384, 4096, 24, 0x20, {0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0xFF, 1, 2, 3})},
        {"TGA bad pixel depth", MakeTga(2, 2, 2, 17, 0x20, Bytes(12, 0))},
        {"TGA run-length packet cut short", MakeTga(10, 2, 2, 24, 0x20, {0x83, 0xFF})},
        {"TGA run-length pixels missing", MakeTga(10, 2, 2, 24, 0x20, {0x80, 1, 2, 3})},
        {"TGA colour map beyond the file",
         [&] {
             // A 2 x 1 picture of two 8-bit indices that announces a map of 256 24-bit entries,
             // 768 bytes the file does not hold.
             Bytes file = MakeTga(1, 2, 1, 8, 0x20, {0, 0});
             file[1] = 1;
             Put16(file, 5, 256);
             file[7] = 24;
             return file;
         }()},
        {"BMP rows cut short", Cut(bmp, bmp.size() - 5)},
        {"BMP pixel offset beyond the file", With32(bmp, 10, 0x7FFFFFFF)},
        {"BMP zero height", With32(bmp, 22, 0)},
        {"BMP negative width", With32(bmp, 18, static_cast<uint32_t>(-2))},
        {"BMP most negative height", With32(bmp, 22, 0x80000000u)},
        {"BMP information header larger than the file", With32(bmp, 14, 0x10000)},
        {"BMP run-length compression", With32(MakeBmp(2, 2, 8, Bytes(8, 0), Bytes(8, 0)), 30, 1)},
        {"BMP unsupported depth", WithByte(bmp, 28, 7)},
        {"BMP bit fields not contiguous", bitFields},
        {"BMP palette beyond the file", With32(MakeBmp(2, 2, 8, {}, {}), 46, 256)},
        {"PNG cut in half", Cut(png, png.size() / 2)},
        {"PNG header only", Cut(png, 33)},
        {"PNG damaged header checksum", WithByte(png, 29, png[29] ^ 0xFF)},
        {"PNG of a few bytes claiming 4096 x 4096", PngClaiming(png, 4096, 4096)},
        {"PNG of a few bytes claiming 16384 x 4", PngClaiming(png, 16384, 4)},
        {"JPEG cut in half", Cut(jpeg, jpeg.size() / 2)},
        {"JPEG start marker only", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    // Each case must be refused both when a texture is made and when only the information is read,
    // and the out pointer must be left null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            D3DXCreateTextureFromFileInMemory(Device(), c.file.data(), static_cast<UINT>(c.file.size()), &texture),
            D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &info),
                  D3DXERR_INVALIDDATA);
    }
    // The test device counts its own calls, so every refusal must come before any texture is asked
    // for.
    EXPECT_EQ(Device()->CountCalls("CreateTexture"), 0u) << "nothing is created for a file that is refused";
}

// Damaged copies of valid files of every kind, decoded: each is decoded or refused, and nothing is read or
// written out of bounds (the sanitizer build checks that).
TEST(ImageDecoders, SurviveRandomDamage)
{
    // Packets: a run of four copies of one pixel, then three raw pixels, then a run of two.
    Bytes tgaRunLength = {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x81, 13, 14, 15};
    // Type 9, run-length colour-mapped, 4 x 2 with 8-bit indices and a map of three 16-bit entries
    // (the six bytes 1 to 6). After the map come packets of 3 run, 3 raw and 2 raw indices, eight
    // in all; index 3 lies past the map.
    Bytes tgaMapped = MakeTga(9, 4, 2, 8, 0x20, {});
    tgaMapped[1] = 1;
    Put16(tgaMapped, 5, 3);
    tgaMapped[7] = 16;
    Append(tgaMapped, {1, 2, 3, 4, 5, 6, 0x82, 0, 0x02, 1, 2, 3, 0x01, 2, 1});
    Bytes cube;
    for (int block = 0; block < 6 * 3; ++block)  // six faces of three one-block levels
        Append(cube, Bytes(8, static_cast<uint8_t>(block)));
    // Each seed's data fits its header. The DXT5 8 x 4 file holds two 16-byte blocks for level 0
    // and one for 4 x 2, 48 bytes. The 4-bit BMP has 16 palette entries and 5 pixels a row padded
    // to 4 bytes, 12 bytes for 3 rows.
    const Bytes seeds[] = {
        MakeDds(4, 4, 3, kDdsArgb8, Bytes(84, 0x5A)),
        MakeDds(8, 4, 2, kDdsDxt5, Bytes(48, 0xA5)),
        MakeDds(4, 4, 3, kDdsDxt1, cube, kDdsCube),
        MakeTga(10, 6, 1, 24, 0x20, tgaRunLength),
        tgaMapped,
        MakeBmp(5, 3, 4, Bytes(64, 0x80), Bytes(12, 0x21)),
        MakeBmp(3, 2, 16, {}, Bytes(16, 0x3C)),
        ValidPng(),
        ValidJpeg(),
    };
    // A fixed seed damages the files the same way on every run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    for (const Bytes& seed : seeds) {
        // The seed's index in the array.
        SCOPED_TRACE(&seed - seeds);
        Platform::SImageFile image;
        // The undamaged seed must decode, so any other result below is due to the damage; the same
        // image is reused for every decode.
        ASSERT_EQ(Platform::DecodeImageFile(seed.data(), seed.size(), &image), D3D_OK);
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = seed;
            // One to four bytes are replaced at random positions. Every fifth round the file is
            // also cut to a random length below its own, possibly zero.
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i)
                damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            if (round % 5 == 0)
                damaged.resize(random() % damaged.size());
            const HRESULT hr = Platform::DecodeImageFile(damaged.data(), damaged.size(), &image);
            // Any result other than success or invalid data fails the test, printed in hex.
            EXPECT_TRUE(hr == D3D_OK || hr == D3DXERR_INVALIDDATA) << std::hex << hr;
        }
    }
}

TEST_F(ImageFiles, MissingDataIsAnInvalidCall)
{
    // Null data, a zero size, a null device and a null out pointer are each an invalid call rather
    // than invalid data, and none of them sets the texture.
    IDirect3DTexture9* texture = nullptr;
    const Bytes file = MakeDds(1, 1, 1, kDdsArgb8, Bytes(4, 0));
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(Device(), nullptr, 10, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(Device(), file.data(), 0, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(nullptr, file.data(), static_cast<UINT>(file.size()), &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(Device(), file.data(), static_cast<UINT>(file.size()), nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
}

}  // namespace

// Pictures that claim large sizes, or are loaded at a size of their own: each ends in a clear error or a
// texture, holding at its peak no more than a few bytes a pixel of what it makes (the texture's own levels
// included), as the picture is decoded and resampled row by row.
// A picture's information comes from its header: a PNG whose pixel data is damaged still tells its size
// (without the work of decoding it), while loading it is refused.
TEST_F(ImageFiles, InformationComesFromTheHeaderWithoutDecodingThePixels)
{
    // 1024 x 1024 of zeros. Flipping the byte halfway through lands in the compressed pixel data,
    // well past the header.
    Bytes png = MakePng(1024, 1024, Bytes(1024 * 1024 * 4, 0));
    png[png.size() / 2] ^= 0xFF;
    D3DXIMAGE_INFO info{};
    // The information reads the size from the header and succeeds, while making a texture needs
    // the pixels and is refused.
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(png.data(), static_cast<UINT>(png.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, 1024u);
    EXPECT_EQ(info.Height, 1024u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(Device(), png.data(), static_cast<UINT>(png.size()), &texture),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
}

// A picture far larger than its texture is averaged down in its own pixels before the filter weighs it:
// the texture holds the same colours as the filter over the whole picture would give.
TEST_F(ImageFiles, APictureFarLargerThanItsTextureKeepsItsColours)
{
    // Each of the 16 texels covers 64 x 64 source pixels.
    constexpr UINT kSide = 1024, kTexture = 16;
    Bytes pixels(size_t(kSide) * kSide * 4);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kSide + x) * 4];
            p[0] = uint8_t(x / 4);  // red rises to the right
            p[1] = uint8_t(y / 4);  // green downwards
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    const Bytes png = MakePng(kSide, kSide, pixels);
    for (const DWORD filter : {DWORD{D3DX_FILTER_TRIANGLE}, DWORD{D3DX_FILTER_BOX}}) {
        SCOPED_TRACE(filter);
        const auto texture = Load(png, D3DFMT_A8R8G8B8, kTexture, kTexture, 1, filter);
        ASSERT_TRUE(texture);
        const std::vector<uint32_t> argb = Argb(texture.Get());
        for (UINT y = 0; y < kTexture; ++y)
            for (UINT x = 0; x < kTexture; ++x) {
                const uint32_t pixel = argb[y * kTexture + x];
                // The mean of the 64 columns (rows) a texel covers; the triangle filter reaches a little wider
                // but is as symmetric, and at the edges wraps round.
                const double red = (64.0 * x + 31.5) / 4, green = (64.0 * y + 31.5) / 4;
                // Edge texels are left out, for red here and for green below, because the wrapping
                // triangle filter mixes in the far side of the picture.
                if (x > 0 && x + 1 < kTexture)
                    EXPECT_NEAR(double((pixel >> 16) & 0xFF), red, 1.5) << x << "," << y;
                if (y > 0 && y + 1 < kTexture)
                    EXPECT_NEAR(double((pixel >> 8) & 0xFF), green, 1.5) << x << "," << y;
                // Blue and alpha are the same everywhere, so any filter must keep them exactly.
                EXPECT_EQ(pixel & 0xFF, 0x80u);
                EXPECT_EQ(pixel >> 24, 0xFFu);
            }
    }
}

TEST_F(ImageFiles, LargePicturesAreLoadedInBoundedMemory)
{
    // Both files are built before counting starts, so only the load's own allocations are
    // measured.
    const Bytes zeros1024 = MakePng(1024, 1024, Bytes(1024 * 1024 * 4, 0));
    // A quarter of the rows under a header claiming all of them: the data runs out long before the picture.
    const Bytes claimsMore = PngClaiming(MakePng(4096, 1024, Bytes(4096 * 1024 * 4, 0)), 4096, 4096);
    // For the refused case, 0.01 bytes a pixel of 4096 x 4096 is about 168 KB, far below a 64 MiB
    // A8R8G8B8 top level. For the others, 16 bytes a pixel of the top level must cover the level
    // chain, the decode and the resampling.
    const struct {
        const char* name;
        const Bytes& file;
        UINT size;      // of the texture; D3DX_DEFAULT: the picture's
        double pixels;  // of the top level the picture claims or the texture has
        HRESULT expected;
        double bytesPerPixel;  // the most the load may hold at once
    } cases[] = {
        {"picture with far less data than its size needs", claimsMore, D3DX_DEFAULT, 4096.0 * 4096, D3DXERR_INVALIDDATA,
         0.01},
        {"picture loaded at its size with every mip level", zeros1024, D3DX_DEFAULT, 1024.0 * 1024, D3D_OK, 16},
        {"picture resampled to a size given for it", zeros1024, 1536, 1536.0 * 1536, D3D_OK, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = nullptr;
        AllocationCounter::StartPeak();
        // A level count of 0 asks for a full chain. The triangle filter makes the top level and
        // the box filter the levels below it; there is no colour key.
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                      Device(), c.file.data(), static_cast<UINT>(c.file.size()), c.size, c.size, 0, 0, D3DFMT_A8R8G8B8,
                      D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture),
                  c.expected);
        // PeakSinceStart is the most held at once since StartPeak, compared with the case's bytes
        // a pixel times its pixels.
        EXPECT_LE(double(AllocationCounter::PeakSinceStart()), c.bytesPerPixel * c.pixels);
        if (texture)
            texture->Release();
    }
}

// A picture larger than the device's largest texture is refused by its header, whatever its kind and
// whatever is made of it (a texture, a cube texture, a surface's pixels), before its pixels cost any work;
// its information still tells its size. One of the largest size is taken.
TEST_F(ImageFiles, PicturesLargerThanTheDevicesLargestTextureAreRefusedByTheirHeader)
{
    // The device's largest texture is lowered to 64, so the cases need pictures of only 256 or 512
    // a side.
    constexpr UINT kLargest = 64;
    Device()->MutableCaps().MaxTextureWidth = Device()->MutableCaps().MaxTextureHeight = kLargest;
    // A one-level DXT1 cube: (edge / 4) x (edge / 4) blocks of 8 bytes for each of the six faces.
    const auto cube = [](UINT edge) {
        return MakeDds(edge, edge, 1, kDdsDxt1, Bytes(size_t(edge / 4) * (edge / 4) * 8 * 6, 0), kDdsCube);
    };
    // Each picture exceeds 64 in at least one dimension: the JPEG only in width, and the second
    // PNG only in height.
    const struct {
        const char* what;
        Bytes file;
        UINT width, height;
        bool cube;
    } cases[] = {
        {"a PNG", MakePng(8 * kLargest, 8 * kLargest, Bytes(size_t(64) * kLargest * kLargest * 4, 0)), 8 * kLargest,
         8 * kLargest, false},
        {"a PNG higher only", MakePng(1, 8 * kLargest, Bytes(size_t(8) * kLargest * 4, 0)), 1, 8 * kLargest, false},
        {"a JPEG", GreyJpeg(8 * kLargest, 16), 8 * kLargest, 16, false},
        {"a BMP", MakeBmp(4 * kLargest, 4 * kLargest, 0x102030), 4 * kLargest, 4 * kLargest, false},
        {"a TGA", MakeTga(4 * kLargest, 4 * kLargest, 0xFF102030), 4 * kLargest, 4 * kLargest, false},
        {"a DDS", TestSupport::MakeDxt1Dds(8 * kLargest, 1), 8 * kLargest, 8 * kLargest, false},
        {"a cube DDS", cube(8 * kLargest), 8 * kLargest, 8 * kLargest, true},
    };
    // A 64 x 64 target whose top surface receives the surface loads.
    TComRef<IDirect3DTexture9> target;
    ASSERT_EQ(
        Device()->CreateTexture(kLargest, kLargest, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, target.Put(), nullptr),
        D3D_OK);
    TComRef<IDirect3DSurface9> surface;
    ASSERT_EQ(target->GetSurfaceLevel(0, surface.Put()), D3D_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UINT size = static_cast<UINT>(c.file.size());
        D3DXIMAGE_INFO info{};
        // The information must still succeed and report the picture's full size.
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), size, &info), D3D_OK);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        AllocationCounter::StartPeak();
        if (c.cube) {
            IDirect3DCubeTexture9* texture = nullptr;
            EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(Device(), c.file.data(), size, &texture),
                      D3DXERR_INVALIDDATA);
            EXPECT_EQ(texture, nullptr);
        } else {
            IDirect3DTexture9* texture = nullptr;
            EXPECT_EQ(D3DXCreateTextureFromFileInMemory(Device(), c.file.data(), size, &texture), D3DXERR_INVALIDDATA);
            EXPECT_EQ(texture, nullptr);
            EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface.Get(), nullptr, nullptr, c.file.data(), size, nullptr,
                                                      D3DX_DEFAULT, 0, nullptr),
                      D3DXERR_INVALIDDATA);
        }
        // The bound is 64 x 64 = 4096 bytes, less than one 64 x 64 level at a byte a pixel, so no
        // pixels can have been decoded.
        EXPECT_LT(AllocationCounter::PeakSinceStart(), size_t{kLargest} * kLargest) << "nothing decoded";
    }

    // At exactly the largest size both a texture and a cube texture are made, so the limit itself
    // is allowed.
    const Bytes largest = MakePng(kLargest, kLargest, Bytes(size_t(kLargest) * kLargest * 4, 0x40));
    EXPECT_TRUE(Load(largest, D3DFMT_A8R8G8B8));
    const Bytes largestCube = cube(kLargest);
    IDirect3DCubeTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(Device(), largestCube.data(), UINT(largestCube.size()), &texture),
              D3D_OK);
    if (texture)
        texture->Release();
}

// A picture loaded at its own size into X8R8G8B8 takes its bytes, the unused byte as ones, without the
// work of the filters: exactly what the filters give (a colour key that matches no pixel makes the load
// go through them).
TEST_F(ImageFiles, APictureAtItsOwnSizeTakesItsBytesAsTheFiltersWould)
{
    // 9 x 5 pixels whose R, G, B and A are different multiples of the pixel's index, so a swapped
    // or misplaced byte shows.
    constexpr UINT kWidth = 9, kHeight = 5;
    Bytes pixels;
    for (UINT i = 0; i < kWidth * kHeight; ++i)
        Append(pixels, {uint8_t(i * 29), uint8_t(255 - i * 7), uint8_t(i * 113), uint8_t(i * 53)});
    const Bytes png = MakePng(kWidth, kHeight, pixels);
    const D3DCOLOR noPixel = 0x01020304;
    // Makes a texture at the file's own size in X8R8G8B8 with the default filters and the given
    // colour key, and returns its top level's bytes. The adopted reference releases the texture
    // when the lambda returns.
    const auto texture = [&](D3DCOLOR colorKey) {
        IDirect3DTexture9* made = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device(), png.data(), UINT(png.size()), D3DX_DEFAULT_NONPOW2,
                                                      D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, colorKey, nullptr, nullptr, &made),
                  D3D_OK);
        const auto held = TComRef<IDirect3DTexture9>::Adopt(made);
        return made ? LevelBytes(made, 0, kWidth * 4, kHeight) : Bytes();
    };
    // A colour key of 0 means none.
    const Bytes taken = texture(0);
    ASSERT_EQ(taken.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(taken, texture(noPixel));
    // Memory holds B, G, R, X, so byte i takes the pixel's byte 2 - i % 4, and every fourth byte
    // is 0xFF. Pixel 1 (R 29, G 248, B 113, A 53) becomes 113, 248, 29, 0xFF, its alpha dropped.
    for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i], i % 4 == 3 ? 0xFF : pixels[i / 4 * 4 + 2 - i % 4]) << "byte " << i;

    // Loads the picture into an existing 9 x 5 X8R8G8B8 surface, the surface path, which must give
    // the same bytes with or without the colour key.
    const auto loaded = [&](D3DCOLOR colorKey) {
        TComRef<IDirect3DTexture9> target;
        EXPECT_EQ(
            Device()->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, target.Put(), nullptr),
            D3D_OK);
        TComRef<IDirect3DSurface9> surface;
        target->GetSurfaceLevel(0, surface.Put());
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface.Get(), nullptr, nullptr, png.data(), UINT(png.size()),
                                                  nullptr, D3DX_DEFAULT, colorKey, nullptr),
                  D3D_OK);
        return LevelBytes(target.Get(), 0, kWidth * 4, kHeight);
    };
    EXPECT_EQ(loaded(0), taken);
    EXPECT_EQ(loaded(noPixel), taken);
}
