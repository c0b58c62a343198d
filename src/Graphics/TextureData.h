// What the texture loader gets for one image: the file's bytes and how the image is to be loaded.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/D3D9/D3D9.h"

// An image file's bytes.
struct TextureData {
    const void* data = nullptr;
    UINT length = 0;
};

// What a map kind's Load gets besides the bytes: the size to load at (after the size modifier; 0 takes the
// file's size), the image name as the record lists it, the record's image count and this image's index,
// and how many top mip levels of a DDS file to drop.
struct TextureInfo {
    UINT width = 0;
    UINT height = 0;
    std::string name;
    UINT count = 1;
    UINT index = 0;
    int32_t skipLevels = 0;
};
