// How many of each state, slot and register a Direct3D 9 device of this layer keeps. Both devices check
// their arguments against these, and the capability record reports them.
#pragma once

#include "Platform/D3D9/D3D9States.h"
#include "Platform/Win32/WinTypes.h"

namespace Platform {

// Render states are numbered up to D3DRS_BLENDOPALPHA.
inline constexpr UINT kRenderStateCount = D3DRS_BLENDOPALPHA + 1;
inline constexpr UINT kTextureStageCount = 8;
inline constexpr UINT kTextureStageStateCount = D3DTSS_CONSTANT + 1;
inline constexpr UINT kSamplerStateCount = D3DSAMP_DMAPOFFSET + 1;
// Samplers 0-15 of the pixel pipeline; the displacement map and the four vertex samplers come after them
// in a device's tables.
inline constexpr UINT kPixelSamplerCount = 16;
inline constexpr UINT kSamplerSlotCount = kPixelSamplerCount + 5;
// Transform numbers run up to the last world matrix D3DTS_WORLDMATRIX(255); vertex blending uses the
// first four world matrices.
inline constexpr UINT kTransformCount = 512;
inline constexpr UINT kBlendMatrixCount = 4;
inline constexpr UINT kStreamCount = 16;
inline constexpr UINT kRenderTargetCount = 4;
// Lights in effect at once; more may be set and enabled.
inline constexpr UINT kActiveLightCount = 8;
inline constexpr UINT kClipPlaneCount = 6;

// Shader constant registers: four floats or integers a register, one BOOL a boolean register.
inline constexpr UINT kVertexConstantsF = 256;
inline constexpr UINT kPixelConstantsF = 224;
inline constexpr UINT kConstantsI = 16;
inline constexpr UINT kConstantsB = 16;

// Whether registers [start, start + count) lie inside a file of `registers`, without overflow.
constexpr bool ConstantsInRange(UINT registers, UINT start, UINT count)
{
    return start <= registers && count <= registers - start;
}

}  // namespace Platform
