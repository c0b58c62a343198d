// Translation of Direct3D 9 shaders into the GLSL 3.30 stages that the OpenGL device draws with.
//
// Assembly shaders arrive as byte code (vs_1_1, vs_2_0, vs_3_0; ps_1_1 to ps_1_4, ps_2_0, ps_3_0) and are
// translated instruction by instruction. Compiled HLSL arrives as byte code whose comment block carries
// the SPIR-V that D3DXCompileShader produced (see Platform/D3DX/D3DXShader.h); it is turned into GLSL by
// SPIRV-Cross and wrapped into the device's interface.
//
// The generated stages follow Platform/OpenGL/FixedFunction.h: vertex inputs named qmAttr<slot> after the
// slot of their declared usage (AttributeLocation) and placed by the linker, the varyings vDiffuse,
// vSpecular, vTexCoord[8] and vFogFactor, constants in vc[256] / pc[224], vi / pi, vb / pb, samplers
// uSampler0 .. uSampler15, and uBumpMatrix / uBumpLuminance for the bump-mapping instructions.
//
// Pixel shader 1.x declares no texture types: `tex`, `texld` and the other lookups read the stage as the kind
// of texture bound to it (2D unless cubeStages says cube); texm3x3tex, texm3x3spec and texm3x3vspec read
// cube maps.
//
// Not translated: subroutines (call, label), predicates (setp and predicated instructions), depth
// replacement of pixel shader 1.x (texdepth, texm3x2depth), vPos and vFace, relative addressing of
// outputs.
//
// Vertex stages end by cutting with the user clip planes in clip space, pixel stages with the alpha test
// and (below model 3) fog, as Platform/OpenGL/FixedFunction.h declares them.
#pragma once

#include "Platform/Win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::Shaders {

// Translates one shader; false with the reason in error when the code is malformed or uses something the
// translation does not support. cubeStages marks the stages with a cube map bound, which pixel shaders of
// model 1 read as cube maps. Results are cached by the code's content and those stages.
bool TranslateShader(const DWORD* code, bool pixelShader, uint32_t cubeStages, std::string& glsl, std::string& error);

// Whether a text is a stage as TranslateShader writes it: GLSL 3.30 of printable characters and line feeds
// with its main function. A translation read back from the cache on disk goes to the driver only when it is.
bool IsTranslatedGlsl(std::string_view glsl);

// Makes the OpenGL device translate shaders with TranslateShader.
void InstallShaderTranslator();

}  // namespace Platform::Shaders
