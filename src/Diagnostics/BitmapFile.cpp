/*
 * Writes an uncompressed 24-bit BMP. It builds the 54-byte file and info header in a byte vector
 * through PutLittleEndian, then streams each pixel row followed by zero padding up to its
 * four-byte stride.
 */
#include "Diagnostics/BitmapFile.h"

#include <fstream>
#include <vector>

namespace {

// Appends the low `bytes` bytes of value, least significant first, which is how every BMP header
// field is stored.
void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

bool SaveBitmapFile(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height)
{
    constexpr uint32_t kHeaderSize = 14 + 40;
    // Limits width so that width times three still fits in a signed 32-bit count.
    if (width == 0 || height == 0 || pixels == nullptr || width > 0x7FFFFFFF / 3)
        return false;
    const uint64_t rowBytes = uint64_t(width) * 3;
    // Rounds each row up to a multiple of four: width 5 gives 15 bytes and a stride of 16, so one
    // padding byte per row.
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    const uint64_t imageSize = stride * height;
    // The header's file size field is 32 bits, so the headers plus the padded pixels must fit in
    // it.
    if (imageSize + kHeaderSize > 0xFFFFFFFFu)
        return false;
    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    PutLittleEndian(header, uint32_t(kHeaderSize + imageSize), 4);
    PutLittleEndian(header, 0, 4);
    PutLittleEndian(header, kHeaderSize, 4);
    PutLittleEndian(header, 40, 4);
    PutLittleEndian(header, width, 4);
    PutLittleEndian(header, height, 4);
    PutLittleEndian(header, 1, 2);
    PutLittleEndian(header, 24, 2);
    PutLittleEndian(header, 0, 4);  // no compression
    PutLittleEndian(header, uint32_t(imageSize), 4);
    for (int i = 0; i < 4; ++i)
        PutLittleEndian(header, 0, 4);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    const char padding[3] = {};
    for (uint32_t row = 0; row < height; ++row) {
        file.write(reinterpret_cast<const char*>(pixels + row * rowBytes), std::streamsize(rowBytes));
        file.write(padding, std::streamsize(stride - rowBytes));
    }
    return bool(file);
}
