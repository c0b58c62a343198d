// BMP files: a 14-byte file header ("BM", the offset of the pixels at byte 10), an information header of
// 12 bytes (core) or 40 bytes and more, colour masks, a palette, and rows of pixels padded to 4 bytes,
// from the bottom unless the height is negative. Uncompressed and bit-field images of 1, 4, 8, 16, 24 and
// 32 bits are read; run-length encoded ones are refused.
#include <algorithm>
#include <cstring>

#include "Platform/D3DX/ImageFile.h"

namespace Platform {

namespace {

// The information header starts at byte 14, so a 40-byte header ends and its trailing bit-field
// masks begin at byte 54.
constexpr size_t kFileHeaderSize = 14;
// These three compression values are the only ones ReadMasks accepts; any other, run-length
// encoding included, refuses the file.
constexpr DWORD kCompressionRgb = 0;
constexpr DWORD kCompressionBitFields = 3;
constexpr DWORD kCompressionAlphaBitFields = 6;

// ReadInfoHeader and ReadMasks fill this in, and CBmpReader reads it. Width and height are
// uint64_t so the stride and size products in Read cannot overflow. The masks stay zero for
// palette images.
struct SBmpHeader {
    size_t pixelOffset = 0;
    size_t infoSize = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    bool topDown = false;
    UINT bitCount = 0;
    DWORD compression = kCompressionRgb;
    UINT paletteCount = 0;
    size_t paletteOffset = 0;
    UINT paletteEntryBytes = 4;
    DWORD masks[4] = {};  // red, green, blue, alpha
};

// One channel of a bit-field pixel: a contiguous mask, or none.
struct SField {
    UINT shift = 0;
    uint32_t max = 0;

    // The mask is shifted right until its lowest set bit is bit 0; what remains is contiguous only
    // when it has the form 2^n - 1. For example, 0x03E0 gives shift 5 and max 0x1F, and 0x1F &
    // 0x20 is 0, so it passes. For 0x5, 5 & 6 is 4, so it is refused. A zero mask marks an absent
    // channel and passes.
    bool Set(DWORD mask)
    {
        if (mask == 0)
            return true;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        max = mask;
        return (mask & (mask + 1)) == 0;  // contiguous
    }
    uint8_t Extract(uint32_t pixel, uint8_t absent) const
    {
        if (max == 0)
            return absent;
        // Scales the channel to 0..255. In a 5-bit field, 31 becomes 255 and 16 becomes 131. The
        // uint64_t keeps a 32-bit max times 255 from overflowing.
        return static_cast<uint8_t>(uint64_t{(pixel >> shift) & max} * 255u / max);
    }
};

bool ReadInfoHeader(const uint8_t* data, size_t size, SBmpHeader* h)
{
    // Covers the 12-byte core header. Larger headers are bounded by the infoSize check below.
    if (size < kFileHeaderSize + 12)
        return false;
    h->pixelOffset = ReadLE32(data + 10);
    h->infoSize = ReadLE32(data + 14);
    const uint8_t* info = data + kFileHeaderSize;
    // A core header holds unsigned 16-bit sizes, so its rows always run from the bottom. It has no
    // compression field, so compression stays RGB. Its palette entries are 3 bytes.
    if (h->infoSize == 12) {
        h->width = ReadLE16(info + 4);
        h->height = ReadLE16(info + 6);
        h->bitCount = ReadLE16(info + 10);
        h->paletteEntryBytes = 3;
    } else {
        // Requiring the whole header to lie inside the data also makes the reads up to info + 36
        // valid.
        if (h->infoSize < 40 || h->infoSize > size - kFileHeaderSize)
            return false;
        const auto width = static_cast<int32_t>(ReadLE32(info + 4));
        const auto height = static_cast<int32_t>(ReadLE32(info + 8));
        if (width <= 0 || height == 0)
            return false;
        h->width = static_cast<uint64_t>(width);
        h->topDown = height < 0;
        // The negation is done in 64 bits so that INT32_MIN becomes 2^31 instead of overflowing.
        h->height = h->topDown ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
        h->bitCount = ReadLE16(info + 14);
        h->compression = ReadLE32(info + 16);
        h->paletteCount = ReadLE32(info + 32);
    }
    // ReadMasks moves this past the masks when they follow a 40-byte header.
    h->paletteOffset = kFileHeaderSize + h->infoSize;
    return true;
}

// Bit fields come inside a version 4 or 5 header, or in three or four words after a 40-byte one.
bool ReadMasks(const uint8_t* data, size_t size, SBmpHeader* h)
{
    // Uncompressed 16-bit pixels get 5-5-5 masks, and 24- and 32-bit pixels get 8-8-8 masks with
    // no alpha. Palette images keep zero masks.
    const bool bitFields = h->compression == kCompressionBitFields || h->compression == kCompressionAlphaBitFields;
    if (!bitFields) {
        if (h->compression != kCompressionRgb)
            return false;
        if (h->bitCount == 16) {
            const DWORD masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
            std::copy_n(masks, 4, h->masks);
        } else if (h->bitCount >= 24) {
            const DWORD masks[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0};
            std::copy_n(masks, 4, h->masks);
        }
        return true;
    }
    if (h->bitCount != 16 && h->bitCount != 32)
        return false;
    // A header of 56 bytes or more holds an alpha mask, as does compression 6. Otherwise only
    // three masks are read and alpha stays absent. The masks lie at byte 54 either way: inside a
    // larger header, or right after a 40-byte one.
    const UINT count = (h->compression == kCompressionAlphaBitFields || h->infoSize >= 56) ? 4 : 3;
    const size_t offset = kFileHeaderSize + 40;
    if (offset + count * 4 > size)
        return false;
    for (UINT i = 0; i < count; ++i)
        h->masks[i] = ReadLE32(data + offset + i * 4);
    // Only a 40-byte header keeps the masks outside itself, so only then do they push the palette
    // back.
    if (h->infoSize == 40)
        h->paletteOffset += count * 4;
    return true;
}

// This is the format reported for the file, while the decoded pixels are always A8R8G8B8. A 16-bit
// image with any alpha mask counts as A1R5G5B5, and a green mask of 0x07E0 means R5G6B5.
D3DFORMAT FileFormat(const SBmpHeader& h)
{
    if (h.bitCount <= 8)
        return D3DFMT_P8;
    if (h.bitCount == 24)
        return D3DFMT_R8G8B8;
    if (h.bitCount == 32)
        return h.masks[3] ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (h.masks[3])
        return D3DFMT_A1R5G5B5;
    return h.masks[1] == 0x07E0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
}

class CBmpReader {
public:
    CBmpReader(const uint8_t* data, size_t size, const SBmpHeader& header)
        : m_data(data), m_size(size), m_header(header)
    {}

