// Compiling an effect text into its parameters, techniques and passes, with the shader code of every
// pass. Device-independent: the effect object creates the shaders on its device.
#pragma once

#include "Platform/D3DX/D3DXEffect.h"
#include "Platform/D3DX/HlslSource.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Platform::D3DX {

struct EffectParameter {
    std::string name;
    std::string semantic;
    D3DXPARAMETER_CLASS parameterClass = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    UINT rows = 1;
    UINT columns = 1;
    UINT elements = 0;  // 0 for a single value
    bool rowMajor = false;
    // Floats, integers and booleans: the constant registers, four floats each, one set of
    // registersPerElement per element.
    int firstRegister = -1;
    unsigned registersPerElement = 0;
    std::vector<float> registers;
    // Samplers: their register, the texture parameter their sampler_state names and their states.
    int samplerRegister = -1;
    std::string textureName;
    std::vector<std::pair<DWORD, DWORD>> samplerStates;
};

struct EffectPass {
    std::string name;
    std::vector<std::pair<DWORD, DWORD>> renderStates;
    bool setsVertexShader = false;  // "VertexShader = ..." present; empty code means none (NULL)
    bool setsPixelShader = false;
    std::vector<DWORD> vertexCode;
    std::vector<DWORD> pixelCode;
};

struct EffectTechnique {
    std::string name;
    std::vector<std::unique_ptr<EffectPass>> passes;
};

struct CompiledEffect {
    std::vector<std::unique_ptr<EffectParameter>> parameters;
    std::vector<std::unique_ptr<EffectTechnique>> techniques;
};

struct EffectSource {
    std::string text;
    std::string name = "memory";
    std::vector<std::pair<std::string, std::string>> defines;
    ID3DXInclude* include = nullptr;
};

// False with error lines "name(line,column): error ..." when the text does not compile.
bool CompileEffect(const EffectSource& source, CompiledEffect& effect, std::string& errors);

}  // namespace Platform::D3DX

namespace Platform::D3DX {

// Float, integer and boolean parameters: their values live in constant registers as floats.
bool IsNumeric(const EffectParameter& parameter);

// Fills in a numeric global (floats, integers and booleans: scalars, vectors, matrices and arrays of them)
// whose values start at register firstRegister, with zero values; false for any other type.
bool DescribeNumeric(const HlslGlobal& global, int firstRegister, EffectParameter& parameter);

// The values of a numeric parameter in the order D3DX's SetValue and GetValue use: element by element, a
// matrix row by row. Writing stops at the parameter's size (an integer parameter keeps the whole part of
// a value, a boolean one 1 for any value but 0); reading returns how many values it gave.
void WriteParameterFloats(EffectParameter& parameter, const float* values, size_t count);
size_t ReadParameterFloats(const EffectParameter& parameter, float* values, size_t count);

}  // namespace Platform::D3DX
