// The two GLSL generators behind TranslateShader: one for assembly byte code, one for the SPIR-V of
// compiled HLSL, and the pieces of the device interface they share.
#pragma once

#include "Platform/Shaders/ShaderCode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Shaders {

// cubeStages: the stages a pixel shader of model 1 reads as cube maps (see ShaderTranslator.h).
bool GlslFromProgram(const ShaderProgram& program, uint32_t cubeStages, std::string& glsl, std::string& error);
// major is the shader model the code was compiled for: pixel shaders below 3 are fogged by the device.
bool GlslFromSpirv(const std::vector<uint32_t>& spirv, bool pixel, int major, std::string& glsl, std::string& error);

// The varyings between the stages, declared with "in" or "out".
std::string InterfaceVaryings(const char* direction);

// A float as a GLSL literal that reads back to the same value.
std::string FloatLiteral(float value);

}  // namespace Platform::Shaders