    HRESULT Read(SImageFile* image)
    {
        // A non-contiguous mask refuses the file before any pixel is read.
        for (int c = 0; c < 4; ++c)
            if (!m_fields[c].Set(m_header.masks[c]))
                return D3DXERR_INVALIDDATA;
        if (m_header.bitCount <= 8 && !ReadPalette())
            return D3DXERR_INVALIDDATA;
        // Rows are padded to 32 bits, but the last row need not be. For example, a width of 3 at
        // 24 bits gives a stride of 12 bytes and a last row of 9 bytes. The sides are already
        // bounded by IsAcceptableImageSize, so these products stay small.
        const uint64_t stride = (m_header.width * m_header.bitCount + 31) / 32 * 4;
        const uint64_t lastRow = (m_header.width * m_header.bitCount + 7) / 8;
        if (m_header.pixelOffset > m_size || (m_header.height - 1) * stride + lastRow > m_size - m_header.pixelOffset)
            return D3DXERR_INVALIDDATA;
        const auto width = static_cast<UINT>(m_header.width);
        const auto height = static_cast<UINT>(m_header.height);
        SImageSurface& surface = StartSingleImage(image, D3DXIFF_BMP, FileFormat(m_header), width, height);
        for (UINT row = 0; row < height; ++row) {
            const uint8_t* source = m_data + m_header.pixelOffset + row * stride;
            // A file row becomes the same surface row when the file is top-down, otherwise the
            // mirrored one.
            const UINT y = m_header.topDown ? row : height - 1 - row;
            for (UINT x = 0; x < width; ++x)
                ReadPixel(source, x, &surface.bytes[y * surface.pitch + static_cast<size_t>(x) * 4]);
        }
        return S_OK;
    }

private:
    // Palettes hold at most 2^bits entries; a shorter one (or a missing count) is read as far as it goes.
    bool ReadPalette()
    {
        if (m_header.bitCount != 1 && m_header.bitCount != 4 && m_header.bitCount != 8)
            return false;
        // A palette count of 0 means the full 2^bits entries, and a larger count is clamped. For
        // example, 300 entries in an 8-bit file gives 256.
        const UINT most = 1u << m_header.bitCount;
        const UINT count = m_header.paletteCount == 0 ? most : std::min(m_header.paletteCount, most);
        const size_t bytes = static_cast<size_t>(count) * m_header.paletteEntryBytes;
        if (m_header.paletteOffset > m_size || bytes > m_size - m_header.paletteOffset)
            return false;
        // Every possible index gets an entry, so an index past the stored palette reads opaque
        // black instead of past the end.
        m_palette.assign(static_cast<size_t>(most) * 4, 0);
        for (UINT i = 0; i < most; ++i)
            m_palette[static_cast<size_t>(i) * 4 + 3] = 255;  // entries past the palette: opaque black
        // Only blue, green and red are copied; the fourth byte of a 4-byte entry is skipped and
        // alpha stays 255.
        for (UINT i = 0; i < count; ++i)
            std::copy_n(m_data + m_header.paletteOffset + static_cast<size_t>(i) * m_header.paletteEntryBytes, 3,
                        &m_palette[static_cast<size_t>(i) * 4]);
        return true;
    }

