// The recording Direct3D 9 device on which the unit tests of the graphics code run. It implements every
// method of IDirect3DDevice9: it logs each call with its arguments, answers Get calls from its own state
// (starting from Direct3D's documented defaults), keeps real memory behind its surfaces, textures and
// buffers so that locks, copies and fills work, and can be told to fail any method or to lose the device.
//
// The log names device methods plainly ("SetRenderState") and methods of the objects the device creates
// with their interface ("IDirect3DTexture9::LockRect"). Every device method is logged; of the created
// objects' methods, IUnknown's, GetDevice and the plain getters (GetLevelCount, GetType, GetFunction,
// GetDeclaration, GetPrivateData, a swap chain's GetDisplayMode ...) are not, and cannot be made to fail. Pointers are logged as addresses, records and arrays
// passed by pointer also as their bytes, floats as numbers.
//
// Typical use in a test:
//     CRecordingDevice* device = CRecordingDevice::Create();   // its log starts empty
//     ... code under test calls device ...
//     EXPECT_EQ(device->CountCalls("SetRenderState"), 2u);
//     device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
//     device->LoseDevice(); ... device->MakeResettable(); ...
//     device->Release();
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3D9/D3D9Limits.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/Unknown.h"
#include "Support/Recording/RecordingDirect3D.h"
#include "Support/Recording/RecordingLog.h"
#include "Support/Recording/RecordingObjects.h"

namespace Platform {

// Everything a state block can capture.
struct SDeviceState {
    struct SLight {
        D3DLIGHT9 light{};
        BOOL enabled = FALSE;
    };
    struct SStream {
        TComRef<IDirect3DVertexBuffer9> buffer;
        UINT offset = 0;
        UINT stride = 0;
        UINT frequency = 1;
    };

    std::array<DWORD, kRenderStateCount> renderStates{};
    std::array<std::array<DWORD, kTextureStageStateCount>, kTextureStageCount> stageStates{};
    std::array<std::array<DWORD, kSamplerStateCount>, kSamplerSlotCount> samplerStates{};
    std::vector<D3DMATRIX> transforms = std::vector<D3DMATRIX>(kTransformCount);
    D3DVIEWPORT9 viewport{};
    D3DMATERIAL9 material{};
    std::map<DWORD, SLight> lights;
    std::array<std::array<float, 4>, kClipPlaneCount> clipPlanes{};
    std::array<TComRef<IDirect3DBaseTexture9>, kSamplerSlotCount> textures;
    std::array<SStream, kStreamCount> streams;
    TComRef<IDirect3DIndexBuffer9> indices;
    TComRef<IDirect3DVertexDeclaration9> declaration;
    DWORD fvf = 0;
    TComRef<IDirect3DVertexShader9> vertexShader;
    TComRef<IDirect3DPixelShader9> pixelShader;
    std::vector<float> vertexConstantsF = std::vector<float>(kVertexConstantsF * 4);
    std::vector<int> vertexConstantsI = std::vector<int>(kConstantsI * 4);
    std::vector<BOOL> vertexConstantsB = std::vector<BOOL>(kConstantsB);
    std::vector<float> pixelConstantsF = std::vector<float>(kPixelConstantsF * 4);
    std::vector<int> pixelConstantsI = std::vector<int>(kConstantsI * 4);
    std::vector<BOOL> pixelConstantsB = std::vector<BOOL>(kConstantsB);
    RECT scissor{};
    float nPatchSegments = 0.0f;
};

class CRecordingStateBlock;

class CRecordingDevice : public CUnknownImpl<IDirect3DDevice9, IID_IDirect3DDevice9> {
public:
    // A device of a fresh recording Direct3D object with the given presentation parameters, or by default
    // a windowed 640 x 480 X8R8G8B8 back buffer with a D24S8 automatic depth buffer. Null when creation
    // fails.
    static CRecordingDevice* Create(const D3DPRESENT_PARAMETERS* params = nullptr,
                                    DWORD behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING);
    static D3DPRESENT_PARAMETERS DefaultPresentParameters();

