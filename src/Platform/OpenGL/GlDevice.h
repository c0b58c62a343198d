// IDirect3D9, IDirect3DDevice9 and IDirect3DSwapChain9 drawn through OpenGL.
#pragma once

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Display/VirtualMonitors.h"
#include "Platform/Win32/Unknown.h"
#include "Platform/OpenGL/GlContext.h"
#include "Platform/OpenGL/GlObjects.h"
#include "Platform/OpenGL/GlRenderer.h"

#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

// Only declared: every class here holds the window as a pointer, so this header needs no SDL
// include.
struct SDL_Window;

namespace Platform::GL {

// Declared ahead because CGlDevice takes a pointer to it in its constructor and holds a reference
// to it before the class is defined at the end of the file.
class CGlDirect3D;

// The most primitives one draw call takes (the MaxPrimitiveCount capability). More are refused: their
// vertex count could wrap.
constexpr DWORD kMaxPrimitiveCount = 0xFFFFFF;

// One presentation target: a back buffer (a render-target texture), a copy of the last presented frame
// (the front buffer) and the window it is shown in (none for a headless device).
class CGlSwapChain final : public CGlObject<IDirect3DSwapChain9> {
public:
    // Construction records the parameters and the window; Create is a separate step that can fail.
    CGlSwapChain(CGlDevice* device, const D3DPRESENT_PARAMETERS& parameters, SDL_Window* window);
    ~CGlSwapChain() override;
    // Returns false on failure rather than an HRESULT.
    bool Create();

    // The swap-chain form of Present, which also takes the flags that the device-level Present
    // lacks.
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion,
                    DWORD flags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* destination) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS* status) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

    // Returns the surface without adding a reference, and the chain's unique_ptr keeps ownership.
    // This is unlike GetBackBuffer, which hands out an interface pointer. It is null while
    // m_backBuffer holds nothing.
    CGlSurface* BackBuffer() { return m_backBuffer.get(); }
    // Keeps the back buffer as presented for the front buffer: copied when the back buffer is next
    // written or the front buffer read, exchanged with it when the next write replaces all of it.
    void KeepFrontBuffer();
    // Null for a headless device, as the class comment says, so callers must check before using it
    // as a window.
    SDL_Window* Window() const { return m_window; }
    // A reference into the chain, so it is valid only while the chain lives.
    const D3DPRESENT_PARAMETERS& Parameters() const { return m_parameters; }

protected:
    // Matches only IID_IDirect3DSwapChain9 and returns false for every other IID.
    bool ImplementsInterface(REFIID riid) const override { return riid == IID_IDirect3DSwapChain9; }

private:
    // A copy of the parameters given at construction.
    D3DPRESENT_PARAMETERS m_parameters;
    SDL_Window* m_window;
    // Swapped with m_frontStorage when KeepFrontBuffer's exchange case applies, so neither is tied
    // to being back or front for good.
    std::unique_ptr<CGlTextureStorage> m_backStorage;
    std::unique_ptr<CGlTextureStorage> m_frontStorage;
    // Declared after both storages, so it is destroyed before them, because members are destroyed
    // in reverse order.
    std::unique_ptr<CGlSurface> m_backBuffer;
};

// Implements IDirect3DDevice9 over one owned GL context. Initialize must follow construction and
// builds the implicit swap chains and the automatic depth-stencil surface. The members below
// record the state each Set call binds, and the Get calls read it back. Resources report to the
// device through ResourceCreated and ResourceDestroyed, and the lost state is kept in m_lostState
// until Reset.
class CGlDevice final : public CUnknownImpl<IDirect3DDevice9, IID_IDirect3DDevice9> {
public:
    // Takes ownership of the context through the unique_ptr. Call Initialize afterwards before
    // using the device.
    CGlDevice(CGlDirect3D* direct3d, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
              std::unique_ptr<GlContext> context, SDL_Window* window);
    // Creates the implicit swap chains (one, or one per adapter of a group device, from an array of
    // parameters) and the automatic depth-stencil surface, and sets the defaults.
    HRESULT Initialize(const D3DPRESENT_PARAMETERS* parameters, UINT chainCount);

