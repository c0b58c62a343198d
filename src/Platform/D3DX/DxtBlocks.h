// One 4 x 4 block of the DXT1 to DXT5 compressed formats, as 16 colours (red, green, blue, alpha floats)
// in rows from the top. DXT2 and DXT4 are stored as DXT3 and DXT5; their colour is kept as stored.
#pragma once

#include <cstdint>

#include "Platform/D3D9/D3D9Enums.h"

namespace Platform {

void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, float pixels[16][4]);
// Takes the block's two most different colours as the ends of its palette; DXT1 uses its transparent
// entry for pixels whose alpha is under one half.
void EncodeDxtBlock(D3DFORMAT format, const float pixels[16][4], uint8_t* block);

}  // namespace Platform
