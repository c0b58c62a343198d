// The drawing half of DXUtil, which the drawing code of several subsystems shares: textured screen
// rectangles drawn with their own states, a full-target quad from pooled buffers, the monitor's gamma ramp,
// the process-wide fog record, the projection of world points to viewport pixels, the description of the
// render target and a few texture loaders. They draw through the device state manager's cache.
//
// Everything here runs on the main thread only and keeps its process-wide state without a lock.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/WinTypes.h"

namespace DXUtil {

// --- Screen rectangles ---
// Draws the texture (or nothing but the colour when it is null) into the rectangle given in pixels, with
// the alpha in the texture factor, the two blends and alpha blending on or off. Every state it changes is
// back to its previous value afterwards; the texture, shaders and vertex format are left as it set them.
void DrawTexturedRect(IDirect3DDevice9* device, const RECT* rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR color);
// DrawTexturedRect with SRCALPHA onto ONE when additive, else onto INVSRCALPHA.
void DrawTexturedRectAlpha(IDirect3DDevice9* device, const RECT* rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                           bool additive, bool alphaBlend, D3DCOLOR color);
// Draws the texture over a target of width x height pixels from pooled buffers; the stage and render
// states it sets stay set. Nothing happens without a device.
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture);
// Lets go of DrwaRect's buffers; the next call makes them again. For shutdown and for code that replaces
// the buffer managers.
void ReleaseQuadBuffers();

// --- Gamma ramp ---
// A mapping of one ramp entry with a parameter.
using GammaMapping = WORD (*)(WORD entry, double parameter);
// entry x parameter.
WORD GammaScale(WORD entry, double parameter);
// 65535 x (entry / 65535) ^ (1 / parameter).
WORD GammaPower(WORD entry, double parameter);
// Sets swap chain 0's ramp to the ramp found at the first call, passed through the mapping (entries 0
// and 1 of each channel keep their found values). Each call starts again from the found ramp.
void SetGammaRamp(IDirect3DDevice9* device, GammaMapping mapping, double parameter);

// --- Fog ---
struct FogSettings {
    D3DCOLOR color = 0;
    D3DFOGMODE mode = D3DFOG_NONE;
    BOOL rangeFog = FALSE;
    float density = 0.0f;
    float start = 0.0f;
    float end = 0.0f;

    // Sets these values as table (pixel) fog, always enabled; the range flag is not used.
    void ApplyTableFog() const;
};
// The fog of the scene, filled once from its tuned values.
extern FogSettings g_Fog;
// Sets the vertex fog states from g_Fog through the state cache.
void ApplyFog();

// --- Projection ---
// x and y of the point in viewport pixels (the viewport's own corner not added) and z, the projected
// depth before the division by w, from the cached view and projection.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point);

// --- Helpers with no caller in the programs ---
// The description of render target 0; false when it cannot be had.
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* description);

// Textures read through the main storage on the state manager's device; null when the file is missing or
// does not load. The first two count their memory in the state manager.
IDirect3DTexture9* LoadBumpTexture();
IDirect3DTexture9* LoadTexture512x256(LPCSTR name, D3DXIMAGE_INFO* info);
IDirect3DCubeTexture9* LoadEnvironmentCube();

}  // namespace DXUtil
