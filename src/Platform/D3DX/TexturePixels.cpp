/*
 * Converts texture surface memory in the formats listed in kFormats to and from SColorImage
 * floats, and answers format queries from the same table. Each public function looks up a format's
 * SFormatDesc by linear search. DecodeSurface and EncodeSurface send block formats through
 * DecodeBlocks and EncodeBlocks, which hand 4 x 4 tiles to the DXT block codec, and send every
 * other format pixel by pixel through DecodePixel and EncodePixel. Packed formats are read as one
 * little-endian word whose fields are rescaled between 0 and their field maximum, while float
 * formats read each channel as a half or single at its byte offset.
 */
#include "Platform/D3DX/TexturePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/D3DX/DxtBlocks.h"

namespace Platform {

namespace {

// Selects the code path: Packed goes through the bit-field word, Half and Single through
// per-channel float loads, and the Dxt kinds through the block codec; DXT2 and DXT4 share the Dxt3
// and Dxt5 kinds.
enum class EEncoding : uint8_t { Packed, Half, Single, Dxt1, Dxt3, Dxt5 };

// Indexes bits and shift in SFormatDesc and the four floats of an SColorImage pixel, in this
// order.
enum EChannel { kRed, kGreen, kBlue, kAlpha };

// Where a format keeps its channels: for packed formats bit fields of one little-endian word, for float
// formats bit offsets of 16- or 32-bit floats. Luminance formats keep the luminance in the red field.
// Padding bits (the X of X8R8G8B8) are written as ones and never read.
struct SFormatDesc {
    D3DFORMAT format;
    EEncoding encoding;
    uint8_t bytes;  // per pixel, or per 4 x 4 block
    // Width of each channel in bits, indexed by EChannel; 0 means the format lacks the channel,
    // which DecodePixel then fills with a default and EncodePixel skips.
    uint8_t bits[4];
    // Lowest bit of each field within the word; for float formats this bit offset is divided by 8
    // to give the channel's byte offset.
    uint8_t shift[4];
    // Set for L formats: the red field holds luminance, which is decoded into all three colours
    // and encoded from Luminance().
    bool luminance;
    // Width and position of the padding field, which EncodePixel fills with ones; 0 bits means no
    // padding.
    uint8_t padBits;
    uint8_t padShift;
};

// A format absent here is not convertible. For packed entries every field must fit within bytes *
// 8 bits, since LoadWord reads exactly that many bytes; for example R5G6B5 keeps red in bits 11 to
// 15, green in 5 to 10 and blue in 0 to 4 of a 2-byte word.
constexpr SFormatDesc kFormats[] = {
    {D3DFMT_A8R8G8B8, EEncoding::Packed, 4, {8, 8, 8, 8}, {16, 8, 0, 24}, false, 0, 0},
    {D3DFMT_X8R8G8B8, EEncoding::Packed, 4, {8, 8, 8, 0}, {16, 8, 0, 0}, false, 8, 24},
    {D3DFMT_R8G8B8, EEncoding::Packed, 3, {8, 8, 8, 0}, {16, 8, 0, 0}, false, 0, 0},
    {D3DFMT_R5G6B5, EEncoding::Packed, 2, {5, 6, 5, 0}, {11, 5, 0, 0}, false, 0, 0},
    {D3DFMT_X1R5G5B5, EEncoding::Packed, 2, {5, 5, 5, 0}, {10, 5, 0, 0}, false, 1, 15},
    {D3DFMT_A1R5G5B5, EEncoding::Packed, 2, {5, 5, 5, 1}, {10, 5, 0, 15}, false, 0, 0},
    {D3DFMT_A4R4G4B4, EEncoding::Packed, 2, {4, 4, 4, 4}, {8, 4, 0, 12}, false, 0, 0},
    {D3DFMT_X4R4G4B4, EEncoding::Packed, 2, {4, 4, 4, 0}, {8, 4, 0, 0}, false, 4, 12},
    {D3DFMT_R3G3B2, EEncoding::Packed, 1, {3, 3, 2, 0}, {5, 2, 0, 0}, false, 0, 0},
    {D3DFMT_A8R3G3B2, EEncoding::Packed, 2, {3, 3, 2, 8}, {5, 2, 0, 8}, false, 0, 0},
    {D3DFMT_A8, EEncoding::Packed, 1, {0, 0, 0, 8}, {0, 0, 0, 0}, false, 0, 0},
    {D3DFMT_A2R10G10B10, EEncoding::Packed, 4, {10, 10, 10, 2}, {20, 10, 0, 30}, false, 0, 0},
    {D3DFMT_A2B10G10R10, EEncoding::Packed, 4, {10, 10, 10, 2}, {0, 10, 20, 30}, false, 0, 0},
    {D3DFMT_A8B8G8R8, EEncoding::Packed, 4, {8, 8, 8, 8}, {0, 8, 16, 24}, false, 0, 0},
    {D3DFMT_X8B8G8R8, EEncoding::Packed, 4, {8, 8, 8, 0}, {0, 8, 16, 0}, false, 8, 24},
    {D3DFMT_G16R16, EEncoding::Packed, 4, {16, 16, 0, 0}, {0, 16, 0, 0}, false, 0, 0},
    {D3DFMT_A16B16G16R16, EEncoding::Packed, 8, {16, 16, 16, 16}, {0, 16, 32, 48}, false, 0, 0},
    {D3DFMT_L8, EEncoding::Packed, 1, {8, 0, 0, 0}, {0, 0, 0, 0}, true, 0, 0},
    {D3DFMT_A8L8, EEncoding::Packed, 2, {8, 0, 0, 8}, {0, 0, 0, 8}, true, 0, 0},
    {D3DFMT_A4L4, EEncoding::Packed, 1, {4, 0, 0, 4}, {0, 0, 0, 4}, true, 0, 0},
    {D3DFMT_L16, EEncoding::Packed, 2, {16, 0, 0, 0}, {0, 0, 0, 0}, true, 0, 0},
    {D3DFMT_R16F, EEncoding::Half, 2, {16, 0, 0, 0}, {0, 0, 0, 0}, false, 0, 0},
    {D3DFMT_G16R16F, EEncoding::Half, 4, {16, 16, 0, 0}, {0, 16, 0, 0}, false, 0, 0},
    {D3DFMT_A16B16G16R16F, EEncoding::Half, 8, {16, 16, 16, 16}, {0, 16, 32, 48}, false, 0, 0},
    {D3DFMT_R32F, EEncoding::Single, 4, {32, 0, 0, 0}, {0, 0, 0, 0}, false, 0, 0},
    {D3DFMT_G32R32F, EEncoding::Single, 8, {32, 32, 0, 0}, {0, 32, 0, 0}, false, 0, 0},
    {D3DFMT_A32B32G32R32F, EEncoding::Single, 16, {32, 32, 32, 32}, {0, 32, 64, 96}, false, 0, 0},
    // Block formats give the precision of their decoded colours, which blend the 5:6:5 end colours.
    {D3DFMT_DXT1, EEncoding::Dxt1, 8, {8, 8, 8, 1}, {0, 0, 0, 0}, false, 0, 0},
    {D3DFMT_DXT2, EEncoding::Dxt3, 16, {8, 8, 8, 4}, {0, 0, 0, 0}, false, 0, 0},
    {D3DFMT_DXT3, EEncoding::Dxt3, 16, {8, 8, 8, 4}, {0, 0, 0, 0}, false, 0, 0},
    {D3DFMT_DXT4, EEncoding::Dxt5, 16, {8, 8, 8, 8}, {0, 0, 0, 0}, false, 0, 0},
    {D3DFMT_DXT5, EEncoding::Dxt5, 16, {8, 8, 8, 8}, {0, 0, 0, 0}, false, 0, 0},
};

// Returns the entry for format, or nullptr when it is not in kFormats; the pointer refers to the
// static table.
const SFormatDesc* FindFormat(D3DFORMAT format)
{
    for (const SFormatDesc& desc : kFormats)
        if (desc.format == format)
            return &desc;
    return nullptr;
}

bool IsBlockEncoding(EEncoding encoding)
{
    return encoding == EEncoding::Dxt1 || encoding == EEncoding::Dxt3 || encoding == EEncoding::Dxt5;
}

// Assembles the bytes least significant first regardless of host byte order, so 3-byte R8G8B8 and
// 8-byte A16B16G16R16 are handled alike; bytes must not exceed 8.
uint64_t LoadWord(const uint8_t* p, unsigned bytes)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

// Inverse of LoadWord: writes the low bytes * 8 bits of value, least significant byte first.
void StoreWord(uint8_t* p, unsigned bytes, uint64_t value)
{
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// All-ones value of a field, for example 31 for 5 bits; 0 bits gives 0.
uint64_t FieldMax(unsigned bits)
{
    return (uint64_t{1} << bits) - 1;
}

// Decodes IEEE binary16. Exponent 0 is subnormal (mantissa times 2^-24), and exponent 31 is
// infinity or NaN. Otherwise the implicit leading bit is added: 0x3C00 has exponent 15 and
// mantissa 0, giving 1024 * 2^(15 - 25) = 1.
float HalfToFloat(uint16_t half)
{
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    if (exponent == 0)
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31)
        return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// Encodes to binary16, rounding with nearbyint. NaN becomes a quiet NaN without its sign.
// Magnitudes from 65520 up become infinity because they would round into exponent 31.
uint16_t FloatToHalf(float value)
{
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value))
        return 0x7E00;
    float magnitude = std::fabs(value);
    if (magnitude >= 65520.0f)  // rounds to beyond the largest half
        return sign | 0x7C00;
    if (magnitude < std::ldexp(1.0f, -14))  // subnormal: multiples of 2^-24
        return sign | static_cast<uint16_t>(std::nearbyint(magnitude * 16777216.0f));
    int exponent = 0;
    const float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent, fraction in [0.5, 1)
    uint32_t mantissa = static_cast<uint32_t>(std::nearbyint(fraction * 2048.0f));  // 11 significant bits
    // Rounding up to 2048 carries into the exponent, so the value becomes the next power of two
    // with mantissa 1024.
    if (mantissa == 2048) {
        mantissa = 1024;
        ++exponent;
    }
    // frexp's exponent is one above the IEEE one because its fraction is below 1: 1.0 gives
    // fraction 0.5 and exponent 1, so biased is 15 and the stored mantissa is 1024 - 1024 = 0,
    // which gives 0x3C00.
    const uint32_t biased = static_cast<uint32_t>(exponent - 1 + 15);
    return static_cast<uint16_t>(sign | (biased << 10) | (mantissa - 1024));
}

// Reads one channel of a Half or Single pixel at byte offset shift / 8; for example green of
// G16R16F sits at byte 2. memcpy reads the float without depending on the pixel's alignment.
float LoadFloatAt(const uint8_t* pixel, const SFormatDesc& desc, int channel)
{
    const uint8_t* p = pixel + desc.shift[channel] / 8;
    if (desc.encoding == EEncoding::Half)
        return HalfToFloat(static_cast<uint16_t>(LoadWord(p, 2)));
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Counterpart of LoadFloatAt; values are stored without clamping, so floats outside 0 to 1 are
// kept.
void StoreFloatAt(uint8_t* pixel, const SFormatDesc& desc, int channel, float value)
{
    uint8_t* p = pixel + desc.shift[channel] / 8;
    if (desc.encoding == EEncoding::Half)
        StoreWord(p, 2, FloatToHalf(value));
    else
        std::memcpy(p, &value, sizeof value);
}

// Channels a format lacks read as 1, except the colour of a format without any colour (A8), which reads 0.
void DecodePixel(const SFormatDesc& desc, const uint8_t* pixel, float* rgba)
{
    const bool hasColor = desc.bits[kRed] || desc.bits[kGreen] || desc.bits[kBlue];
    // Defaults are set first so that only the channels the format stores are overwritten below.
    for (int c = 0; c < 4; ++c)
        rgba[c] = (c == kAlpha || hasColor) ? 1.0f : 0.0f;
    // Packed fields are divided by their field maximum, so a 5-bit value of 16 gives 16/31, about
    // 0.516; float channels are taken as stored.
    if (desc.encoding == EEncoding::Packed) {
        const uint64_t word = LoadWord(pixel, desc.bytes);
        for (int c = 0; c < 4; ++c)
            if (desc.bits[c])
                rgba[c] = static_cast<float>((word >> desc.shift[c]) & FieldMax(desc.bits[c])) /
                          static_cast<float>(FieldMax(desc.bits[c]));
    } else {
        for (int c = 0; c < 4; ++c)
            if (desc.bits[c])
                rgba[c] = LoadFloatAt(pixel, desc, c);
    }
    // Only red was decoded for luminance formats; copying it makes the pixel grey.
    if (desc.luminance)
        rgba[kGreen] = rgba[kBlue] = rgba[kRed];
}

// Thresholds of the 4 x 4 ordered dither, in sixteenths.
constexpr uint8_t kDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Clamps value to 0 to 1 (NaN as 0), scales it to the field range and truncates after adding
// threshold. A threshold of 0.5 rounds to nearest, for example 0.5 in 5 bits gives 15.5 + 0.5 =
// 16; a dither threshold moves the rounding point.
uint64_t Quantize(float value, unsigned bits, float threshold)
{
    const float top = static_cast<float>(FieldMax(bits));
    const float scaled = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f) * top;
    return std::min(static_cast<uint64_t>(scaled + threshold), FieldMax(bits));
}

// Rec. 709 luma weights, used to fold colour into the single field of luminance formats.
float Luminance(const float* rgba)
{
    return 0.2126f * rgba[kRed] + 0.7152f * rgba[kGreen] + 0.0722f * rgba[kBlue];
}

// Float formats store each present channel directly. Packed formats start the word with the
// padding bits set, then OR in each quantized field; fields of 8 bits or more always round to
// nearest, so dither affects only narrower fields.
void EncodePixel(const SFormatDesc& desc, const float* rgba, float ditherThreshold, uint8_t* pixel)
{
    float values[4] = {rgba[kRed], rgba[kGreen], rgba[kBlue], rgba[kAlpha]};
    if (desc.luminance)
        values[kRed] = Luminance(rgba);
    if (desc.encoding != EEncoding::Packed) {
        for (int c = 0; c < 4; ++c)
            if (desc.bits[c])
                StoreFloatAt(pixel, desc, c, values[c]);
        return;
    }
    uint64_t word = desc.padBits ? FieldMax(desc.padBits) << desc.padShift : 0;
    for (int c = 0; c < 4; ++c)
        if (desc.bits[c])
            word |= Quantize(values[c], desc.bits[c], desc.bits[c] < 8 ? ditherThreshold : 0.5f) << desc.shift[c];
    StoreWord(pixel, desc.bytes, word);
}

// Walks the surface in 4 x 4 blocks, one row of blocks per pitch, and decodes each block into 16
// RGBA values in row-major order. Only texels inside the image are copied, so a 5 x 5 image uses 2
// x 2 blocks and the edge blocks contribute one column or row.
void DecodeBlocks(const SFormatDesc& desc, const uint8_t* bits, size_t pitch, SColorImage* image)
{
    float block[16][4];
    for (UINT by = 0; by * 4 < image->height; ++by) {
        const uint8_t* row = bits + by * pitch;
        for (UINT bx = 0; bx * 4 < image->width; ++bx) {
            DecodeDxtBlock(desc.format, row + static_cast<size_t>(bx) * desc.bytes, block);
            for (UINT y = 0; y < 4 && by * 4 + y < image->height; ++y)
                for (UINT x = 0; x < 4 && bx * 4 + x < image->width; ++x)
                    std::copy_n(block[y * 4 + x], 4, image->At(bx * 4 + x, by * 4 + y));
        }
    }
}

// Pixels of a block that lie beyond the surface repeat the nearest pixel inside it.
void EncodeBlocks(const SFormatDesc& desc, const SColorImage& image, uint8_t* bits, size_t pitch)
{
    float block[16][4];
    for (UINT by = 0; by * 4 < image.height; ++by) {
        uint8_t* row = bits + by * pitch;
        for (UINT bx = 0; bx * 4 < image.width; ++bx) {
            // Clamped coordinates fill a partial block: for a 6-wide image the second block column
            // reads x = 4, 5, 5, 5.
            for (UINT y = 0; y < 4; ++y)
                for (UINT x = 0; x < 4; ++x)
                    std::copy_n(image.At(std::min(bx * 4 + x, image.width - 1), std::min(by * 4 + y, image.height - 1)),
                                4, block[y * 4 + x]);
            EncodeDxtBlock(desc.format, block, row + static_cast<size_t>(bx) * desc.bytes);
        }
    }
}

}  // namespace

