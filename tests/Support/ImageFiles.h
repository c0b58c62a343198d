// Small image files built in memory (DDS, TGA, BMP and PNG), byte by byte as their formats lay them out, for
// tests of the code that reads them.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<uint8_t>;

// Little-endian values written into and read from a byte array.
void Put16(Bytes& bytes, size_t at, uint32_t value);
void Put32(Bytes& bytes, size_t at, uint32_t value);
uint32_t Get32(const uint8_t* at);
void Append(Bytes& bytes, const Bytes& more);

// Pixels given as A8R8G8B8 values, stored as their bytes B, G, R, A.
Bytes ArgbBytes(std::initializer_list<uint32_t> pixels);

// The 32-byte DDS pixel format: a four-character code, or a bit count with channel masks.
struct SDdsPixelFormat {
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bitCount;
    uint32_t masks[4];  // red, green, blue, alpha
};

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

inline constexpr SDdsPixelFormat kDdsArgb8 = {0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
inline constexpr SDdsPixelFormat kDdsRgb565 = {0x40, 0, 16, {0xF800, 0x07E0, 0x1F, 0}};
inline constexpr SDdsPixelFormat kDdsDxt1 = {0x4, FourCC('D', 'X', 'T', '1'), 0, {0, 0, 0, 0}};
inline constexpr SDdsPixelFormat kDdsDxt5 = {0x4, FourCC('D', 'X', 'T', '5'), 0, {0, 0, 0, 0}};

inline constexpr uint32_t kDdsCube = 0x200 | 0xFC00;

// A DDS file: the header and then `data` as it is (all levels of all faces).
Bytes MakeDds(uint32_t width, uint32_t height, uint32_t mipCount, const SDdsPixelFormat& pf, const Bytes& data,
              uint32_t caps2 = 0);
// A DXT1 DDS file of a square image with `levels` mip levels and its linear size given, every block pure red.
Bytes MakeDxt1Dds(uint32_t size, uint32_t levels);

// A TGA file with the given image type, bits per pixel and descriptor, followed by `data` as it is.
Bytes MakeTga(uint8_t imageType, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor, const Bytes& data);
// An uncompressed 32-bit TGA of one colour (0xAARRGGBB), rows from the bottom.
Bytes MakeTga(uint32_t width, uint32_t height, uint32_t argb);

// A BMP file with a 40-byte information header; `rows` are stored as given (padded, bottom row first
// for a positive height), after the palette of B, G, R, 0 entries.
Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, const Bytes& palette, const Bytes& rows,
              uint32_t compression = 0);
// A 24-bit BMP of one colour (0xRRGGBB), rows padded to four bytes.
Bytes MakeBmp(uint32_t width, uint32_t height, uint32_t rgb);

// A PNG of R, G, B, A bytes per pixel (or G, A / G when `format` says so), written by libpng.
Bytes MakePng(uint32_t width, uint32_t height, const Bytes& pixels, png_uint_32 format = PNG_FORMAT_RGBA);

}  // namespace TestSupport
