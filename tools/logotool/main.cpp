// Draws the loading screen's logo and writes it as a JPEG file: a pond at dusk under a quill-shaped leaf,
// on a dark band that fades out at its edges. Given a size, it draws the settings program's preview
// picture instead: the middle of the same band at that size, each pixel the mean of four samples. With
// --icon it draws the programs' icon into a folder instead (see Icon.h).
//
//     quillmere-logotool <output.jpg> [<width> <height>]
//     quillmere-logotool --icon <folder>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Drawing.h"
#include "Icon.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 320;

// The colour at (x, y) of the logo, in its pixels.
Color Pixel(float x, float y)
{
    // The band: deep blue-green at the top to dusk violet at the bottom.
    Color color = Mix({0.05f, 0.16f, 0.17f}, {0.13f, 0.09f, 0.20f}, y / kHeight);
    // The pond: an ellipse with rings of light on it.
    const float pondU = (x - 320.0f) / 210.0f, pondV = (y - 230.0f) / 48.0f;
    const float pond = std::hypot(pondU, pondV);
    if (pond < 1.0f) {
        const float ring = 0.5f + 0.5f * std::cos(pond * 28.0f);
        color = Mix(color, Mix({0.10f, 0.32f, 0.40f}, {0.55f, 0.78f, 0.80f}, ring * (1.0f - pond)), 0.85f);
    }
    // The quill: a long leaf with its vein, leaning over the pond.
    const float angle = -0.95f;
    const float leaf = Coverage(LeafDistance(x, y, 320.0f, 135.0f, 150.0f, angle));
    color = Mix(color, Mix({0.30f, 0.62f, 0.28f}, {0.78f, 0.90f, 0.45f}, (240.0f - y) / 200.0f), leaf);
    const float c = std::cos(angle), s = std::sin(angle);
    const float u = (x - 320.0f) * c + (y - 135.0f) * s;
    const float v = -(x - 320.0f) * s + (y - 135.0f) * c;
    if (std::fabs(v) < 150.0f)
        color = Mix(color, {0.93f, 0.96f, 0.80f}, Coverage(std::fabs(u) - 1.2f) * leaf);
    // The stem running down to the water.
    if (v > 0.0f && v < 175.0f)
        color = Mix(color, {0.85f, 0.88f, 0.70f}, Coverage(std::fabs(u) - 1.6f));
    // The band fades into black at its edges, so that it sits on the black loading screen.
    const float edge = std::min({x, kWidth - x, y, kHeight - y}) / 40.0f;
    return Mix({0.0f, 0.0f, 0.0f}, color, edge);
}

// The middle of the logo, as high as the logo and as wide as the aspect of `width` x `height` asks,
// drawn at that size.
Color PreviewPixel(int px, int py, int width, int height)
{
    const float scale = float(kHeight) / float(height);
    const float left = (kWidth - width * scale) / 2;
    Color sum{0, 0, 0};
    for (float dy : {0.25f, 0.75f})
        for (float dx : {0.25f, 0.75f}) {
            const Color sample = Pixel(left + (float(px) + dx) * scale, (float(py) + dy) * scale);
            sum = {sum.r + sample.r / 4, sum.g + sample.g / 4, sum.b + sample.b / 4};
        }
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--icon") == 0)
        return WriteIconFiles(argv[2]) ? 0 : 1;
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: quillmere-logotool <output.jpg> [<width> <height>] | --icon <folder>\n");
        return 2;
    }
    const bool preview = argc == 4;
    const int width = preview ? std::atoi(argv[2]) : kWidth;
    const int height = preview ? std::atoi(argv[3]) : kHeight;
    if (width <= 0 || height <= 0 || width > kWidth || height > kHeight) {
        std::fprintf(stderr, "quillmere-logotool: the size must lie within %d x %d\n", kWidth, kHeight);
        return 2;
    }
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Color color = preview ? PreviewPixel(x, y, width, height) : Pixel(float(x) + 0.5f, float(y) + 0.5f);
            unsigned char* out = &pixels[(size_t(y) * width + x) * 3];
            out[0] = static_cast<unsigned char>(std::lround(std::clamp(color.r, 0.0f, 1.0f) * 255.0f));
            out[1] = static_cast<unsigned char>(std::lround(std::clamp(color.g, 0.0f, 1.0f) * 255.0f));
            out[2] = static_cast<unsigned char>(std::lround(std::clamp(color.b, 0.0f, 1.0f) * 255.0f));
        }
    tjhandle jpeg = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const int result =
        jpeg ? tjCompress2(jpeg, pixels.data(), width, 0, height, TJPF_RGB, &data, &size, TJSAMP_444, 92, 0) : -1;
    bool written = false;
    if (result == 0) {
        if (FILE* file = std::fopen(argv[1], "wb")) {
            written = std::fwrite(data, 1, size, file) == size;
            written = std::fclose(file) == 0 && written;
        }
    }
    tjFree(data);
    if (jpeg)
        tjDestroy(jpeg);
    if (!written) {
        std::fprintf(stderr, "quillmere-logotool: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
