#include "Platform/OpenGL/GlFormats.h"

#include <algorithm>
#include <cstring>

namespace Platform::GL {

namespace {

uint8_t Expand(uint32_t value, int bits)
{
    uint32_t max = (1u << bits) - 1;
    return uint8_t((value * 255 + max / 2) / max);
}

// A8R3G3B2 and R3G3B2 become B,G,R,A bytes.
void A8R3G3B2ToBgra(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, s += 2, d += 4) {
        uint16_t v = uint16_t(s[0] | (s[1] << 8));
        d[0] = Expand(v & 3, 2);
        d[1] = Expand((v >> 2) & 7, 3);
        d[2] = Expand((v >> 5) & 7, 3);
        d[3] = uint8_t(v >> 8);
    }
}
void R3G3B2ToBgra(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, ++s, d += 4) {
        d[0] = Expand(*s & 3, 2);
        d[1] = Expand((*s >> 2) & 7, 3);
        d[2] = Expand((*s >> 5) & 7, 3);
        d[3] = 255;
    }
}
void A4L4ToRg(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, ++s, d += 2) {
        d[0] = Expand(*s & 15, 4);
        d[1] = Expand(*s >> 4, 4);
    }
}

float SignedField(uint32_t value, int bits)
{
    int32_t v = int32_t(value << (32 - bits)) >> (32 - bits);
    float max = float((1 << (bits - 1)) - 1);
    return std::max(float(v) / max, -1.0f);
}

// Mixed signed/unsigned bump formats become RGBA floats: U, V signed, L unsigned, alpha 1.
void L6V5U5ToFloat(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, s += 2, d += 16) {
        uint16_t v = uint16_t(s[0] | (s[1] << 8));
        float out[4] = {SignedField(v & 31, 5), SignedField((v >> 5) & 31, 5), float(v >> 10) / 63.0f, 1.0f};
        std::memcpy(d, out, sizeof out);
    }
}
void X8L8V8U8ToFloat(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, s += 4, d += 16) {
        float out[4] = {SignedField(s[0], 8), SignedField(s[1], 8), float(s[2]) / 255.0f, 1.0f};
        std::memcpy(d, out, sizeof out);
    }
}

