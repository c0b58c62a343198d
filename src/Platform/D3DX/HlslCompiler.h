// The HLSL compiler behind D3DXCompileShader and the effect framework: glslang reads the HLSL and writes
// SPIR-V, which travels in the shader code as Platform/D3DX/SpirvComment.h describes.
#pragma once

#include "Platform/D3DX/D3DXShader.h"
#include "Platform/D3DX/HlslSource.h"

#include <string>
#include <utility>
#include <vector>

namespace Platform::D3DX {

struct HlslCompileRequest {
    std::string source;
    std::string name = "memory";  // how error lines name the source
    std::string entryPoint;
    std::string profile;
    std::vector<std::pair<std::string, std::string>> defines;
    ID3DXInclude* include = nullptr;
};

// Compiles one entry point. On failure errors holds the lines "name(line,column): error X3000: text".
bool CompileHlsl(const HlslCompileRequest& request, std::vector<DWORD>& code, std::string& errors);

// Runs the preprocessor over the source with the defines; line breaks are kept, so lines of the result
// are lines of the source.
bool PreprocessHlsl(const HlslCompileRequest& request, std::string& output, std::string& errors);

// The version token of a profile such as "vs_3_0"; 0 for an unknown profile.
DWORD ProfileVersion(const std::string& profile);

// Gives every float global without a register the next free c register and every sampler without one
// the next free s register, in declaration order, by writing ": register(..)" after its name.
std::string AssignRegisters(const std::string& source, const HlslTopLevel& topLevel);

}  // namespace Platform::D3DX