    void ReadPixel(const uint8_t* row, UINT x, uint8_t* bgra) const
    {
        const UINT bits = m_header.bitCount;
        if (bits <= 8) {
            const size_t bit = static_cast<size_t>(x) * bits;
            // Packed pixels start at the high bits of a byte. For 4 bits and x = 3, the bit is 12,
            // in byte 1, with shift 8 - 4 - 4 = 0, which is the low nibble.
            const UINT index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            std::copy_n(&m_palette[static_cast<size_t>(index) * 4], 4, bgra);
            return;
        }
        const UINT bytes = bits / 8;
        const uint8_t* p = row + static_cast<size_t>(x) * bytes;
        uint32_t pixel = 0;
        // Pixels of 16, 24 and 32 bits are gathered little-endian.
        for (UINT i = 0; i < bytes; ++i)
            pixel |= static_cast<uint32_t>(p[i]) << (8 * i);
        // Bytes go out in B, G, R, A order. A missing colour channel reads 0, and a missing alpha
        // reads 255.
        bgra[0] = m_fields[2].Extract(pixel, 0);
        bgra[1] = m_fields[1].Extract(pixel, 0);
        bgra[2] = m_fields[0].Extract(pixel, 0);
        bgra[3] = m_fields[3].Extract(pixel, 255);
    }

    // Borrowed, not owned: the data must outlive the reader.
    const uint8_t* m_data;
    size_t m_size;
    SBmpHeader m_header;
    SField m_fields[4];
    std::vector<uint8_t> m_palette;
};

// Little-endian writes into an already sized buffer; `at` must leave room.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}

}  // namespace

// Images with alpha are written at 32 bits with a version 4 header whose bit fields include alpha, so
// that readers keep it; others at 24 bits with the plain 40-byte header.
std::vector<uint8_t> EncodeBmp(const uint8_t* pixels, UINT width, UINT height, bool keepAlpha)
{
    const size_t pixelBytes = keepAlpha ? 4 : 3;
    const size_t infoSize = keepAlpha ? 108 : 40;
    // Rows are padded to 4 bytes. For example, a width of 5 at 3 bytes per pixel is 15 bytes,
    // padded to 16.
    const size_t stride = (width * pixelBytes + 3) / 4 * 4;
    const size_t offset = kFileHeaderSize + infoSize;
    // The zero fill supplies the row padding and every header field not written below.
    std::vector<uint8_t> file(offset + stride * height, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    Put32(file, 10, static_cast<uint32_t>(offset));
    Put32(file, 14, static_cast<uint32_t>(infoSize));
    Put32(file, 18, width);
    Put32(file, 22, height);  // positive: rows from the bottom
    // The plane count is always 1.
    Put16(file, 26, 1);
    Put16(file, 28, static_cast<uint32_t>(pixelBytes * 8));
    Put32(file, 30, keepAlpha ? kCompressionBitFields : kCompressionRgb);
    Put32(file, 34, static_cast<uint32_t>(stride * height));
    Put32(file, 38, 2835);  // 72 dots per inch
    Put32(file, 42, 2835);
    if (keepAlpha) {
        // The masks sit at bytes 54 to 66 inside the version 4 header. They match pixels stored as
        // bytes B, G, R, A.
        Put32(file, 54, 0x00FF0000);
        Put32(file, 58, 0x0000FF00);
        Put32(file, 62, 0x000000FF);
        Put32(file, 66, 0xFF000000);
        Put32(file, 70, 0x73524742);  // colour space "sRGB"
    }
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* source = pixels + static_cast<size_t>(y) * width * 4;
        // Source rows run from the top, so source row 0 lands in the last file row.
        uint8_t* row = &file[offset + (height - 1 - y) * stride];
        for (UINT x = 0; x < width; ++x)
            std::copy_n(source + static_cast<size_t>(x) * 4, pixelBytes, row + x * pixelBytes);
    }
    return file;
}

HRESULT DecodeBmp(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit)
{
    SBmpHeader header;
    // The size limit is checked on header values before any bit count check or allocation.
    if (size < 2 || std::memcmp(data, "BM", 2) != 0 || !ReadInfoHeader(data, size, &header) ||
        !ReadMasks(data, size, &header) || !IsAcceptableImageSize(header.width, header.height, limit))
        return D3DXERR_INVALIDDATA;
    const UINT bits = header.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return D3DXERR_INVALIDDATA;
    return CBmpReader(data, size, header).Read(image);
}

}  // namespace Platform
