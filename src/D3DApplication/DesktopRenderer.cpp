#include "D3DApplication/DesktopRenderer.h"

#include "Utils/Log.h"

namespace {

uint8_t Red(uint32_t pixel)
{
    return uint8_t(pixel >> 16);
}
uint8_t Green(uint32_t pixel)
{
    return uint8_t(pixel >> 8);
}
uint8_t Blue(uint32_t pixel)
{
    return uint8_t(pixel);
}

int Luma(uint32_t pixel)
{
    return ((65 * Green(pixel)) >> 7) + (Red(pixel) >> 2) + ((13 * Blue(pixel)) >> 7) + 16;
}
int ChromaU(uint32_t pixel)
{
    return ((56 * Blue(pixel)) >> 7) - ((19 * Red(pixel)) >> 7) - ((37 * Green(pixel)) >> 7) + 128;
}
int ChromaV(uint32_t pixel)
{
    return ((56 * Red(pixel)) >> 7) - ((47 * Green(pixel)) >> 7) - ((9 * Blue(pixel)) >> 7) + 128;
}

struct SMacroPixel {
    uint8_t u, y0, v, y1;
};

SMacroPixel MacroPixel(uint32_t p0, uint32_t p1, bool yuvInput)
{
    if (yuvInput)
        return {uint8_t((Blue(p0) + Blue(p1)) >> 1), Red(p0), uint8_t((Green(p0) + Green(p1)) >> 1), Red(p1)};
    return {uint8_t((ChromaU(p0) + ChromaU(p1)) >> 1), uint8_t(Luma(p0)), uint8_t((ChromaV(p0) + ChromaV(p1)) >> 1),
            uint8_t(Luma(p1))};
}

}  // namespace

void PackOverlayFrame(const uint32_t* frame, int width, int height, bool yuvInput, EOverlayFormat format,
                      uint8_t* target, int pitch)
{
    for (int row = 0; row < height; ++row) {
        const uint32_t* pixels = frame + size_t(row) * size_t(width);
        uint8_t* out = target + size_t(row) * size_t(pitch);
        for (int pair = 0; pair < width / 2; ++pair, out += 4) {
            const SMacroPixel m = MacroPixel(pixels[2 * pair], pixels[2 * pair + 1], yuvInput);
            if (format == EOverlayFormat::kUYVY) {
                out[0] = m.u;
                out[1] = m.y0;
                out[2] = m.v;
                out[3] = m.y1;
            } else {
                out[0] = m.y0;
                out[1] = m.u;
                out[2] = m.y1;
                out[3] = m.v;
            }
        }
    }
}

HRESULT OverlayRenderer::Init(int, int)
{
    LogPrintf(g_Log, "Error while creating overlay no overlay formats support.\n");
    return E_FAIL;
}

HRESULT OverlayRenderer::Render(const void*)
{
    return E_FAIL;
}
