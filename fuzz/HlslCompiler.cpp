// HLSL of any text compiled for the profile the first byte picks, with "main" as the entry point.
#include <cstddef>
#include <cstdint>

#include "Platform/D3DX/D3DXShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_1_1", "ps_1_4", "ps_2_0", "ps_3_0"};
    if (size == 0)
        return 0;
    const char* profile = kProfiles[data[0] % (sizeof kProfiles / sizeof kProfiles[0])];
    LPD3DXBUFFER shader = nullptr;
    LPD3DXBUFFER errors = nullptr;
    D3DXCompileShader(reinterpret_cast<const char*>(data + 1), static_cast<UINT>(size - 1), nullptr, nullptr, "main",
                      profile, 0, &shader, &errors, nullptr);
    if (shader != nullptr)
        shader->Release();
    if (errors != nullptr)
        errors->Release();
    return 0;
}
