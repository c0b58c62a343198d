// The HLSL compiler behind D3DXCompileShader and the effect framework: glslang reads the HLSL and writes
// SPIR-V, which travels in the shader code as Platform/D3DX/SpirvComment.h describes.
#pragma once

#include "Platform/D3DX/D3DXShader.h"
#include "Platform/D3DX/HlslSource.h"

#include <string>
#include <string_view>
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
// `compiled`, when given, receives the top level of the source as compiled: every float global with its
// register, integer and boolean ones as their float registers (see IntegerDeclaration).
bool CompileHlsl(const HlslCompileRequest& request, std::vector<DWORD>& code, std::string& errors,
                 HlslTopLevel* compiled = nullptr);

// What compiling one entry point gave, as the helper process hands it back and the cache on disk keeps it.
struct HlslCompileOutcome {
    bool compiled = false;
    std::string errors;
    std::vector<DWORD> code;
};

std::string PackCompileOutcome(const HlslCompileOutcome& outcome);

// Reads packed bytes back. False unless they are an outcome that compiling for that version token gives:
// whole, and either code of that version as Platform/D3DX/SpirvComment.h describes it or a failure without
// code. Nothing uses an outcome that has not passed here.
bool UnpackCompileOutcome(std::string_view packed, DWORD version, HlslCompileOutcome& outcome);

// Runs the preprocessor over the source with the defines; line breaks are kept, so lines of the result
// are lines of the source.
bool PreprocessHlsl(const HlslCompileRequest& request, std::string& output, std::string& errors);

// The version token of a profile such as "vs_3_0"; 0 for an unknown profile.
DWORD ProfileVersion(const std::string& profile);

// Gives every float global without a register the lowest run of c registers that no other global holds
// and every sampler without one the lowest free s register, in declaration order, by writing
// ": register(..)" after its name.
std::string AssignRegisters(const std::string& source, const HlslTopLevel& topLevel);

// Integer and boolean globals (int, uint, bool and their vectors, arrays of them): Direct3D 9 keeps their
// values as floats in constant registers, one register per value. IntegerShape gives the kind ('i' or
// 'b') and the components of such a type; false for any other type.
bool IntegerShape(const std::string& type, char& kind, unsigned& components);

// The text that replaces the declaration of such a global for the compiler: a float4 register set under
// another name (at register cN when `reg` >= 0) and a static global of the declared name and type
// converted from it, so the program computes with integers and booleans as written.
std::string IntegerDeclaration(const HlslGlobal& global, int reg);

}  // namespace Platform::D3DX
