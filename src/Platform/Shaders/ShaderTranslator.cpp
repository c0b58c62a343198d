#include "Platform/Shaders/ShaderTranslator.h"

#include "Platform/D3DX/SpirvComment.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/GlslGenerators.h"

#include <map>
#include <mutex>

namespace Platform::Shaders {

namespace {

struct CacheKey {
    bool pixel;
    std::vector<DWORD> code;
    bool operator<(const CacheKey& other) const {
        return pixel != other.pixel ? pixel < other.pixel : code < other.code;
    }
};

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<CacheKey, std::string>& Cache() {
    static std::map<CacheKey, std::string> cache;
    return cache;
}

bool Translate(const ShaderProgram& program, std::string& glsl, std::string& error) {
    std::vector<DWORD> payload;
    for (const CommentBlock& block : program.comments)
        if (block.fourCC == D3DX::kSpirvCommentTag) payload.insert(payload.end(), block.data.begin(), block.data.end());
    if (payload.empty()) return GlslFromProgram(program, glsl, error);
    std::vector<uint32_t> spirv;
    if (!D3DX::DecodeSpirvPayload(payload, spirv)) {
        error = "the compiled program in the shader code is damaged";
        return false;
    }
    return GlslFromSpirv(spirv, program.pixel, program.major, glsl, error);
}

}  // namespace

bool TranslateShader(const DWORD* code, bool pixelShader, std::string& glsl, std::string& error) {
    ShaderProgram program;
    if (!ReadShaderCode(code, program, error)) return false;
    if (program.pixel != pixelShader) {
        error = pixelShader ? "vertex shader code given as a pixel shader" : "pixel shader code given as a vertex shader";
        return false;
    }
    CacheKey key{pixelShader, std::vector<DWORD>(code, code + ShaderCodeLength(code, 1u << 20))};
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        auto it = Cache().find(key);
        if (it != Cache().end()) {
            glsl = it->second;
            return true;
        }
    }
    if (!Translate(program, glsl, error)) return false;
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache().emplace(std::move(key), glsl);
    return true;
}

void InstallShaderTranslator() { GL::SetShaderTranslator(&TranslateShader); }

}  // namespace Platform::Shaders
