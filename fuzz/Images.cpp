// Image files of every kind decoded from any bytes, and their size asked without decoding.
#include <cstddef>
#include <cstdint>

#include "Platform/D3DX/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Platform::SImageFile image;
    Platform::DecodeImageFile(data, size, &image);
    D3DXIMAGE_INFO info{};
    D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info);
    return 0;
}