constexpr GLint kRgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
constexpr GLint kRgb1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
constexpr GLint kRg11[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
constexpr GLint kR111[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
constexpr GLint kLum[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
constexpr GLint kLumAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
constexpr GLint kAlphaOnly[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};

#define SW(x)                                                                                                          \
    {                                                                                                                  \
        x[0], x[1], x[2], x[3]                                                                                         \
    }

const FormatInfo kFormats[] = {
    // format, bytes, compressed, internal, upload format, type, swizzle, toGl, fromGl, glBytes, rt, depth, stencil
    {20, 3, false, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, SW(kRgb1), nullptr, nullptr, 3, false, false, false},
    {21, 4, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgba), nullptr, nullptr, 4, true, false, false},
    {22, 4, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgb1), nullptr, nullptr, 4, true, false, false},
    {23, 2, false, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, SW(kRgb1), nullptr, nullptr, 2, true, false, false},
    {24, 2, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, SW(kRgb1), nullptr, nullptr, 2, true, false,
     false},
    {25, 2, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, SW(kRgba), nullptr, nullptr, 2, true, false,
     false},
    {26, 2, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, SW(kRgba), nullptr, nullptr, 2, true, false,
     false},
    {27, 1, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgb1), R3G3B2ToBgra, nullptr, 4, false, false, false},
    {28, 1, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, SW(kAlphaOnly), nullptr, nullptr, 1, false, false, false},
    {29, 2, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgba), A8R3G3B2ToBgra, nullptr, 4, false, false, false},
    {30, 2, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, SW(kRgb1), nullptr, nullptr, 2, true, false,
     false},
    {31, 4, false, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, SW(kRgba), nullptr, nullptr, 4, true, false,
     false},
    {32, 4, false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, SW(kRgba), nullptr, nullptr, 4, true, false, false},
    {33, 4, false, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, SW(kRgb1), nullptr, nullptr, 4, true, false, false},
    {34, 4, false, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, SW(kRg11), nullptr, nullptr, 4, true, false, false},
    {35, 4, false, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, SW(kRgba), nullptr, nullptr, 4, true, false,
     false},
    {36, 8, false, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, SW(kRgba), nullptr, nullptr, 8, true, false, false},
    {50, 1, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, SW(kLum), nullptr, nullptr, 1, false, false, false},
    {51, 2, false, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, SW(kLumAlpha), nullptr, nullptr, 2, false, false, false},
    {52, 1, false, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, SW(kLumAlpha), A4L4ToRg, nullptr, 2, false, false, false},
    {60, 2, false, GL_RG8_SNORM, GL_RG, GL_BYTE, SW(kRg11), nullptr, nullptr, 2, false, false, false},
    {61, 2, false, GL_RGBA16F, GL_RGBA, GL_FLOAT, SW(kRgba), L6V5U5ToFloat, nullptr, 16, false, false, false},
    {62, 4, false, GL_RGBA16F, GL_RGBA, GL_FLOAT, SW(kRgba), X8L8V8U8ToFloat, nullptr, 16, false, false, false},
    {63, 4, false, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, SW(kRgba), nullptr, nullptr, 4, false, false, false},
    {64, 4, false, GL_RG16_SNORM, GL_RG, GL_SHORT, SW(kRg11), nullptr, nullptr, 4, false, false, false},
    {81, 2, false, GL_R16, GL_RED, GL_UNSIGNED_SHORT, SW(kLum), nullptr, nullptr, 2, false, false, false},
    {110, 8, false, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, SW(kRgba), nullptr, nullptr, 8, false, false, false},
    {111, 2, false, GL_R16F, GL_RED, GL_HALF_FLOAT, SW(kR111), nullptr, nullptr, 2, true, false, false},
    {112, 4, false, GL_RG16F, GL_RG, GL_HALF_FLOAT, SW(kRg11), nullptr, nullptr, 4, true, false, false},
    {113, 8, false, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, SW(kRgba), nullptr, nullptr, 8, true, false, false},
    {114, 4, false, GL_R32F, GL_RED, GL_FLOAT, SW(kR111), nullptr, nullptr, 4, true, false, false},
    {115, 8, false, GL_RG32F, GL_RG, GL_FLOAT, SW(kRg11), nullptr, nullptr, 8, true, false, false},
    {116, 16, false, GL_RGBA32F, GL_RGBA, GL_FLOAT, SW(kRgba), nullptr, nullptr, 16, true, false, false},
    {MakeFourCC('D', 'X', 'T', '1'), 8, true, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0,
     false, false, false},
    {MakeFourCC('D', 'X', 'T', '2'), 16, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0,
     false, false, false},
    {MakeFourCC('D', 'X', 'T', '3'), 16, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0,
     false, false, false},
    {MakeFourCC('D', 'X', 'T', '4'), 16, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0,
     false, false, false},
    {MakeFourCC('D', 'X', 'T', '5'), 16, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0,
     false, false, false},
    // Depth formats of up to 24 bits, each stored with 24 depth and 8 stencil bits. The 32-bit and float
    // formats are not offered: their precision could not be kept.
    {70, 2, false, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false, true, false},
    {73, 2, false, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false, true, true},
    {75, 4, false, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false, true, true},
    {77, 4, false, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false, true, false},
    {79, 4, false, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false, true, true},
    {80, 2, false, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false, true, false},
};

#undef SW

}  // namespace

const FormatInfo* FindFormat(uint32_t format)
{
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

uint32_t RowPitch(const FormatInfo& info, uint32_t width)
{
    if (info.compressed)
        return std::max(1u, (width + 3) / 4) * info.bytes;
    return width * info.bytes;
}

uint32_t RowCount(const FormatInfo& info, uint32_t height)
{
    return info.compressed ? std::max(1u, (height + 3) / 4) : height;
}

size_t LevelSize(const FormatInfo& info, uint32_t width, uint32_t height)
{
    return size_t(RowPitch(info, width)) * RowCount(info, height);
}

}  // namespace Platform::GL
