/*
 * Builds the table that maps each supported Direct3D format to its OpenGL storage. Each row gives
 * an internal format, an upload format and type, a swizzle that restores Direct3D's channel
 * meaning, and an optional CPU converter for layouts OpenGL cannot take directly. The rows are
 * merged with the memory layout from D3D9Formats into FormatInfo records once, on the first
 * FindFormat call. The other helpers read those records. A format without a row makes FindFormat
 * return null.
 */
#include "Platform/OpenGL/GlFormats.h"

#include "Platform/D3D9/D3D9Formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform::GL {

namespace {

uint8_t Expand(uint32_t value, int bits)
{
    // Scales an n-bit field to 0..255, rounding to nearest. A 3-bit 5 gives (1275+3)/7 = 182, 7
    // gives 255 and 0 gives 0.
    uint32_t max = (1u << bits) - 1;
    return uint8_t((value * 255 + max / 2) / max);
}

// A8R3G3B2 and R3G3B2 become B,G,R,A bytes.
void A8R3G3B2ToBgra(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, s += 2, d += 4) {
        // Reads a little-endian 16-bit pixel. Bits 0-1 hold blue, bits 2-4 green, bits 5-7 red,
        // and the high byte is alpha.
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
        // R3G3B2 has no alpha, so it uploads as opaque.
        d[3] = 255;
    }
}
void A4L4ToRg(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, ++s, d += 2) {
        // Low nibble luminance goes to red and high nibble alpha to green, the order kLumAlpha's
        // swizzle expects.
        d[0] = Expand(*s & 15, 4);
        d[1] = Expand(*s >> 4, 4);
    }
}

float SignedField(uint32_t value, int bits)
{
    // Sign-extends the field by shifting it to the top and back. It then divides by 2^(bits-1)-1
    // and clamps, so a 5-bit 16 (-16/15) gives -1.0 and 15 gives 1.0.
    int32_t v = int32_t(value << (32 - bits)) >> (32 - bits);
    float max = float((1 << (bits - 1)) - 1);
    return std::max(float(v) / max, -1.0f);
}

// Mixed signed/unsigned bump formats become RGBA floats: U, V signed, L unsigned, alpha 1.
void L6V5U5ToFloat(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, s += 2, d += 16) {
        uint16_t v = uint16_t(s[0] | (s[1] << 8));
        // U is in bits 0-4, V in bits 5-9, and L is the 6-bit field in bits 10-15, divided by 63.
        float out[4] = {SignedField(v & 31, 5), SignedField((v >> 5) & 31, 5), float(v >> 10) / 63.0f, 1.0f};
        std::memcpy(d, out, sizeof out);
    }
}
void X8L8V8U8ToFloat(const uint8_t* s, uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n; ++i, s += 4, d += 16) {
        // The fourth byte is ignored and alpha is always 1.
        float out[4] = {SignedField(s[0], 8), SignedField(s[1], 8), float(s[2]) / 255.0f, 1.0f};
        std::memcpy(d, out, sizeof out);
    }
}

