// Files of the shader cache on disk, read back as the HLSL compiler and the shader translator read them.
// The first byte picks the kind of entry (bit 0: compiled HLSL, else translated GLSL), how the rest gets
// there (bit 1: as the outcome of a whole entry whose digest is made over it, so that only the check of
// what a compilation gives stands between it and its users; else as the bytes of the file itself) and,
// for HLSL, the stage (bit 2: pixel). Compiled code that passes goes on to the shader translator.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Platform/D3DX/CompileCache.h"
#include "Platform/D3DX/HlslCompiler.h"
#include "Platform/Shaders/ShaderTranslator.h"
#include "Platform/Win32/Diagnostics.h"

namespace {

// A folder of the run's own, removed when the run ends. Its name lives in a plain array, which no exit
// handler outlives.
const char* CacheFolder()
{
    static char folder[4096];
    if (folder[0] == '\0') {
        const std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-shader-cache-XXXXXX").string();
        if (pattern.size() >= sizeof folder || mkdtemp(std::strcpy(folder, pattern.c_str())) == nullptr)
            abort();
        atexit([] { std::filesystem::remove_all(folder); });
        Platform::SetDiagnosticSink([](const char*) {});
    }
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Platform;
    if (size == 0)
        return 0;
    D3DX::EnableCompileCache(CacheFolder());
    const bool hlsl = (data[0] & 1) != 0;
    const bool pixel = (data[0] & 4) != 0;
    const std::string_view kind = hlsl ? "hlsl" : "glsl";
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view input = "input";
    if (data[0] & 2)
        D3DX::StoreCompiled(kind, input, bytes);
    else
        std::ofstream(D3DX::CompiledEntryPath(kind, input), std::ios::binary | std::ios::trunc) << bytes;

    std::string outcome;
    if (!hlsl) {
        D3DX::LookUpCompiled(kind, input, Shaders::IsTranslatedGlsl, outcome);
        return 0;
    }
    const DWORD version = pixel ? 0xFFFF0300 : 0xFFFE0300;
    D3DX::HlslCompileOutcome compiled;
    const auto sound = [&](std::string_view packed) { return D3DX::UnpackCompileOutcome(packed, version, compiled); };
    if (D3DX::LookUpCompiled(kind, input, sound, outcome) && compiled.compiled) {
        // The translation is not kept: the folder holds the one entry under test.
        D3DX::EnableCompileCache("");
        std::string glsl, error;
        Shaders::TranslateShader(compiled.code.data(), pixel, 0, glsl, error);
    }
    return 0;
}
