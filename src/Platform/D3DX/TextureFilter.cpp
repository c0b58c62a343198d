/*
 * Resizes colour images by building, for each destination column and each destination row, a list
 * of weighted source indices (taps), then producing output rows on demand. For each row, its taps
 * blend source rows into one line, and each column's taps blend that line's pixels. CResampledRows
 * holds only that line and one output row. It reads its source through IColorRows, so the source
 * can be decoded row by row. Filter validation and the colour key live here too.
 */
#include "Platform/D3DX/TextureFilter.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Platform/D3DX/D3DXTexture.h"

namespace Platform {

namespace {

// These are the flags allowed beside the filter type; IsValidFilter rejects any other high bit.
constexpr DWORD kFilterFlags =
    D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER | D3DX_FILTER_DITHER_DIFFUSION | D3DX_FILTER_SRGB;

struct STap {
    UINT index;
    float weight;
};

// For each destination pixel along one axis, the source pixels it is made of.
using TapTable = std::vector<std::vector<STap>>;

// Brings an out-of-range index back inside; the double modulo handles negatives, because % keeps
// the dividend's sign. With size 4, index -1 wraps to 3 but mirrors to 0, and index 4 mirrors to
// 3.
UINT Address(long long index, UINT size, bool mirror)
{
    const long long n = size;
    if (!mirror)
        return static_cast<UINT>(((index % n) + n) % n);
    const long long m = ((index % (2 * n)) + 2 * n) % (2 * n);
    return static_cast<UINT>(m < n ? m : 2 * n - 1 - m);
}

void Normalize(std::vector<STap>& taps)
{
    float total = 0.0f;
    for (const STap& tap : taps)
        total += tap.weight;
    for (STap& tap : taps)
        tap.weight /= total;
}

std::vector<STap> PointTaps(UINT d, double scale, UINT size)
{
    // Takes the source pixel under the destination pixel's centre: going from 4 to 2 pixels, d = 1
    // gives floor(1.5 * 2) = 3, and the min keeps rounding inside the source.
    const auto index = static_cast<UINT>(std::floor((d + 0.5) * scale));
    return {{std::min(index, size - 1), 1.0f}};
}

std::vector<STap> LinearTaps(UINT d, double scale, UINT size, bool mirror)
{
    // Puts the destination centre in source coordinates with pixel centres at integers: going from
    // 2 to 4 pixels, d = 0 gives x = -0.25, so index -1 (wrapped to 1) gets 0.25 and index 0 gets
    // 0.75.
    const double x = (d + 0.5) * scale - 0.5;
    const double left = std::floor(x);
    const auto fraction = static_cast<float>(x - left);
    const auto i = static_cast<long long>(left);
    return {{Address(i, size, mirror), 1.0f - fraction}, {Address(i + 1, size, mirror), fraction}};
}

std::vector<STap> TriangleTaps(UINT d, double scale, UINT size, bool mirror)
{
    // The tent is at least one pixel wide, so enlarging still blends neighbours, while shrinking
    // widens the tent to the scale.
    const double radius = std::max(scale, 1.0);
    const double center = (d + 0.5) * scale;
    std::vector<STap> taps;
    for (auto i = static_cast<long long>(std::floor(center - radius));
         i <= static_cast<long long>(std::ceil(center + radius)); ++i) {
        // With scale 2 and d = 0, the centre is 1 and the radius 2, giving weights 0.25, 0.75,
        // 0.75, 0.25 for i = -1..2, normalized to 0.125, 0.375, 0.375, 0.125.
        const double weight = 1.0 - std::fabs(i + 0.5 - center) / radius;
        if (weight > 0.0)
            taps.push_back({Address(i, size, mirror), static_cast<float>(weight)});
    }
    Normalize(taps);
    return taps;
}

std::vector<STap> BoxTaps(UINT d, double scale, UINT size)
{
    // Each destination pixel covers source [d*scale, (d+1)*scale), clipped to the image without
    // wrapping; going from 3 to 2 pixels, d = 0 takes pixel 0 whole and half of pixel 1, giving
    // weights 2/3 and 1/3.
    const double low = d * scale;
    const double high = std::min((d + 1) * scale, static_cast<double>(size));
    std::vector<STap> taps;
    for (auto i = static_cast<UINT>(std::floor(low)); i < size && i < high; ++i) {
        const double overlap = std::min(high, i + 1.0) - std::max(low, static_cast<double>(i));
        if (overlap > 0.0)
            taps.push_back({i, static_cast<float>(overlap)});
    }
    Normalize(taps);
    return taps;
}

TapTable BuildTaps(UINT sourceSize, UINT size, DWORD type, bool mirror)
{
    const double scale = static_cast<double>(sourceSize) / size;
    TapTable table(size);
    for (UINT d = 0; d < size; ++d) {
        switch (type) {
        case D3DX_FILTER_POINT:
            table[d] = PointTaps(d, scale, sourceSize);
            break;
        case D3DX_FILTER_LINEAR:
            table[d] = LinearTaps(d, scale, sourceSize, mirror);
            break;
        case D3DX_FILTER_TRIANGLE:
            table[d] = TriangleTaps(d, scale, sourceSize, mirror);
            break;
        default:
            table[d] = BoxTaps(d, scale, sourceSize);
            break;
        }
    }
    return table;
}

}  // namespace

bool IsValidFilter(DWORD filter)
{
    const DWORD type = filter & 0xFFFF;
    return type >= D3DX_FILTER_NONE && type <= D3DX_FILTER_BOX && (filter & ~0xFFFFu & ~kFilterFlags) == 0;
}

struct CResampledRows::STaps {
    TapTable columns;
    TapTable rows;
};

CResampledRows::CResampledRows(IColorRows& source, UINT width, UINT height, DWORD filter)
    : m_source(source), m_width(width), m_height(height), m_row(static_cast<size_t>(width) * 4)
{
    const DWORD type = filter & 0xFFFF;
    // There are no taps in this case, so Row copies the overlapping pixels, which is also what
    // every filter gives at the same size.
    if (type == D3DX_FILTER_NONE || (width == source.Width() && height == source.Height()))
        return;
    m_taps =
        std::make_unique<STaps>(STaps{BuildTaps(source.Width(), width, type, (filter & D3DX_FILTER_MIRROR_U) != 0),
                                      BuildTaps(source.Height(), height, type, (filter & D3DX_FILTER_MIRROR_V) != 0)});
    m_line.resize(static_cast<size_t>(source.Width()) * 4);
}

CResampledRows::~CResampledRows() = default;

const float* CResampledRows::Row(UINT y)
{
    // m_rowIndex starts at ~0u, so the first call always builds a row.
    if (y == m_rowIndex)
        return m_row.data();
    m_rowIndex = y;
    std::fill(m_row.begin(), m_row.end(), 0.0f);
    if (!m_taps) {
        if (y < m_source.Height())
            std::copy_n(m_source.Row(y), std::min(m_source.Width(), m_width) * 4, m_row.data());
        return m_row.data();
    }
    // The source rows this row is made of, weighed into one line; then the line's columns into the row.
    std::fill(m_line.begin(), m_line.end(), 0.0f);
    // Each source row is used up before the next Row call, because IColorRows keeps only one row
    // valid.
    for (const STap& tap : m_taps->rows[y]) {
        const float* in = m_source.Row(tap.index);
        for (size_t i = 0; i < m_line.size(); ++i)
            m_line[i] += in[i] * tap.weight;
    }
    for (UINT x = 0; x < m_width; ++x) {
        float* out = m_row.data() + static_cast<size_t>(x) * 4;
        for (const STap& tap : m_taps->columns[x])
            for (int c = 0; c < 4; ++c)
                out[c] += m_line[tap.index * 4 + c] * tap.weight;
    }
    return m_row.data();
}

void ResampleRows(IColorRows& source, UINT width, UINT height, DWORD filter, SColorImage* result)
{
    CResampledRows rows(source, width, height, filter);
    result->Allocate(width, height);
    for (UINT y = 0; y < height; ++y)
        std::copy_n(rows.Row(y), static_cast<size_t>(width) * 4, result->At(0, y));
}

void ResampleImage(const SColorImage& source, UINT width, UINT height, DWORD filter, SColorImage* result)
{
    CImageRows rows(source);
    ResampleRows(rows, width, height, filter, result);
}

void ApplyColorKey(SColorImage* image, D3DCOLOR colorKey)
{
    auto byte = [](float value) { return static_cast<DWORD>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    for (UINT y = 0; y < image->height; ++y)
        for (UINT x = 0; x < image->width; ++x) {
            float* p = image->At(x, y);
            // The colour is quantized exactly as a texture byte, so the key must match after
            // rounding: opaque red {1,0,0,1} packs to 0xFFFF0000.
            const D3DCOLOR color = (byte(p[3]) << 24) | (byte(p[0]) << 16) | (byte(p[1]) << 8) | byte(p[2]);
            if (color == colorKey)
                std::fill_n(p, 4, 0.0f);
        }
}

}  // namespace Platform