// Each swizzle lists the source for the red, green, blue and alpha the shader reads, in that
// order.
constexpr GLint kRgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
constexpr GLint kRgb1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
constexpr GLint kRg11[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
constexpr GLint kR111[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
// Single-channel luminance is repeated into colour. kAlphaOnly moves the red channel into alpha
// and reads colour as 0.
constexpr GLint kLum[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
constexpr GLint kLumAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
constexpr GLint kAlphaOnly[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};

// What a format's storage in OpenGL needs beyond the memory layout the device layer knows.
struct GlFormatRow {
    D3DFORMAT format;
    GLenum internalFormat;
    GLenum uploadFormat;
    GLenum uploadType;
    GLint swizzle[4];
    // When set, toGl rewrites pixels into the upload layout, and glBytes is the per-pixel size
    // after that rewrite: R3G3B2 goes from 1 to 4 bytes, L6V5U5 from 2 to 16.
    PixelConverter toGl;
    PixelConverter fromGl;
    // 0 for compressed and depth rows, which carry no upload format or type.
    uint8_t glBytes;
    bool renderTarget;
};

// Expands a constexpr array into a brace list, because a C array member cannot be initialised from
// another array.
#define SW(x)                                                                                                          \
    {                                                                                                                  \
        x[0], x[1], x[2], x[3]                                                                                         \
    }

// Each format's OpenGL storage; its memory layout comes from D3D9Formats.h. The X8 formats are stored
// without alpha, so that reading them back (as BGRA) and blending with their alpha give 1, as Direct3D's
// unused byte does, without touching each pixel; textures whose locks read them back keep that byte
// (WholeInternalFormat).
const GlFormatRow kRows[] = {
    // format, internal, upload format, type, swizzle, toGl, fromGl, glBytes, render target
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, SW(kRgb1), nullptr, nullptr, 3, false},
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgba), nullptr, nullptr, 4, true},
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgb1), nullptr, nullptr, 4, true},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, SW(kRgb1), nullptr, nullptr, 2, true},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, SW(kRgb1), nullptr, nullptr, 2, true},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, SW(kRgba), nullptr, nullptr, 2, true},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, SW(kRgba), nullptr, nullptr, 2, true},
    {D3DFMT_R3G3B2, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgb1), R3G3B2ToBgra, nullptr, 4, false},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, SW(kAlphaOnly), nullptr, nullptr, 1, false},
    {D3DFMT_A8R3G3B2, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(kRgba), A8R3G3B2ToBgra, nullptr, 4, false},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, SW(kRgb1), nullptr, nullptr, 2, true},
    {D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, SW(kRgba), nullptr, nullptr, 4, true},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, SW(kRgba), nullptr, nullptr, 4, true},
    {D3DFMT_X8B8G8R8, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, SW(kRgb1), nullptr, nullptr, 4, true},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, SW(kRg11), nullptr, nullptr, 4, true},
    {D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, SW(kRgba), nullptr, nullptr, 4, true},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, SW(kRgba), nullptr, nullptr, 8, true},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, SW(kLum), nullptr, nullptr, 1, false},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, SW(kLumAlpha), nullptr, nullptr, 2, false},
    {D3DFMT_A4L4, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, SW(kLumAlpha), A4L4ToRg, nullptr, 2, false},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, SW(kRg11), nullptr, nullptr, 2, false},
    {D3DFMT_L6V5U5, GL_RGBA16F, GL_RGBA, GL_FLOAT, SW(kRgba), L6V5U5ToFloat, nullptr, 16, false},
    {D3DFMT_X8L8V8U8, GL_RGBA16F, GL_RGBA, GL_FLOAT, SW(kRgba), X8L8V8U8ToFloat, nullptr, 16, false},
    {D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, SW(kRgba), nullptr, nullptr, 4, false},
    {D3DFMT_V16U16, GL_RG16_SNORM, GL_RG, GL_SHORT, SW(kRg11), nullptr, nullptr, 4, false},
    {D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, SW(kLum), nullptr, nullptr, 2, false},
    {D3DFMT_Q16W16V16U16, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, SW(kRgba), nullptr, nullptr, 8, false},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, SW(kR111), nullptr, nullptr, 2, true},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, SW(kRg11), nullptr, nullptr, 4, true},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, SW(kRgba), nullptr, nullptr, 8, true},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, SW(kR111), nullptr, nullptr, 4, true},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, SW(kRg11), nullptr, nullptr, 8, true},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, SW(kRgba), nullptr, nullptr, 16, true},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    // Depth formats of up to 24 bits, each stored with 24 depth and 8 stencil bits. The 32-bit and float
    // formats are not offered: their precision could not be kept.
    {D3DFMT_D16_LOCKABLE, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_D15S1, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_D24X8, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_D24X4S4, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
    {D3DFMT_D16, GL_DEPTH24_STENCIL8, 0, 0, SW(kRgba), nullptr, nullptr, 0, false},
};

#undef SW

// Merges each row with the layout GetFormatLayout reports. The block size is narrowed to 8 bits,
// and the compressed, depth and stencil flags come from D3D9Formats.
std::vector<FormatInfo> BuildFormats()
{
    std::vector<FormatInfo> formats;
    for (const GlFormatRow& row : kRows) {
        SFormatLayout layout;
        GetFormatLayout(row.format, &layout);
        formats.push_back({uint32_t(row.format),
                           uint8_t(layout.blockBytes),
                           IsCompressedFormat(row.format),
                           row.internalFormat,
                           row.uploadFormat,
                           row.uploadType,
                           {row.swizzle[0], row.swizzle[1], row.swizzle[2], row.swizzle[3]},
                           row.toGl,
                           row.fromGl,
                           row.glBytes,
                           row.renderTarget,
                           IsDepthStencilFormat(row.format),
                           HasStencilBits(row.format)});
    }
    return formats;
}

}  // namespace

const FormatInfo* FindFormat(uint32_t format)
{
    // Built once, on first use. The returned pointers stay valid for the program's life, and
    // lookup is a linear scan.
    static const std::vector<FormatInfo> formats = BuildFormats();
    for (const FormatInfo& info : formats)
        if (info.format == format)
            return &info;
    return nullptr;
}

bool ReadsWithinUnitRange(const FormatInfo& info)
{
    // True for unsigned normalized storage, whose reads always fall in [0, 1]. Signed-normalized
    // and float formats return false.
    switch (info.internalFormat) {
    case GL_R8:
    case GL_RG8:
    case GL_RGB8:
    case GL_RGBA8:
    case GL_RGB565:
    case GL_RGB5_A1:
    case GL_RGBA4:
    case GL_RGB10_A2:
    case GL_R16:
    case GL_RG16:
    case GL_RGBA16:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_DEPTH24_STENCIL8:
        return true;
    default:
        return false;
    }
}

GLenum WholeInternalFormat(const FormatInfo& info)
{
    // Their swizzle still reads alpha as one.
    return info.internalFormat == GL_RGB8 && info.bytes == 4 ? GL_RGBA8 : info.internalFormat;
}

uint32_t RowPitch(const FormatInfo& info, uint32_t width)
{
    // Uses the Direct3D memory layout, so a converted format's pitch is its Direct3D size, not
    // glBytes times the width.
    return FormatRowBytes(D3DFORMAT(info.format), width);
}

uint32_t RowCount(const FormatInfo& info, uint32_t height)
{
    return FormatRowCount(D3DFORMAT(info.format), height);
}

size_t LevelSize(const FormatInfo& info, uint32_t width, uint32_t height)
{
    // Sizes one level in Direct3D memory as pitch times RowCount, both taken from the format
    // layout.
    return size_t(RowPitch(info, width)) * RowCount(info, height);
}

}  // namespace Platform::GL