bool IsConvertibleFormat(D3DFORMAT format)
{
    return FindFormat(format) != nullptr;
}

bool IsBlockCompressed(D3DFORMAT format)
{
    const SFormatDesc* desc = FindFormat(format);
    return desc && IsBlockEncoding(desc->encoding);
}

// Luminance formats report their red field as luminance and 0 red; block formats report the
// decoded precision listed in kFormats. Unknown formats return false and leave traits untouched.
bool GetFormatTraits(D3DFORMAT format, SFormatTraits* traits)
{
    const SFormatDesc* desc = FindFormat(format);
    if (!desc)
        return false;
    *traits = SFormatTraits{};
    traits->red = desc->luminance ? 0 : desc->bits[kRed];
    traits->luminance = desc->luminance ? desc->bits[kRed] : 0;
    traits->green = desc->bits[kGreen];
    traits->blue = desc->bits[kBlue];
    traits->alpha = desc->bits[kAlpha];
    traits->floating = desc->encoding == EEncoding::Half || desc->encoding == EEncoding::Single;
    traits->compressed = IsBlockEncoding(desc->encoding);
    traits->threeBytes = desc->bytes == 3;
    return true;
}

// Only packed formats of up to 4 bytes qualify, so A16B16G16R16, float and DXT formats return
// false. Missing channels get mask 0; R5G6B5 gives 16 bits and masks 0xF800, 0x07E0, 0x001F and 0.
bool GetChannelMasks(D3DFORMAT format, UINT* bitsPerPixel, DWORD masks[4])
{
    const SFormatDesc* desc = FindFormat(format);
    if (!desc || desc->encoding != EEncoding::Packed || desc->bytes > 4)
        return false;
    *bitsPerPixel = desc->bytes * 8u;
    for (int c = 0; c < 4; ++c)
        masks[c] = static_cast<DWORD>(FieldMax(desc->bits[c]) << desc->shift[c]);
    return true;
}

