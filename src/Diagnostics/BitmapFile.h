// Uncompressed 24-bit BMP pictures written from pixels in memory.
#pragma once

#include <cstdint>
#include <string>

// Writes `width` x `height` pixels given as rows of width x 3 bytes (blue, green, red), bottom row first,
// each row padded in the file to a multiple of four bytes as the format demands. False when the file
// cannot be written or the size is empty.
bool SaveBitmapFile(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
