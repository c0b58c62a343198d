// Shader byte code of any tokens translated to GLSL, and any words carried as the SPIR-V of compiled HLSL.
// The first byte picks the kind; the rest are the tokens (an end token is added).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3DX/SpirvComment.h"
#include "Platform/Shaders/ShaderTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<DWORD> words((size - 1) / sizeof(DWORD));
    if (!words.empty())
        std::memcpy(words.data(), data + 1, words.size() * sizeof(DWORD));
    const bool pixel = (data[0] & 1) != 0;
    std::vector<DWORD> code;
    if (data[0] & 2) {
        const DWORD version = pixel ? 0xFFFF0300 : 0xFFFE0300;
        code = Platform::D3DX::EncodeSpirvShader(version, std::vector<uint32_t>(words.begin(), words.end()));
    } else {
        code = words;
        code.push_back(0x0000FFFF);
    }
    std::string glsl, error;
    Platform::Shaders::TranslateShader(code.data(), pixel, data[0] >> 2, glsl, error);
    return 0;
}
