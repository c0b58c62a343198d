/*
 * Turns byte code into GLSL with two caches in front of the generators. TranslateShader parses the
 * code, checks that its kind matches the caller's, then looks up a process-wide map keyed by kind,
 * cubeStages and the code's tokens. On a miss it asks the disk cache, accepting only text
 * IsTranslatedGlsl approves. Otherwise it translates and stores the result on disk and in the map.
 * The mutex guards only the map and is not held while translating.
 */
#include "Platform/Shaders/ShaderTranslator.h"

#include "Platform/D3DX/CompileCache.h"
#include "Platform/D3DX/SpirvComment.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/GlslGenerators.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace Platform::Shaders {

namespace {

struct CacheKey {
    bool pixel;
    uint32_t cubeStages;
    std::vector<DWORD> code;
    // Orders keys by kind, then cubeStages, then the token vectors compared lexicographically,
    // giving std::map a strict weak order over all three fields.
    bool operator<(const CacheKey& other) const
    {
        if (pixel != other.pixel)
            return pixel < other.pixel;
        return cubeStages != other.cubeStages ? cubeStages < other.cubeStages : code < other.code;
    }
};

std::mutex& CacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<CacheKey, std::string>& Cache()
{
    static std::map<CacheKey, std::string> cache;
    return cache;
}

bool Translate(const ShaderProgram& program, uint32_t cubeStages, std::string& glsl, std::string& error)
{
    std::vector<DWORD> payload;
    // Tagged blocks are joined in stream order, so a payload split over several comment blocks is
    // rebuilt whole. Code with no such block is assembly and goes to the
    // instruction-by-instruction generator.
    for (const CommentBlock& block : program.comments)
        if (block.fourCC == D3DX::kSpirvCommentTag)
            payload.insert(payload.end(), block.data.begin(), block.data.end());
    if (payload.empty())
        return GlslFromProgram(program, cubeStages, glsl, error);
    std::vector<uint32_t> spirv;
    if (!D3DX::DecodeSpirvPayload(payload, spirv)) {
        error = "the compiled program in the shader code is damaged";
        return false;
    }
    return GlslFromSpirv(spirv, program.pixel, program.major, glsl, error);
}

}  // namespace

bool TranslateShader(const DWORD* code, bool pixelShader, uint32_t cubeStages, std::string& glsl, std::string& error)
{
    ShaderProgram program;
    if (!ReadShaderCode(code, program, error))
        return false;
    if (program.pixel != pixelShader) {
        error =
            pixelShader ? "vertex shader code given as a pixel shader" : "pixel shader code given as a vertex shader";
        return false;
    }
    // Only pixel shaders of model 1 read the bound texture kinds; the others share one translation.
    if (!pixelShader || program.major != 1)
        cubeStages = 0;
    // The code stored in the key includes the end token. The length matches the bound
    // ReadShaderCode already scanned with, so it is never 0 here.
    CacheKey key{pixelShader, cubeStages, std::vector<DWORD>(code, code + ShaderCodeLength(code, 1u << 20))};
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        auto it = Cache().find(key);
        if (it != Cache().end()) {
            glsl = it->second;
            return true;
        }
    }
    // What decides the translation, as the key of the cache on disk, where an earlier run of this build may
    // have left it.
    std::string input(pixelShader ? "p" : "v");
    // cubeStages goes in as its four raw bytes in the machine's byte order, followed by the
    // tokens' bytes.
    input.append(reinterpret_cast<const char*>(&cubeStages), sizeof cubeStages);
    input.append(reinterpret_cast<const char*>(key.code.data()), key.code.size() * sizeof(DWORD));
    if (!D3DX::LookUpCompiled("glsl", input, IsTranslatedGlsl, glsl)) {
        if (!Translate(program, cubeStages, glsl, error))
            return false;
        D3DX::StoreCompiled("glsl", input, glsl);
    }
    std::lock_guard<std::mutex> lock(CacheMutex());
    // Two threads can miss at the same time and both translate the same code. emplace keeps
    // whichever entry went in first and does not overwrite it.
    Cache().emplace(std::move(key), glsl);
    return true;
}

bool IsTranslatedGlsl(std::string_view glsl)
{
    // Only printable ASCII and line feeds pass, so a text with tabs, carriage returns or other
    // bytes from a damaged cache file is refused.
    const bool text = std::all_of(glsl.begin(), glsl.end(), [](char c) { return c == '\n' || (c >= ' ' && c <= '~'); });
    return text && glsl.starts_with("#version 330") && glsl.ends_with("}\n") &&
           glsl.find("\nvoid main() {\n") != std::string_view::npos;
}

void InstallShaderTranslator()
{
    GL::SetShaderTranslator(&TranslateShader);
}

}  // namespace Platform::Shaders
