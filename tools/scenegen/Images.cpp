/*
 * Holds pictures as floating-point colours and writes them as image files. Every encoder goes
 * through Bgra, which clamps and rounds each channel to a byte. JPEG goes to the platform encoder
 * and PNG to libpng's in-memory writer. DDS gets a header built here, followed by the raw pixels.
 * For a plain DDS, Halved builds the mip chain down to one pixel.
 */
#include "Images.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/D3DX/ImageFile.h"

SColor Lerp(const SColor& a, const SColor& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

SColor operator*(const SColor& color, float factor)
{
    return {color.r * factor, color.g * factor, color.b * factor, color.a};
}

// Points outside the picture are ignored. Coverage keeps the larger alpha: painting alpha 0.3 over
// an opaque pixel mixes in 30% of the new colour, and the pixel stays opaque.
void CImage::Paint(int x, int y, const SColor& color)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    SColor& pixel = At(x, y);
    const float alpha = std::clamp(color.a, 0.0f, 1.0f);
    const float coverage = std::max(pixel.a, alpha);
    pixel = Lerp(pixel, color, alpha);
    pixel.a = coverage;
}

namespace {

uint8_t ToByte(float value)
{
    // For example, 0.5 becomes 127.5 and rounds to 128; values below 0 or above 1 become 0 or 255.
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Writes the four bytes lowest first, the little-endian order of the DDS header.
void AppendLE32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The 128 bytes before the pixels of an A8R8G8B8 DDS file.
std::string DdsHeader(int size, uint32_t levels, bool cube)
{
    constexpr uint32_t kFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000;  // caps, sizes, pitch, format, mips
    constexpr uint32_t kCapsTexture = 0x1000, kCapsComplex = 0x8, kCapsMipMap = 0x400000;
    constexpr uint32_t kCaps2CubeAllFaces = 0x200 | 0xFC00;
    std::string header = "DDS ";
    AppendLE32(header, 124);
    AppendLE32(header, kFlags);
    AppendLE32(header, size);  // height
    AppendLE32(header, size);  // width
    // The pitch is four bytes per pixel of one row; both height and width are written as `size`,
    // so the header takes its dimensions from the width alone.
    AppendLE32(header, size * 4);
    AppendLE32(header, 0);  // depth
    AppendLE32(header, levels);
    // The eleven reserved words bring the header to 76 bytes. The 32-byte pixel format, two caps
    // words and three reserved words then complete the 128.
    for (int i = 0; i < 11; ++i)
        AppendLE32(header, 0);
    AppendLE32(header, 32);          // pixel format size
    AppendLE32(header, 0x40 | 0x1);  // RGB with alpha
    AppendLE32(header, 0);           // no four-character code
    AppendLE32(header, 32);          // bits
    AppendLE32(header, 0x00FF0000);  // red
    AppendLE32(header, 0x0000FF00);  // green
    AppendLE32(header, 0x000000FF);  // blue
    AppendLE32(header, 0xFF000000);  // alpha
    // The complex flag is needed for a cube or a chain of mip levels, and the mip-map flag only
    // for the chain.
    const bool complex = cube || levels > 1;
    AppendLE32(header, kCapsTexture | (complex ? kCapsComplex : 0) | (levels > 1 ? kCapsMipMap : 0));
    AppendLE32(header, cube ? kCaps2CubeAllFaces : 0);
    for (int i = 0; i < 3; ++i)
        AppendLE32(header, 0);
    return header;
}

void AppendPixels(std::string& out, const CImage& image)
{
    const std::vector<uint8_t> bytes = image.Bgra();
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::vector<uint8_t> CImage::Bgra() const
{
    std::vector<uint8_t> bytes;
    bytes.reserve(m_pixels.size() * 4);
    for (const SColor& pixel : m_pixels) {
        bytes.push_back(ToByte(pixel.b));
        bytes.push_back(ToByte(pixel.g));
        bytes.push_back(ToByte(pixel.r));
        bytes.push_back(ToByte(pixel.a));
    }
    return bytes;
}

CImage CImage::Halved() const
{
    // Odd sides round down, and the max keeps at least one pixel. A 3-pixel-wide picture halves to
    // 1 pixel averaged from columns 0 and 1, and column 2 is dropped. A 1-pixel side reuses its
    // one column twice.
    CImage half(std::max(1, m_width / 2), std::max(1, m_height / 2));
    for (int y = 0; y < half.Height(); ++y)
        for (int x = 0; x < half.Width(); ++x) {
            const int x0 = std::min(2 * x, m_width - 1), x1 = std::min(2 * x + 1, m_width - 1);
            const int y0 = std::min(2 * y, m_height - 1), y1 = std::min(2 * y + 1, m_height - 1);
            const SColor& a = At(x0, y0);
            const SColor& b = At(x1, y0);
            const SColor& c = At(x0, y1);
            const SColor& d = At(x1, y1);
            half.At(x, y) = {(a.r + b.r + c.r + d.r) / 4, (a.g + b.g + c.g + d.g) / 4, (a.b + b.b + c.b + d.b) / 4,
                             (a.a + b.a + c.a + d.a) / 4};
        }
    return half;
}

CImage CImage::Scaled(int width, int height) const
{
    CImage scaled(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixel centres are mapped onto each other. Scaling a width of 4 to 2 puts output
            // column 0 at source 0.5, an even mix of columns 0 and 1.
            const float sx = std::clamp((x + 0.5f) * m_width / width - 0.5f, 0.0f, m_width - 1.0f);
            const float sy = std::clamp((y + 0.5f) * m_height / height - 0.5f, 0.0f, m_height - 1.0f);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, m_width - 1), y1 = std::min(y0 + 1, m_height - 1);
            const float fx = sx - x0, fy = sy - y0;
            scaled.At(x, y) = Lerp(Lerp(At(x0, y0), At(x1, y0), fx), Lerp(At(x0, y1), At(x1, y1), fx), fy);
        }
    return scaled;
}

std::string EncodeJpeg(const CImage& image)
{
    const std::vector<uint8_t> bgra = image.Bgra();
    const std::vector<uint8_t> file = Platform::EncodeJpeg(bgra.data(), image.Width(), image.Height());
    return std::string(file.begin(), file.end());
}

std::string EncodePng(const CImage& image)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.Width();
    png.height = image.Height();
    png.format = PNG_FORMAT_BGRA;
    const std::vector<uint8_t> bgra = image.Bgra();
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed. The second call fills a buffer
    // of that size. Either call failing gives an empty string.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, bgra.data(), 0, nullptr))
        return std::string();
    std::string file(size, '\0');
    if (!png_image_write_to_memory(&png, file.data(), &size, 0, bgra.data(), 0, nullptr))
        return std::string();
    file.resize(size);
    return file;
}

std::string EncodeDds(const CImage& image)
{
    // Levels are halved until both sides reach 1: a 256-pixel picture gives nine levels, from 256
    // down to 1.
    std::vector<CImage> levels{image};
    while (levels.back().Width() > 1 || levels.back().Height() > 1)
        levels.push_back(levels.back().Halved());
    std::string file = DdsHeader(image.Width(), static_cast<uint32_t>(levels.size()), false);
    for (const CImage& level : levels)
        AppendPixels(file, level);
    return file;
}

std::string EncodeCubeDds(const std::array<CImage, 6>& faces)
{
    // The header takes its size from the first face. The faces follow in array order, one level
    // each.
    std::string file = DdsHeader(faces[0].Width(), 1, true);
    for (const CImage& face : faces)
        AppendPixels(file, face);
    return file;
}
