#include "Icon.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "Drawing.h"

namespace {

// The icon is drawn on a square of this many units and sampled down to each size.
constexpr float kUnits = 256.0f;
constexpr int kSamples = 4;

struct Rgba {
    float r, g, b, a;
};

// Signed distance (units) to the rounded square that carries the picture.
float TileDistance(float x, float y)
{
    const float half = kUnits / 2 - 8.0f, radius = 48.0f;
    const float dx = std::max(std::fabs(x - kUnits / 2) - (half - radius), 0.0f);
    const float dy = std::max(std::fabs(y - kUnits / 2) - (half - radius), 0.0f);
    return std::hypot(dx, dy) - radius;
}

// The icon at (x, y) in units; `unitsPerPixel` softens the edges by a pixel of the size drawn.
Rgba IconSample(float x, float y, float unitsPerPixel)
{
    Color color = Mix({0.05f, 0.16f, 0.17f}, {0.13f, 0.09f, 0.20f}, y / kUnits);
    const float pond = std::hypot((x - 128.0f) / 100.0f, (y - 196.0f) / 34.0f);
    if (pond < 1.0f) {
        const float ring = 0.5f + 0.5f * std::cos(pond * 14.0f);
        color = Mix(color, Mix({0.10f, 0.32f, 0.40f}, {0.55f, 0.78f, 0.80f}, ring * (1.0f - pond)), 0.9f);
    }
    // The quill: a leaf leaning over the pond, its vein along it, its stem reaching down to the water.
    const float angle = 0.75f;
    const float leaf = Coverage(LeafDistance(x, y, 124.0f, 100.0f, 118.0f, angle) / unitsPerPixel);
    color = Mix(color, Mix({0.30f, 0.62f, 0.28f}, {0.78f, 0.90f, 0.45f}, (170.0f - y) / 140.0f), leaf);
    const float c = std::cos(angle), s = std::sin(angle);
    const float along = (x - 124.0f) * c + (y - 100.0f) * s;
    const float across = -(x - 124.0f) * s + (y - 100.0f) * c;
    color = Mix(color, {0.93f, 0.96f, 0.80f}, Coverage((std::fabs(across) - 2.0f) / unitsPerPixel) * leaf);
    if (along > 40.0f && along < 112.0f)
        color = Mix(color, {0.85f, 0.88f, 0.70f}, Coverage((std::fabs(across) - 3.0f) / unitsPerPixel));
    return {color.r, color.g, color.b, Coverage(TileDistance(x, y) / unitsPerPixel)};
}

// The icon at `size` pixels, 0xAARRGGBB, top row first; each pixel the mean of kSamples^2 samples.
std::vector<uint32_t> DrawIcon(int size)
{
    const float scale = kUnits / float(size);
    std::vector<uint32_t> pixels;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            Rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba s = IconSample((float(px) + (float(sx) + 0.5f) / kSamples) * scale,
                                              (float(py) + (float(sy) + 0.5f) / kSamples) * scale, scale);
                    // Colours are summed by their coverage, so that the transparent corners do not darken the edge.
                    sum = {sum.r + s.r * s.a, sum.g + s.g * s.a, sum.b + s.b * s.a, sum.a + s.a};
                }
            const auto channel = [](float value) { return uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
            const float alpha = sum.a / (kSamples * kSamples);
            const float weight = sum.a > 0 ? sum.a : 1.0f;
            pixels.push_back(channel(alpha) << 24 | channel(sum.r / weight) << 16 | channel(sum.g / weight) << 8 |
                             channel(sum.b / weight));
        }
    return pixels;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr)
        written = std::fclose(file) == 0 && written;
    if (!written)
        std::fprintf(stderr, "quillmere-logotool: cannot write %s\n", path.c_str());
    return written;
}

bool WritePng(const std::string& path, int size, const std::vector<uint32_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in memory order on a little-endian machine
    if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "quillmere-logotool: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

void PutU16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

// An icon image: the bitmap header, the colours bottom-up, then the AND mask (set where nothing shows).
std::vector<uint8_t> IconImage(int size, const std::vector<uint32_t>& pixels)
{
    const uint32_t maskStride = (uint32_t(size) + 31) / 32 * 4;
    std::vector<uint8_t> bytes;
    for (const uint32_t value : {40u, uint32_t(size), uint32_t(size) * 2})
        PutU32(bytes, value);
    PutU16(bytes, 1);
    PutU16(bytes, 32);
    PutU32(bytes, 0);
    PutU32(bytes, uint32_t(size) * uint32_t(size) * 4 + maskStride * uint32_t(size));
    for (int i = 0; i < 4; ++i)
        PutU32(bytes, 0);
    for (int row = size - 1; row >= 0; --row)
        for (int x = 0; x < size; ++x)
            PutU32(bytes, pixels[size_t(row) * size + x]);
    for (int row = size - 1; row >= 0; --row) {
        std::vector<uint8_t> mask(maskStride, 0);
        for (int x = 0; x < size; ++x)
            if ((pixels[size_t(row) * size + x] >> 24) == 0)
                mask[x / 8] |= uint8_t(0x80 >> (x % 8));
        bytes.insert(bytes.end(), mask.begin(), mask.end());
    }
    return bytes;
}

}  // namespace

bool WriteIconFiles(const char* folder)
{
    const std::string base = std::string(folder) + "/";
    for (const int size : kIconSizes)
        if (!WritePng(base + "quillmere-" + std::to_string(size) + ".png", size, DrawIcon(size)))
            return false;
    std::vector<uint8_t> group;
    PutU16(group, 0);
    PutU16(group, 1);
    PutU16(group, uint32_t(std::size(kIconSizes)));
    uint32_t id = 1;
    for (const int size : kIconSizes) {
        const std::vector<uint8_t> image = IconImage(size, DrawIcon(size));
        if (!WriteBytes(base + "icon-" + std::to_string(size) + ".bin", image))
            return false;
        // A byte each for the width and the height, where 256 is written as 0.
        group.push_back(uint8_t(size));
        group.push_back(uint8_t(size));
        group.push_back(0);
        group.push_back(0);
        PutU16(group, 1);
        PutU16(group, 32);
        PutU32(group, uint32_t(image.size()));
        PutU16(group, id++);
    }
    return WriteBytes(base + "icon-group.bin", group);
}
