// Render targets: a texture with an optional depth-stencil surface that drawing can be redirected into
// (BeginRender) and back (EndRender), for the water's reflections, the loading screen, the wallpaper mode
// and the blur passes. Targets are device objects: a reset releases their texture and depth surface, and
// the next use re-creates them. Depth surfaces of one size and format are shared between targets.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Win32/ComRef.h"

// Narrows the size of an image that is drawn through the camera and projected back onto the screen (the
// water's and the waterfall's images and their blurs): a side longer than the back buffer's adds nothing
// the picture can show, only pixels to fill. Sizes stay as they are when the back buffer cannot be read.
void FitToBackBuffer(IDirect3DDevice9* device, UINT& width, UINT& height);

class CRenderToTexture : public CDeviceObject {
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // Sets the target up on the device and creates its texture (and depth surface when withDepth). A
    // width, height or format of 0 means "as the current render target". An external depth surface is
    // used when its size equals the target's; otherwise a depth surface of the current depth format is
    // created or shared, falling back to D3DFMT_D16. Releases whatever an earlier Init set up.
    HRESULT Init(IDirect3DDevice9* device, bool withDepth, UINT width, UINT height, D3DFORMAT format,
                 IDirect3DSurface9* externalDepth);
    // Creates the texture for the stored size and format; on a device that needs power-of-two textures
    // the size is rounded to the nearest powers of two, and the texture's real size is taken.
    HRESULT Create();
    // Finds a depth surface of that size and format among the shared ones or creates one; the caller
    // receives a reference.
    HRESULT CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);

    // Redirects drawing into the texture, re-creating what a reset released, and clears it with the
    // clear colour when `clear` is set. EndRender puts back the render target, depth surface and
    // viewport BeginRender found.
    HRESULT BeginRender(bool clear);
    HRESULT EndRender();

    // Created first when missing (the depth surface only when the target made one before).
    IDirect3DTexture9* GetTexture();
    IDirect3DSurface9* GetDepthSurface();
    HRESULT Clear();
    void SetClearColor(const D3DXCOLOR& color) { m_clearColor = color; }
    void SetViewport(const D3DVIEWPORT9& viewport) { m_targetViewport = viewport; }
    const D3DVIEWPORT9& GetViewport() const { return m_targetViewport; }

    bool IsValid() const { return m_valid; }
    bool IsExactNonPow2() const { return m_exactNonPow2; }
    bool IsDepthShared() const { return m_shareDeviceDepth; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }
    bool HasStencil() const { return m_depthHasStencil; }

    // Options. Allowing an exact non-power-of-two size applies to the textures created after it is set
    // (Init clears it); sharing the device's depth surface applies when BeginRender needs a depth surface.
    void SetAllowExactNonPow2(bool allow) { m_allowExactNonPow2 = allow; }
    void SetShareDeviceDepth(bool share) { m_shareDeviceDepth = share; }

    // For a texture of exact non-power-of-two size: clamped addressing, no mipmaps, no wrapping.
    void ApplyNonPow2SamplerStates(DWORD sampler);
    // Releases the texture and the depth surface (undoing a half-finished set-up).
    void ReleaseSurfaces();
    // Releases the texture, the depth surface and the shared depth surfaces; the target stays valid.
    void OnLostDevice() override;

private:
    // Logs the failing step's place, makes the target not valid and returns `result`.
    HRESULT Error(HRESULT result, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
    HRESULT CreateTextureOnDevice(IDirect3DDevice9* device, bool exact);
    void ReleaseSaved();
    void RestoreSaved();
    D3DCOLOR ClearColor() const;

    bool m_valid = false;
    bool m_withDepth = false;
    bool m_depthHasStencil = false;
    bool m_capsRead = false;
    bool m_pow2Restricted = false;
    bool m_exactNonPow2 = false;
    bool m_allowExactNonPow2 = false;
    UINT m_width = 0;
    UINT m_height = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_targetDesc{};
    bool m_externalDepth = false;
    TComRef<IDirect3DTexture9> m_pTexture;
    TComRef<IDirect3DSurface9> m_pSavedTarget;
    TComRef<IDirect3DSurface9> m_pSavedDepth;
    TComRef<IDirect3DSurface9> m_pDepthSurface;
    TComRef<IDirect3DDevice9> m_pDevice;
    bool m_depthParamsSet = false;
    UINT m_depthWidth = 0;
    UINT m_depthHeight = 0;
    D3DFORMAT m_depthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_savedViewport{};
    D3DVIEWPORT9 m_targetViewport{};
    bool m_shareDeviceDepth = false;
    D3DXCOLOR m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// Powers of two as the texture code needs them: the power at or below n, and the nearer of the powers
// around n where from 2^(k + 0.5) on the upper one is taken (768 gives 1024, 724 gives 512).
unsigned NearestPowerOfTwo(unsigned n);
unsigned FloorPowerOfTwo(unsigned n);
bool IsPowerOfTwo(unsigned n);

// The constant's name of a texture format for the log, "UNKNOWN FORMAT" for formats without one.
const char* GetFormatName(D3DFORMAT format);

// True when the adapter can render into textures of that format in that display format.
bool CheckRenderTargetFormat(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT format);
// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5 and R5G6B5 the device can render into, or D3DFMT_UNKNOWN.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device);
