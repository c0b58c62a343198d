// Pictures of the content as they are made (floating-point colours) and the image files they become:
// JPEG for opaque pictures, PNG for pictures with alpha, DDS for the water's normal map and the sky's cube.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SColor {
    float r = 0, g = 0, b = 0, a = 1;
};

SColor Lerp(const SColor& a, const SColor& b, float t);
SColor operator*(const SColor& color, float factor);

class CImage {
public:
    CImage(int width, int height) : m_width(width), m_height(height), m_pixels(size_t(width) * height) {}
    // Every pixel `fill`: a clear picture to paint on takes the colour of what is painted, so that its
    // clear pixels do not darken the edges when the picture is filtered.
    CImage(int width, int height, const SColor& fill)
        : m_width(width), m_height(height), m_pixels(size_t(width) * height, fill)
    {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    SColor& At(int x, int y) { return m_pixels[size_t(y) * m_width + x]; }
    const SColor& At(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
    // Blends `color` over the pixel by its alpha, keeping the larger coverage.
    void Paint(int x, int y, const SColor& color);
    // Rows of bytes B, G, R, A, each channel clamped to 0 .. 1 and rounded.
    std::vector<uint8_t> Bgra() const;
    // Half the size in both directions, each pixel the mean of four.
    CImage Halved() const;
    // The picture stretched to width x height with bilinear filtering.
    CImage Scaled(int width, int height) const;

private:
    int m_width;
    int m_height;
    std::vector<SColor> m_pixels;
};

std::string EncodeJpeg(const CImage& image);
std::string EncodePng(const CImage& image);
// An uncompressed A8R8G8B8 DDS file with the full chain of mip levels.
std::string EncodeDds(const CImage& image);
// An uncompressed A8R8G8B8 cube DDS file, one level, faces in the order +X, -X, +Y, -Y, +Z, -Z.
std::string EncodeCubeDds(const std::array<CImage, 6>& faces);