// Block formats count blocks 4 pixels wide, rounded up: DXT1 at width 10 gives 3 blocks of 8
// bytes, so 24. Other formats give width times bytes per pixel.
size_t SurfaceRowBytes(D3DFORMAT format, UINT width)
{
    const SFormatDesc* desc = FindFormat(format);
    if (!desc)
        return 0;
    const size_t units = IsBlockEncoding(desc->encoding) ? (static_cast<size_t>(width) + 3) / 4 : width;
    return units * desc->bytes;
}

// Rows of blocks for DXT, for example height 10 gives 3; pixel rows for other formats.
UINT SurfaceRowCount(D3DFORMAT format, UINT height)
{
    const SFormatDesc* desc = FindFormat(format);
    if (!desc)
        return 0;
    return IsBlockEncoding(desc->encoding) ? (height + 3) / 4 : height;
}

void DecodeSurface(D3DFORMAT format, const uint8_t* bits, size_t pitch, UINT width, UINT height, SColorImage* image)
{
    const SFormatDesc& desc = *FindFormat(format);
    // Sizes the image to the surface, so every texel below is overwritten.
    image->Allocate(width, height);
    if (IsBlockEncoding(desc.encoding)) {
        DecodeBlocks(desc, bits, pitch, image);
        return;
    }
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* row = bits + y * pitch;
        for (UINT x = 0; x < width; ++x)
            DecodePixel(desc, row + static_cast<size_t>(x) * desc.bytes, image->At(x, y));
    }
}

// Writes image.width x image.height pixels, so bits must cover SurfaceRowCount rows of
// SurfaceRowBytes each; block formats ignore dither.
void EncodeSurface(const SColorImage& image, D3DFORMAT format, uint8_t* bits, size_t pitch, bool dither)
{
    const SFormatDesc& desc = *FindFormat(format);
    if (IsBlockEncoding(desc.encoding)) {
        EncodeBlocks(desc, image, bits, pitch);
        return;
    }
    for (UINT y = 0; y < image.height; ++y) {
        uint8_t* row = bits + y * pitch;
        for (UINT x = 0; x < image.width; ++x) {
            // The threshold is centred within its sixteenth: entry 0 gives 0.5/16 and entry 15
            // gives 15.5/16, averaging 0.5 over the pattern, so the mean level is kept.
            const float threshold = dither ? (kDitherMatrix[y & 3][x & 3] + 0.5f) / 16.0f : 0.5f;
            EncodePixel(desc, image.At(x, y), threshold, row + static_cast<size_t>(x) * desc.bytes);
        }
    }
}

}  // namespace Platform
