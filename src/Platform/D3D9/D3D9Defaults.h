// What every Direct3D 9 device of this layer starts from: Direct3D's documented default states (also what
// Reset restores), the light LightEnable makes for an index that was never set, and the part of the
// capability record that both devices share.
#pragma once

#include "Platform/D3D9/D3D9Caps.h"
#include "Platform/D3D9/D3D9Limits.h"
#include "Platform/D3D9/D3D9States.h"
#include "Platform/D3D9/D3D9Structs.h"
#include "Platform/D3D9/D3D9Types.h"

namespace Platform {

// Fills kRenderStateCount render states with their defaults. D3DRS_ZENABLE is on exactly when the device
// has an automatic depth buffer.
void FillDefaultRenderStates(DWORD* states, bool autoDepthStencil);
// Whether Direct3D 9 defines a render state of this number.
bool IsRenderState(DWORD state);

// Fills the kTextureStageStateCount states of one texture stage: stage 0 modulates the texture with the
// diffuse colour, every later stage is disabled.
void FillDefaultStageStates(UINT stage, DWORD* states);
// Fills the kSamplerStateCount states of one sampler: wrapping, point filtering, no mip-mapping.
void FillDefaultSamplerStates(DWORD* states);

D3DMATRIX IdentityMatrix();
// White, directional, pointing down +Z.
D3DLIGHT9 DefaultLight();

// The capabilities every device of the layer has: the fixed-function pipeline, texturing and blending it
// implements and the limits of D3D9Limits.h. Each device adds what only it offers.
D3DCAPS9 CommonDeviceCaps();

}  // namespace Platform
