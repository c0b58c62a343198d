// The OpenGL implementation of Direct3D 9 as the rest of the program sees it: installing it behind
// Direct3DCreate9, the hook through which shaders are translated to GLSL, and a test hook for lost devices.
//
// A device is headless (drawn on Mesa's surfaceless EGL platform, back buffer of the size in the
// presentation parameters, 640 x 480 when they give none) when its device window is null or a handle that
// was never registered in the display registry (Platform/Display/DisplayRegistry.h); otherwise it draws
// into the registered SDL window.
#pragma once

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Win32/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Platform::GL {

// A new Direct3D object with one reference for the caller.
IDirect3D9* CreateOpenGLDirect3D();

// Makes Direct3DCreate9 hand out the OpenGL implementation from now on.
void InstallOpenGLDirect3D();

// Translates Direct3D shader byte code into a GLSL 3.30 stage. The GLSL follows the interface of
// FixedFunction.h (attribute locations, varyings, uPixelOffset) and reads its constants from
// `uniform vec4 vc[256]` / `pc[224]`, `ivec4 vi[16]` / `pi[16]`, `bool vb[16]` / `pb[16]` and its samplers
// from `uSampler0`.. `uSampler15`. Pixel shaders of model 1 declare no texture types; cubeStages has a bit
// for each stage with a cube map bound, which such a shader reads as a cube map (other shaders ignore it).
using ShaderTranslator = std::function<bool(const DWORD* function, bool pixelShader, uint32_t cubeStages,
                                            std::string& glsl, std::string& error)>;
void SetShaderTranslator(ShaderTranslator translator);
const ShaderTranslator& GetShaderTranslator();

// Test hook: makes a device of this implementation behave as lost until it is reset. With canReset false
// TestCooperativeLevel reports D3DERR_DEVICELOST, otherwise D3DERR_DEVICENOTRESET. False for a device of
// another implementation.
bool SimulateDeviceLost(IDirect3DDevice9* device, bool canReset);

}  // namespace Platform::GL