    // Made by CRecordingDirect3D::CreateDevice after it checked the parameters.
    CRecordingDevice(CRecordingDirect3D* direct3D, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                     DWORD behaviorFlags, const D3DPRESENT_PARAMETERS* params, UINT swapChainCount);
    CRecordingDevice(const CRecordingDevice&) = delete;
    CRecordingDevice& operator=(const CRecordingDevice&) = delete;
    virtual ~CRecordingDevice();

    // --- The test's side ---
    CCallLog& Log() { return *m_log; }
    const std::vector<SRecordedCall>& Calls() const { return m_log->Calls(); }
    size_t CountCalls(std::string_view method) const { return m_log->CountCalls(method); }
    std::vector<SRecordedCall> CallsTo(std::string_view method) const { return m_log->CallsTo(method); }
    const SRecordedCall* LastCall(std::string_view method) const { return m_log->LastCall(method); }
    void ClearCalls() { m_log->ClearCalls(); }
    void FailOnce(std::string_view method, HRESULT result, unsigned skip = 0) { m_log->FailOnce(method, result, skip); }
    void FailAlways(std::string_view method, HRESULT result) { m_log->FailAlways(method, result); }
    void StopFailing(std::string_view method) { m_log->StopFailing(method); }

    // The device is lost: TestCooperativeLevel and Present answer D3DERR_DEVICELOST and Reset fails
    // until MakeResettable, after which TestCooperativeLevel answers D3DERR_DEVICENOTRESET and a Reset
    // brings the device back.
    void LoseDevice();
    void MakeResettable();
    bool IsLost() const { return m_lostState != ELostState::Operational; }

    // Capabilities GetDeviceCaps reports and the device obeys (non-power-of-two textures, stream offsets).
    D3DCAPS9& MutableCaps() { return m_caps; }
    void SetAvailableTextureMem(UINT bytes) { m_availableTextureMem = bytes; }
    // Extra bytes at the end of every surface row, so that code which ignores the pitch shows it.
    void SetPitchPadding(UINT bytes) { m_pitchPadding = bytes; }
    UINT PitchPadding() const { return m_pitchPadding; }
    // Objects created by the device and not yet destroyed, apart from its own swap chain and depth buffer.
    size_t LiveObjectCount() const;
    bool InScene() const { return m_inScene; }
    // The picture of the last Present of an implicit swap chain.
    const SSurfaceMemory& FrontBuffer(UINT swapChain = 0) const;
    CRecordingDirect3D* Direct3D() const { return m_direct3D; }

    // --- IDirect3DDevice9 ---
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    void SetCursorPosition(int X, int Y, DWORD Flags) override;
    BOOL ShowCursor(BOOL bShow) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                      IDirect3DSwapChain9** pSwapChain) override;
    HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT SetDialogBoxMode(BOOL bEnableDialogs) override;
    void SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture,
                                HANDLE* pSharedHandle) override;
    HRESULT CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                        const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT9* pLight) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT SetClipPlane(DWORD Index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** ppSB) override;
    HRESULT SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override;
    HRESULT GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;
    HRESULT SetPaletteEntries(UINT PaletteNumber, const PALETTEENTRY* pEntries) override;
    HRESULT GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
    HRESULT SetCurrentTexturePalette(UINT PaletteNumber) override;
    HRESULT GetCurrentTexturePalette(UINT* PaletteNumber) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL bSoftware) override;
    BOOL GetSoftwareVertexProcessing() override;
    HRESULT SetNPatchMode(float nSegments) override;
    float GetNPatchMode() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer,
                            IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override;
    HRESULT GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override;
    HRESULT GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override;
    HRESULT DrawRectPatch(UINT Handle, const float* pNumSegs, const D3DRECTPATCH_INFO* pRectPatchInfo) override;
    HRESULT DrawTriPatch(UINT Handle, const float* pNumSegs, const D3DTRIPATCH_INFO* pTriPatchInfo) override;
    HRESULT DeletePatch(UINT Handle) override;
    HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

    // A register file of shader constants, for the twelve constant methods.
    template <class T>
    struct SConstantFile;

    // --- For the device's own objects ---
    void Register(CRecordingObject* object);
    void Unregister(CRecordingObject* object);
    // What Present answers in the current lost state.
    HRESULT PresentResult() const;
    // Copies the keyed entries of one state into another (state blocks capture and apply with it).
    static void CopyState(const SDeviceState& from, SDeviceState& to, const std::set<uint64_t>& keys);
    SDeviceState& State() { return m_state; }
    D3DFORMAT DisplayFormat() const;

