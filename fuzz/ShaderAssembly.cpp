// Shader assembly of any text assembled.
#include <cstddef>
#include <cstdint>

#include "Platform/D3DX/D3DXShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both buffers start null, so each is released only if the assembler set it, and either may
    // stay null.
    LPD3DXBUFFER shader = nullptr;
    LPD3DXBUFFER errors = nullptr;
    D3DXAssembleShader(reinterpret_cast<const char*>(data), static_cast<UINT>(size), nullptr, nullptr, 0, &shader,
                       &errors);
    if (shader != nullptr)
        shader->Release();
    if (errors != nullptr)
        errors->Release();
    return 0;
}
