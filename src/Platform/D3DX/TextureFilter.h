// Resizing images with the D3DX filters, and the colour key.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/TexturePixels.h"
#include "Platform/Win32/WinTypes.h"

#include <memory>
#include <vector>

namespace Platform {

// True when `filter` names exactly one of the five filters (its low 16 bits) and only known flags.
bool IsValidFilter(DWORD filter);

// Rows of a picture as colour, asked for by index in any order; a row stays valid until the next call.
// Resampling reads its source through this, so that a picture decoded row by row never has to be held
// whole beside its resampled copy.
class IColorRows {
public:
    virtual ~IColorRows() = default;
    virtual UINT Width() const = 0;
    virtual UINT Height() const = 0;
    virtual const float* Row(UINT y) = 0;
};

// The rows of an image held whole.
class CImageRows final : public IColorRows {
public:
    explicit CImageRows(const SColorImage& image) : m_image(image) {}
    UINT Width() const override { return m_image.width; }
    UINT Height() const override { return m_image.height; }
    const float* Row(UINT y) override { return m_image.At(0, y); }

private:
    const SColorImage& m_image;
};

// A width x height copy of `source` made a row at a time as rows are asked for (see ResampleRows for
// the filters); it holds one source row and one row of its own, and keeps the row asked for last.
class CResampledRows final : public IColorRows {
public:
    CResampledRows(IColorRows& source, UINT width, UINT height, DWORD filter);
    ~CResampledRows() override;
    UINT Width() const override { return m_width; }
    UINT Height() const override { return m_height; }
    const float* Row(UINT y) override;

private:
    struct STaps;
    IColorRows& m_source;
    UINT m_width;
    UINT m_height;
    std::unique_ptr<STaps> m_taps;  // null when the rows are copied
    std::vector<float> m_line;
    std::vector<float> m_row;
    UINT m_rowIndex = ~0u;
};

// Makes a width x height copy of `source`:
// - NONE copies the overlapping pixels and leaves the rest transparent black;
// - POINT takes the nearest source pixel;
// - LINEAR interpolates the four nearest;
// - TRIANGLE weighs the source pixels with a tent as wide as the scale (at least one pixel), so that every
//   source pixel counts equally;
// - BOX averages the source pixels each destination pixel covers (2 x 2 for a mip level).
// At the same size every filter copies. Taps beyond an edge wrap around, or mirror with
// D3DX_FILTER_MIRROR_U / _V. Besides the result it holds a row or two of colour.
void ResampleRows(IColorRows& source, UINT width, UINT height, DWORD filter, SColorImage* result);
void ResampleImage(const SColorImage& source, UINT width, UINT height, DWORD filter, SColorImage* result);

// Turns every pixel whose colour, as an A8R8G8B8 value, equals `colorKey` into transparent black.
void ApplyColorKey(SColorImage* image, D3DCOLOR colorKey);

}  // namespace Platform