    // IDirect3DDevice9
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    // Accepted and does nothing.
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** direct3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT SetCursorProperties(UINT hotSpotX, UINT hotSpotY, IDirect3DSurface9* bitmap) override;
    void SetCursorPosition(int x, int y, DWORD flags) override;
    BOOL ShowCursor(BOOL show) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) override;
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
    // Counts m_swapChains, which holds the implicit chains only, so chains from
    // CreateAdditionalSwapChain are not included.
    UINT GetNumberOfSwapChains() override { return UINT(m_swapChains.size()); }
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override;
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    // Accepted and has no effect.
    HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**,
                                HANDLE*) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                          const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override;
    HRESULT SetClipStatus(const D3DCLIPSTATUS9* status) override;
    HRESULT GetClipStatus(D3DCLIPSTATUS9* status) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    // None of the four palette calls is supported, and each returns D3DERR_INVALIDCALL.
    HRESULT SetPaletteEntries(UINT, const PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetPaletteEntries(UINT, PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetCurrentTexturePalette(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT GetCurrentTexturePalette(UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    // Returns the flag stored by SetSoftwareVertexProcessing.
    BOOL GetSoftwareVertexProcessing() override { return m_softwareVertexProcessing; }
    HRESULT SetNPatchMode(float segments) override;
    // Returns the value stored by SetNPatchMode; no patches are drawn, since the patch calls below
    // always fail.
    float GetNPatchMode() override { return m_nPatchSegments; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    // baseVertex is signed, so it may move the index range backward.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;
    // Vertex processing into a buffer is not supported.
    HRESULT ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;
    // Every patch call fails with D3DERR_INVALIDCALL.
    HRESULT DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override { return D3DERR_INVALIDCALL; }
    HRESULT DeletePatch(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // For the objects of this device.
    bool MakeCurrent() { return m_context->MakeCurrent(); }
    // Returns a reference to the device's own member, valid only as long as the device is.
    GlRenderer& Renderer() { return m_renderer; }
    // Dereferences m_context, so it needs the context the constructor received.
    GlContext& Context() { return *m_context; }
    // Each resource of this device reports its pool when it is made and when it is destroyed.
    // m_defaultPoolResources is the only counter of resources on the device.
    void ResourceCreated(D3DPOOL pool);
    void ResourceDestroyed(D3DPOOL pool);
    // Presents a swap chain's back buffer to its window; false when the device is lost.
    bool PresentSwapChain(CGlSwapChain& chain, const RECT* sourceRect);
    // Test hook: the device behaves as lost until Reset; with canReset false TestCooperativeLevel reports
    // D3DERR_DEVICELOST (nothing may be reset yet), otherwise D3DERR_DEVICENOTRESET.
    void SimulateLoss(bool canReset) { m_lostState = canReset ? 2 : 1; }

private:
    // Private, so the device cannot be deleted directly or live on the stack. It ends through its
    // reference count, and the friend declaration at the end grants that access.
    ~CGlDevice();
    // Until a reset succeeds, TestCooperativeLevel reports D3DERR_DEVICENOTRESET (a lost device stays lost).
    void AwaitReset()
    {
        // Moves only from 0 to 2. A state of 1, set by SimulateLoss(false), is kept. For example,
        // SimulateLoss(false) leaves 1 and TestCooperativeLevel still reports D3DERR_DEVICELOST.
        // From 0 the state becomes 2, and D3DERR_DEVICENOTRESET is reported.
        if (m_lostState == 0)
            m_lostState = 2;
    }
    // The layout that draws read, taken from the bound declaration or the FVF code.
    const GlVertexLayout* CurrentLayout();
    // Whether every bound stream the layout reads holds the given vertices.
    bool StreamsHold(const GlVertexLayout& layout, uint64_t firstVertex, uint64_t vertexCount) const;
    // Drops the device's references to everything bound in the members below.
    void ReleaseBindings();
    // Called from Initialize with the same array and count.
    HRESULT CreateImplicitObjects(const D3DPRESENT_PARAMETERS* parameters, UINT chainCount);
    // The window of a full-screen chain covers its monitor above all others; a windowed one is left as it is.
    static void CoverMonitor(SDL_Window* window, bool fullScreen);
    // Frees the implicit swap chains and the automatic depth-stencil surface.
    void DestroyImplicitObjects();
    // Points the render target and depth-stencil bindings back at the implicit objects and resets
    // the viewport to match.
    void DefaultViewportAndTargets();
    HRESULT CopySurfaceToMemory(CGlSurface* source, CGlSurface* destination);
    // Templated over the element type, so one body can serve the float, int and BOOL constant
    // calls of both shader kinds, with the file naming which constant register set to use.
    template <class T>
    HRESULT SetConstants(const GlConstantFile& file, UINT start, const T* data, UINT count);
    template <class T>
    HRESULT GetConstants(const GlConstantFile& file, UINT start, T* data, UINT count);

    // Keeps the Direct3D object alive for as long as the device is, and GetDirect3D hands it out.
    TComRef<CGlDirect3D> m_direct3d;
    // Recorded at creation and returned by GetCreationParameters.
    D3DDEVICE_CREATION_PARAMETERS m_creation{};
    // Owned by the device. MakeCurrent and Context both go through it, so it must stay set for the
    // device's lifetime.
    std::unique_ptr<GlContext> m_context;
    SDL_Window* m_window;
    // Declared after m_context, so it is built after the context and destroyed before it.
    GlRenderer m_renderer;
    // Holds one chain, or one per adapter of a group device, as built by Initialize.
    std::vector<TGlInternalRef<CGlSwapChain>> m_swapChains;  // implicit chains
    // The number of adapters the device spans. It stays 1 unless Initialize is given more than one
    // chain.
    UINT m_groupSize = 1;
    TGlInternalRef<CGlSurface> m_autoDepth;
    // Default 0 until a size is stored.
    int m_drawableWidth = 0, m_drawableHeight = 0;
    // 0 means not lost, 1 means lost and not yet resettable (D3DERR_DEVICELOST), and 2 means
    // waiting for Reset (D3DERR_DEVICENOTRESET). Only SimulateLoss and AwaitReset are shown
    // setting it.
    int m_lostState = 0;
    // The counter that ResourceCreated and ResourceDestroyed keep.
    int m_defaultPoolResources = 0;
    // Set between BeginScene and EndScene.
    bool m_inScene = false;
    BOOL m_softwareVertexProcessing = FALSE;
    float m_nPatchSegments = 0.0f;
    // One ramp is stored for the whole device, not one per swap chain index that the gamma calls
    // name.
    D3DGAMMARAMP m_gammaRamp{};
    // Stored as given by SetClipStatus and returned by GetClipStatus.
    D3DCLIPSTATUS9 m_clipStatus{};
    // Starts hidden. ShowCursor changes it and reports the earlier value.
    BOOL m_cursorVisible = FALSE;

    // Bindings.
    TGlInternalRef<CGlSurface> m_renderTargets[kRenderTargetCount];
    // Defaults to m_autoDepth after DefaultViewportAndTargets, but SetDepthStencilSurface may
    // replace it.
    TGlInternalRef<CGlSurface> m_depthStencil;
    // Sized for the pixel samplers only, with no separate slots for vertex samplers.
    TGlInternalRef<IDirect3DBaseTexture9> m_textures[kPixelSamplerCount];
    // Parallel to the offset, stride and frequency arrays below: index n of each one describes
    // stream n.
    TGlInternalRef<CGlVertexBuffer> m_streams[kStreamCount];
    UINT m_streamOffsets[kStreamCount] = {};
    UINT m_streamStrides[kStreamCount] = {};
    UINT m_streamFrequency[kStreamCount] = {};
    TGlInternalRef<CGlIndexBuffer> m_indices;
    TGlInternalRef<CGlVertexDeclaration> m_declaration;
    // The code stored by SetFVF. m_fvfLayout is its layout when the code is nonzero.
    DWORD m_fvf = 0;
    // Points into m_fvfLayouts. An unordered_map keeps element addresses stable when more codes
    // are inserted, so this pointer stays valid as new FVF codes are added.
    const GlVertexLayout* m_fvfLayout = nullptr;
    // Keyed by FVF code, so setting a code already seen reuses its layout instead of building it
    // again.
    std::unordered_map<DWORD, GlVertexLayout> m_fvfLayouts;  // each FVF code's, made once
    TGlInternalRef<CGlVertexShader> m_vertexShader;
    TGlInternalRef<CGlPixelShader> m_pixelShader;
    // Gives the reference-counting base access to the private destructor.
    friend class CGlRefCounted;
};

// The Direct3D object: adapters are the SDL displays when a display server is reachable, otherwise one
// headless adapter for each virtual monitor (Platform/Display/VirtualMonitors.h).
class CGlDirect3D final : public CUnknownImpl<IDirect3D9, IID_IDirect3D9> {
public:
    CGlDirect3D();

    // Software devices are never registered here.
    HRESULT RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) override;
    // Per-adapter form of the capabilities that FillCaps fills.
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    // Builds a device on the given adapter with the context and window made for it. The device's
    // Initialize step can still fail, and its error is returned.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;

    // The capabilities every device of this layer has.
    static void FillCaps(UINT adapter, UINT adapterCount, D3DCAPS9& caps);

    // A full-screen device switches its headless adapter's display mode to its back buffer's, as a display
    // would change its mode, so that the pictures fill the output; null parameters (the device's end) or
    // windowed ones bring back the desktop's mode. Adapters of a display server are left alone.
    void SetHeadlessMode(UINT adapter, const D3DPRESENT_PARAMETERS* parameters);

private:
    // Private like the device's destructor, so the object ends only through its reference count.
    ~CGlDirect3D();
    // One entry of m_adapters, and adapter ordinals index that vector directly.
    struct Adapter {
        int display = -1;  // SDL display whose modes it offers; -1 for a monitor within one and a headless adapter
        bool headless = false;
        // The mode SetHeadlessMode restores for null or windowed parameters.
        D3DDISPLAYMODE desktop{};
        // Starts as the desktop mode and is changed only for headless adapters by SetHeadlessMode.
        D3DDISPLAYMODE mode{};  // the current one
        // The list that the mode count and mode enumeration calls read for a given format.
        std::vector<D3DDISPLAYMODE> modes;
        std::string name;
    };
    // Fills m_adapters either from the SDL displays or, when no display server is reachable,
    // through AddHeadlessAdapter.
    void EnumerateAdapters();
    // Adds one headless Adapter for the given virtual monitor.
    void AddHeadlessAdapter(const SHeadlessMonitor& monitor);
    bool m_videoInitialized = false;
    bool m_enumerated = false;
    std::vector<Adapter> m_adapters;
};

}  // namespace Platform::GL
