/*
 * Builds image files in memory for the loader tests. DDS, TGA and BMP headers are laid out byte by
 * byte at fixed offsets with the little-endian Put16 and Put32, and the pixel data is then
 * appended. PNG files come from libpng's simplified write API. The one-colour and DXT1 makers
 * build their pixel data and pass it to the general makers.
 */
#include "Support/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TestSupport {

// Stores the low two bytes, low byte first; at + 1 must lie inside bytes.
void Put16(Bytes& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    // Low half first, so 0x12345678 is stored as 78 56 34 12.
    Put16(bytes, at + 2, value >> 16);
}

uint32_t Get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

Bytes ArgbBytes(std::initializer_list<uint32_t> pixels)
{
    Bytes bytes;
    for (uint32_t pixel : pixels)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(pixel >> (8 * i)));
    return bytes;
}

Bytes MakeDds(uint32_t width, uint32_t height, uint32_t mipCount, const SDdsPixelFormat& pf, const Bytes& data,
              uint32_t caps2)
{
    // The 4-byte magic plus the 124-byte header, whose size is written at offset 4.
    Bytes file(128, 0);
    file[0] = 'D';
    file[1] = 'D';
    file[2] = 'S';
    file[3] = ' ';
    Put32(file, 4, 124);
    // One more flag bit is set only when there is more than one mip level.
    Put32(file, 8, 0x1007 | (mipCount > 1 ? 0x20000 : 0));
    Put32(file, 12, height);
    Put32(file, 16, width);
    Put32(file, 28, mipCount);
    Put32(file, 76, 32);
    Put32(file, 80, pf.flags);
    Put32(file, 84, pf.fourCC);
    Put32(file, 88, pf.bitCount);
    for (int i = 0; i < 4; ++i)
        Put32(file, 92 + 4 * i, pf.masks[i]);
    // The caps field likewise gains bits when there are several levels and when caps2 is nonzero.
    Put32(file, 108, 0x1000 | (mipCount > 1 ? 0x400008 : 0) | (caps2 ? 0x8 : 0));
    Put32(file, 112, caps2);
    Append(file, data);
    return file;
}

Bytes MakeDxt1Dds(uint32_t size, uint32_t levels)
{
    // colour 0 = colour 1 = pure red (R5G6B5 0xF800), every index 0
    const Bytes redBlock = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    Bytes blocks;
    // Each level halves the side, never below 1, and holds max(1, side / 4) squared 8-byte blocks.
    // Size 16 with 3 levels gives 16 + 4 + 1 = 21 blocks, or 168 bytes.
    for (uint32_t level = 0, side = size; level < levels; ++level, side = std::max(1u, side / 2)) {
        const uint32_t count = std::max(1u, side / 4) * std::max(1u, side / 4);
        for (uint32_t block = 0; block < count; ++block)
            Append(blocks, redBlock);
    }
    Bytes file = MakeDds(size, size, levels, kDdsDxt1, blocks);
    // The linear size of the top level, with the flag that says it is given.
    Put32(file, 8, Get32(&file[8]) | 0x80000);
    // For size 16 this is 4 * 4 * 8 = 128 bytes; a side under 4 still counts as one block.
    Put32(file, 20, std::max(1u, size / 4) * std::max(1u, size / 4) * 8);
    return file;
}

Bytes MakeTga(uint8_t imageType, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor, const Bytes& data)
{
    Bytes file(18, 0);
    file[2] = imageType;
    Put16(file, 12, width);
    Put16(file, 14, height);
    file[16] = bits;
    file[17] = descriptor;
    Append(file, data);
    return file;
}

Bytes MakeTga(uint32_t width, uint32_t height, uint32_t argb)
{
    Bytes pixels;
    for (uint32_t i = 0; i < width * height; ++i)
        Append(pixels, ArgbBytes({argb}));
    // Each pixel goes through ArgbBytes, so the 32-bit pixel data is stored low byte first.
    return MakeTga(2, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 32, 8, pixels);
}

Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, const Bytes& palette, const Bytes& rows,
              uint32_t compression)
{
    Bytes file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    // The file size and the pixel-data offset both count the 54-byte header plus the palette, so
    // the rows start right after the palette.
    Put32(file, 2, static_cast<uint32_t>(54 + palette.size() + rows.size()));
    Put32(file, 10, static_cast<uint32_t>(54 + palette.size()));
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<uint32_t>(width));
    Put32(file, 22, static_cast<uint32_t>(height));
    Put16(file, 26, 1);
    Put16(file, 28, bits);
    Put32(file, 30, compression);
    // Palette entries take 4 bytes each, so a 1024-byte palette declares 256 colours.
    Put32(file, 46, static_cast<uint32_t>(palette.size() / 4));
    Append(file, palette);
    Append(file, rows);
    return file;
}

Bytes MakeBmp(uint32_t width, uint32_t height, uint32_t rgb)
{
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, which rounds up to 16.
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        Bytes row(rowBytes, 0);
        for (uint32_t x = 0; x < width; ++x) {
            // The lowest byte of rgb goes first in each pixel, then the middle byte, then the high
            // byte.
            row[x * 3] = static_cast<uint8_t>(rgb);
            row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
        }
        Append(rows, row);
    }
    return MakeBmp(static_cast<int32_t>(width), static_cast<int32_t>(height), 24, {}, rows);
}

Bytes MakePng(uint32_t width, uint32_t height, const Bytes& pixels, png_uint_32 format)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    // With a null buffer the call only reports the size it needs. The second call writes into a
    // buffer of that size, and resize trims it to the bytes written. A row stride of 0 lets libpng
    // derive the stride from the width and format.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    Bytes file(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr));
    file.resize(size);
    return file;
}

}  // namespace TestSupport