private:
    enum class ELostState { Operational, Lost, NotReset };

    template <class Action>
    HRESULT Call(const char* method, CCallLog::CArgs args, Action&& action)
    {
        HRESULT result = m_log->InjectedFailure(method);
        if (result == 0)
            result = action();
        return m_log->Record(method, std::move(args), result);
    }
    void Note(const char* method, CCallLog::CArgs args) { m_log->Record(method, std::move(args), 0); }

    // The state Set calls write to: the recording state block's between BeginStateBlock and
    // EndStateBlock, else the device's. `key` names what was set.
    SDeviceState& Target(uint64_t key);
    void SetDefaultState();
    void CreateImplicitObjects(const D3DPRESENT_PARAMETERS* params, UINT swapChainCount);
    void DestroyImplicitObjects();
    // The size of render target 0, to which viewports and scissor rectangles are fitted.
    void FullTargetRect(UINT* width, UINT* height) const;
    // The object as this device's own implementation, or null when it is not one of its objects.
    template <class T>
    T* Own(IUnknown* object) const
    {
        T* own = dynamic_cast<T*>(object);
        return own && own->Device() == this ? own : nullptr;
    }
    CRecordingSurface* OwnSurface(IDirect3DSurface9* surface) const;
    HRESULT CreateSurfaceObject(const D3DSURFACE_DESC& desc, bool lockable, IDirect3DSurface9** ppSurface);
    HRESULT CheckTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         HANDLE* sharedHandle, UINT* levelsOut) const;
    static bool IsLockableTexture(DWORD usage, D3DPOOL pool);
    HRESULT CheckDraw(bool indexed) const;
    // The vertices (or indices) a draw uses; 0, which refuses the draw, for a value that is no primitive type
    // or for more primitives than MaxPrimitiveCount, whose count could wrap.
    UINT DrawnVertexCount(D3DPRIMITIVETYPE type, UINT primitives) const;
    HRESULT FinishStateBlock(IDirect3DStateBlock9** ppSB);
    template <class T>
    HRESULT SetConstants(const SConstantFile<T>& file, UINT start, const T* data, UINT count);
    template <class T>
    HRESULT GetConstants(const SConstantFile<T>& file, UINT start, T* data, UINT count);

    CRecordingDirect3D* m_direct3D;
    std::shared_ptr<CCallLog> m_log;
    D3DDEVICE_CREATION_PARAMETERS m_creation;
    D3DCAPS9 m_caps;
    ELostState m_lostState = ELostState::Operational;
    UINT m_availableTextureMem = 512u * 1024u * 1024u;
    UINT m_pitchPadding = 0;
    bool m_inScene = false;
    bool m_cursorShown = false;
    bool m_dialogBoxMode = false;
    BOOL m_softwareVertexProcessing = FALSE;
    D3DCLIPSTATUS9 m_clipStatus{};
    UINT m_currentPalette = 0xFFFF;
    std::map<UINT, std::vector<uint8_t>> m_palettes;

    std::vector<CRecordingSwapChain*> m_swapChains;   // implicit, owned by the device
    CRecordingSurface* m_autoDepthStencil = nullptr;  // owned by the device
    std::array<TComRef<IDirect3DSurface9>, kRenderTargetCount> m_renderTargets;
    TComRef<IDirect3DSurface9> m_depthStencil;
    SDeviceState m_state;
    CRecordingStateBlock* m_recordingBlock = nullptr;
    std::set<CRecordingObject*> m_objects;
};

// A state block: the keyed entries of a device state, captured and applied as a whole.
class CRecordingStateBlock : public TRecordingObject<IDirect3DStateBlock9> {
public:
    CRecordingStateBlock(CRecordingDevice* device, std::shared_ptr<CCallLog> log);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return HandOutDevice(ppDevice); }
    HRESULT Capture() override;
    HRESULT Apply() override;
    void* FindInterface(REFIID riid) override;
    bool BlocksReset() const override { return true; }

    SDeviceState& State() { return m_state; }
    std::set<uint64_t>& Keys() { return m_keys; }

private:
    SDeviceState m_state;
    std::set<uint64_t> m_keys;
};

}  // namespace Platform
