// TGA files: an 18-byte header (image type at byte 2, colour map at 3 to 7, size at 12 and 14, bits per
// pixel at 16, descriptor at 17: alpha bits in 0-3, right-to-left in bit 4, top-to-bottom in bit 5), an
// identifier, the colour map and the pixels, raw or run-length encoded in packets that may run on from
// one row to the next.
#include <algorithm>
#include <vector>

#include "Platform/D3DX/ImageFile.h"

namespace Platform {

namespace {

constexpr size_t kHeaderSize = 18;

struct STgaHeader {
    UINT idLength;
    UINT colorMapType;
    UINT imageType;
    UINT mapFirst;
    UINT mapLength;
    UINT mapEntryBits;
    UINT width;
    UINT height;
    UINT pixelBits;
    UINT descriptor;

    UINT BaseType() const { return imageType & 7; }
    bool RunLength() const { return (imageType & 8) != 0; }
    UINT AlphaBits() const { return descriptor & 15; }
};

STgaHeader ReadHeader(const uint8_t* data)
{
    return {data[0],
            data[1],
            data[2],
            ReadLE16(data + 3),
            ReadLE16(data + 5),
            data[7],
            ReadLE16(data + 12),
            ReadLE16(data + 14),
            data[16],
            data[17]};
}

bool IsColorEntrySize(UINT bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

bool IsSupportedHeader(const STgaHeader& h)
{
    const bool knownType = h.BaseType() >= 1 && h.BaseType() <= 3 && (h.imageType & ~0xBu) == 0;
    if (h.colorMapType > 1 || !knownType)
        return false;
    switch (h.BaseType()) {
    case 1:
        return h.colorMapType == 1 && h.pixelBits == 8 && IsColorEntrySize(h.mapEntryBits);
    case 2:
        return IsColorEntrySize(h.pixelBits);
    default:
        return h.pixelBits == 8;
    }
}

// A colour from 2, 3 or 4 bytes as B, G, R, A bytes; 16-bit colours keep their top bit as alpha only when
// the image declares alpha bits.
void ColorFromBytes(const uint8_t* p, UINT bytes, bool useAlphaBit, uint8_t bgra[4])
{
    if (bytes == 2) {
        const uint32_t word = ReadLE16(p);
        auto expand = [](uint32_t five) { return static_cast<uint8_t>((five << 3) | (five >> 2)); };
        bgra[0] = expand(word & 31);
        bgra[1] = expand((word >> 5) & 31);
        bgra[2] = expand((word >> 10) & 31);
        bgra[3] = (useAlphaBit && !(word & 0x8000)) ? 0 : 255;
        return;
    }
    bgra[0] = p[0];
    bgra[1] = p[1];
    bgra[2] = p[2];
    bgra[3] = bytes == 4 ? p[3] : 255;
}

class CTgaReader {
public:
    CTgaReader(const uint8_t* data, size_t size, const STgaHeader& header)
        : m_data(data), m_size(size), m_header(header), m_pixelBytes((header.pixelBits + 7) / 8)
    {}

    HRESULT Read(SImageFile* image)
    {
        m_offset = kHeaderSize + m_header.idLength;
        if (m_header.colorMapType == 1 && !ReadColorMap())
            return D3DXERR_INVALIDDATA;
        const size_t count = static_cast<size_t>(m_header.width) * m_header.height;
        // Checked before anything is allocated, so that a short file claiming a huge image fails at once.
        if (!Available(LeastPixelBytes(count)))
            return D3DXERR_INVALIDDATA;
        std::vector<uint8_t> pixels(count * 4);
        if (!(m_header.RunLength() ? ReadRunLength(pixels.data(), count) : ReadRaw(pixels.data(), count)))
            return D3DXERR_INVALIDDATA;
        Place(pixels, StartSingleImage(image, D3DXIFF_TGA, FileFormat(), m_header.width, m_header.height));
        if (m_header.BaseType() == 1 && m_mapHasAlpha)
            image->textureFormat = D3DFMT_A8R8G8B8;
        return S_OK;
    }

private:
    D3DFORMAT FileFormat() const
    {
        switch (m_header.BaseType()) {
        case 1:
            return D3DFMT_P8;
        case 3:
            return D3DFMT_L8;
        default:
            break;
        }
        switch (m_header.pixelBits) {
        case 15:
            return D3DFMT_X1R5G5B5;
        case 16:
            return m_header.AlphaBits() ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        case 24:
            return D3DFMT_R8G8B8;
        default:
            return D3DFMT_A8R8G8B8;
        }
    }

    // The fewest bytes that can hold count pixels: all of them raw, or packets of at most 128 pixels that
    // each take a header byte and at least one pixel.
    size_t LeastPixelBytes(size_t count) const
    {
        if (!m_header.RunLength())
            return count * m_pixelBytes;
        constexpr size_t kLongestPacket = 128;
        return (count + kLongestPacket - 1) / kLongestPacket * (1 + m_pixelBytes);
    }

    bool Available(size_t bytes) const { return m_offset <= m_size && bytes <= m_size - m_offset; }

    bool ReadColorMap()
    {
        const UINT entryBytes = (m_header.mapEntryBits + 7) / 8;
        const size_t bytes = static_cast<size_t>(m_header.mapLength) * entryBytes;
        if (!Available(bytes))
            return false;
        // Only palette images read their map, whose entry size the header check allowed; any other image
        // may carry a map of any entry size, which is skipped.
        if (m_header.BaseType() != 1) {
            m_offset += bytes;
            return true;
        }
        const bool useAlphaBit = m_header.mapEntryBits == 16 && m_header.AlphaBits() > 0;
        m_colorMap.resize(static_cast<size_t>(m_header.mapLength) * 4);
        for (UINT i = 0; i < m_header.mapLength; ++i) {
            ColorFromBytes(m_data + m_offset + static_cast<size_t>(i) * entryBytes, entryBytes, useAlphaBit,
                           &m_colorMap[static_cast<size_t>(i) * 4]);
            m_mapHasAlpha |= m_colorMap[static_cast<size_t>(i) * 4 + 3] != 255;
        }
        m_offset += bytes;
        return true;
    }

    // One pixel's stored bytes as B, G, R, A. Indices outside the colour map give opaque black.
    void Convert(const uint8_t* p, uint8_t* bgra) const
    {
        switch (m_header.BaseType()) {
        case 1: {
            const UINT index = p[0];
            if (index >= m_header.mapFirst && index - m_header.mapFirst < m_header.mapLength) {
                std::copy_n(&m_colorMap[static_cast<size_t>(index - m_header.mapFirst) * 4], 4, bgra);
            } else {
                std::fill_n(bgra, 3, 0);
                bgra[3] = 255;
            }
            return;
        }
        case 3:
            std::fill_n(bgra, 3, p[0]);
            bgra[3] = 255;
            return;
        default:
            ColorFromBytes(p, m_pixelBytes, m_header.pixelBits == 16 && m_header.AlphaBits() > 0, bgra);
        }
    }

    bool ReadRaw(uint8_t* out, size_t count)
    {
        if (!Available(count * m_pixelBytes))
            return false;
        for (size_t i = 0; i < count; ++i)
            Convert(m_data + m_offset + i * m_pixelBytes, out + i * 4);
        return true;
    }

    // A packet that would run past the last pixel is cut to it.
    bool ReadRunLength(uint8_t* out, size_t count)
    {
        size_t done = 0;
        while (done < count) {
            if (!Available(1))
                return false;
            const UINT packet = m_data[m_offset++];
            const size_t length = std::min<size_t>((packet & 0x7F) + 1, count - done);
            const bool run = (packet & 0x80) != 0;
            if (!Available((run ? 1 : length) * m_pixelBytes))
                return false;
            for (size_t i = 0; i < length; ++i)
                Convert(m_data + m_offset + (run ? 0 : i) * m_pixelBytes, out + (done + i) * 4);
            m_offset += (run ? 1 : length) * m_pixelBytes;
            done += length;
        }
        return true;
    }

    void Place(const std::vector<uint8_t>& pixels, SImageSurface& surface) const
    {
        const bool topDown = (m_header.descriptor & 0x20) != 0;
        const bool rightToLeft = (m_header.descriptor & 0x10) != 0;
        for (UINT row = 0; row < m_header.height; ++row) {
            const UINT y = topDown ? row : m_header.height - 1 - row;
            for (UINT column = 0; column < m_header.width; ++column) {
                const UINT x = rightToLeft ? m_header.width - 1 - column : column;
                std::copy_n(&pixels[(static_cast<size_t>(row) * m_header.width + column) * 4], 4,
                            &surface.bytes[y * surface.pitch + static_cast<size_t>(x) * 4]);
            }
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    STgaHeader m_header;
    UINT m_pixelBytes;
    size_t m_offset = 0;
    std::vector<uint8_t> m_colorMap;
    bool m_mapHasAlpha = false;
};

}  // namespace

bool LooksLikeTga(const uint8_t* data, size_t size)
{
    return size >= kHeaderSize && IsSupportedHeader(ReadHeader(data));
}

HRESULT DecodeTga(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit)
{
    if (!LooksLikeTga(data, size))
        return D3DXERR_INVALIDDATA;
    const STgaHeader header = ReadHeader(data);
    if (!IsAcceptableImageSize(header.width, header.height, limit))
        return D3DXERR_INVALIDDATA;
    return CTgaReader(data, size, header).Read(image);
}

}  // namespace Platform
