// The one object between the drawing code and the Direct3D device. It keeps a copy of every render,
// texture-stage and sampler state the program sets, so that setting a value the device already holds
// costs one comparison and no device call, and it records the first change of each state inside nested
// push levels so that code which changes states for one draw undoes them all with PopStates. It also
// keeps the transforms, the eight light slots, user clip plane 0, the device objects that must let go
// of their resources before a reset, the reset itself and the video-memory counters.
//
// Textures, shaders, shader constants, stream sources and clip-plane coefficients are set on the device
// directly; they bypass the caches and are not undone by PopStates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3D9Limits.h"
#include "Platform/D3DX/D3DX.h"

class CDeviceObject;

class CDeviceStateManager {
public:
    static constexpr DWORD kStages = Platform::kTextureStageCount;
    static constexpr DWORD kStageStateTypes = Platform::kTextureStageStateCount;
    // The manager caches the first eight samplers, the ones the texture stages use.
    static constexpr DWORD kSamplers = 8;
    static constexpr DWORD kSamplerStateTypes = Platform::kSamplerStateCount;
    static constexpr DWORD kRenderStates = Platform::kRenderStateCount;
    // Push levels that can be open above the base level.
    static constexpr int kMaxPushLevels = 10;
    static constexpr DWORD kLights = Platform::kActiveLightCount;

    CDeviceStateManager();
    CDeviceStateManager(const CDeviceStateManager&) = delete;
    CDeviceStateManager& operator=(const CDeviceStateManager&) = delete;
    ~CDeviceStateManager();

    // The instance of the process, constructed on first use and deleted at exit.
    static CDeviceStateManager* GetInstance()
    {
        CDeviceStateManager* instance = s_pInstance;
        return instance ? instance : CreateInstance();
    }
    // Replaces the instance; the previous one is deleted.
    static void SetInstance(std::unique_ptr<CDeviceStateManager> instance);

    // --- Device ---
    // Stores the device (no reference is taken) and brings the state caches and the device to the same
    // values: the program's starting values are sent to the device, every other state is cached with the
    // value a new or reset device holds.
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    // Refills one process-wide capability record from the device and returns it (zeroed without device).
    D3DCAPS9* GetDeviceCaps();
    // Lets every device object release its resources, resets the device and, on success, sets it again.
    bool ResetDevice(D3DPRESENT_PARAMETERS* parameters);
    // Calls OnLostDevice of every listed device object in the order they were constructed.
    void NotifyLostDevice();
    void AddDeviceObject(CDeviceObject* object);
    // Removes every entry of the object.
    void RemoveDeviceObject(CDeviceObject* object);
    const std::vector<CDeviceObject*>& GetDeviceObjects() const { return m_deviceObjects; }

    // --- State caches (stages and samplers 0 to 7; other indices are ignored) ---
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    // Cached values, no device call; 0 for an index outside the cache.
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

    // Every PushStates is matched by one PopStates, which restores the states changed since the push.
    // A push beyond kMaxPushLevels is refused and logged: the changes under it stay in the innermost
    // level and its matching pop does nothing. A pop without a push does nothing.
    void PushStates();
    void PopStates();
    int GetPushLevel() const { return m_level; }

    // --- Transforms ---
    // The cached matrix of the type: VIEW, PROJECTION, WORLD to WORLD3 and TEXTURE0 to TEXTURE7 have a
    // slot each, every other type shares one spare slot.
    D3DXMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type);
    // Always reaches the device. With a near-plane factor the device gets a projection whose near plane
    // is moved out by that factor, while the cache keeps the caller's matrix.
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    void SetNearPlaneFactor(float factor);
    float GetNearPlaneFactor() const { return m_nearPlaneFactor; }

    // --- User clip plane 0 ---
    // Callers enable D3DRS_CLIPPLANEENABLE through SetRenderState, give the world-space plane to the device
    // with IDirect3DDevice9::SetClipPlane, and disable it again before popping. A fixed-function pass then
    // needs the world-space plane on the device, a vertex-shader pass the clip-space one.
    // Recomputes the clip-space plane when the enable or the view or projection changed; true when it did.
    bool UpdateClipPlane();
    void UseWorldClipPlane();
    void UseClipSpaceClipPlane();
    const D3DXPLANE& GetWorldClipPlane() const { return m_worldPlane; }
    const D3DXPLANE& GetClipSpaceClipPlane() const { return m_clipSpacePlane; }
    // Whether the device holds the world-space plane (else the clip-space one); passes that set the
    // plane themselves keep it up to date.
    bool IsWorldClipPlaneOnDevice() const { return m_deviceHoldsWorldPlane; }
    void SetWorldClipPlaneOnDevice(bool world) { m_deviceHoldsWorldPlane = world; }

    // --- Lights (slots 0 to 7) ---
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    // 0 without a device call when the slot already has that state.
    HRESULT LightEnable(DWORD index, BOOL enable);
    // Copies the slot's light; 0 when the slot is enabled, E_FAIL when not.
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    bool IsLightEnabled(DWORD index) const;
    DWORD GetEnabledLightCount() const { return m_enabledLightCount; }

    // --- Video memory counters (bytes) ---
    DWORD GetTotalVideoMemory() const { return m_totalVideoMemory; }
    DWORD GetVertexBufferMemory() const { return m_vertexBufferMemory; }
    DWORD GetIndexBufferMemory() const { return m_indexBufferMemory; }
    DWORD GetLoadedTextureMemory() const { return m_loadedTextureMemory; }
    DWORD GetCreatedTextureMemory() const { return m_createdTextureMemory; }
    // Each also adds to (or takes from) the total.
    static void AddLoadedTextureMemory(DWORD bytes);
    static void AddCreatedTextureMemory(DWORD bytes);
    static void AddVertexBufferMemory(UINT bytes);
    static void AddIndexBufferMemory(UINT bytes);
    static void ReleaseVertexBufferMemory(UINT bytes);
    static void ReleaseIndexBufferMemory(UINT bytes);

    // Bytes of all levels of a texture, or of one surface; 0 for null.
    static DWORD GetTextureMemorySize(IDirect3DTexture9* texture);
    static DWORD GetSurfaceMemorySize(IDirect3DSurface9* surface);
    // 4 or 2 for the common 32- and 16-bit formats, 0 for every other format.
    static DWORD GetFormatBytesPerPixel(D3DFORMAT format);

    // Creation on the instance's device that counts what it creates: textures loaded from files,
    // resources and memory as loaded memory, the others as created memory. Parameters left unnamed are
    // accepted and ignored in favour of fixed values: the loaders with full parameter lists load one
    // level into the managed pool at the image's size and format (the in-memory one takes the size,
    // levels, format and filters it is given); render-target textures have one level in the default
    // pool; cube textures one level in the managed pool; depth surfaces no multisampling and discard.
    static HRESULT CreateTextureFromFileEx(LPCSTR fileName, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD,
                                           D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*, IDirect3DTexture9** texture);
    static HRESULT CreateTextureFromResourceEx(HMODULE, LPCSTR resourceName, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                               D3DPOOL, DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                               IDirect3DTexture9** texture);
    static HRESULT CreateTextureFromFile(LPCSTR fileName, IDirect3DTexture9** texture);
    static HRESULT CreateTextureFromResource(HMODULE module, LPCSTR resourceName, IDirect3DTexture9** texture);
    static HRESULT CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** texture);
    static HRESULT CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height, UINT mipLevels,
                                                   DWORD, D3DFORMAT format, D3DPOOL, DWORD filter, DWORD mipFilter,
                                                   D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                   IDirect3DTexture9** texture);
    static HRESULT CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                 IDirect3DTexture9** texture);
    // Makes the shared normalization cube map (one 256-texel level per face, X8R8G8B8, managed pool),
    // replacing an earlier one; every parameter is ignored. The cube map is not filled here.
    static HRESULT CreateNormalizationCubeMap(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*);
    static HRESULT CreateCubeTexture(UINT size, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                     IDirect3DCubeTexture9** texture);
    static HRESULT CreateRenderTargetTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool, IDirect3DTexture9** texture);
    static HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                             DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                             HANDLE* sharedHandle);
    static HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** buffer);
    static HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer9** buffer);

    // --- Self-test ---
    // Sets random states through the caches in `batches` batches of `steps` steps, opening and closing
    // push levels between batches, and logs every state whose device value differs from the cache.
    static void CheckStateCache(unsigned batches = 1000, unsigned steps = 5000);
    static std::string GetRenderStateName(D3DRENDERSTATETYPE state);
    static std::string GetTextureStageStateName(D3DTEXTURESTAGESTATETYPE type);
    static int RandomInt(int a, int b);

private:
    static constexpr int kLevelCount = kMaxPushLevels + 1;

    // One kind of state: the cached values, and per push level which states were changed and the values
    // they had before their first change in that level.
    template <DWORD Count>
    struct TStateTable {
        struct TRecord {
            DWORD index;
            DWORD previous;
        };
        std::array<DWORD, Count> values{};
        std::array<std::array<uint8_t, Count>, kLevelCount> changed{};
        std::array<std::array<TRecord, Count + 1>, kLevelCount> undo{};
        std::array<DWORD, kLevelCount> undoCount{};

        // Caches the value; false when it was cached already. The first change in a level is recorded.
        bool Change(DWORD index, DWORD value, int level)
        {
            if (values[index] == value)
                return false;
            if (!changed[level][index]) {
                changed[level][index] = 1;
                undo[level][undoCount[level]++] = {index, values[index]};
            }
            values[index] = value;
            return true;
        }
        void Open(int level)
        {
            changed[level].fill(0);
            undoCount[level] = 0;
        }
        // Puts back every value the level recorded; `send` gives a restored value to the device.
        template <class Send>
        void Restore(int level, Send&& send)
        {
            for (DWORD i = 0; i < undoCount[level]; ++i) {
                const TRecord& record = undo[level][i];
                if (values[record.index] != record.previous) {
                    send(record.index, record.previous);
                    values[record.index] = record.previous;
                }
            }
        }
    };

    struct TLightSlot {
        BOOL enabled = FALSE;
        D3DLIGHT9 light{};
    };

    static CDeviceStateManager* CreateInstance();
    static CDeviceStateManager* s_pInstance;

    void SetCacheDefaults();
    void SendCacheDefaults();
    static size_t TransformSlot(D3DTRANSFORMSTATETYPE type);
    void CheckRandomStep();

    IDirect3DDevice9* m_pDevice = nullptr;
    TStateTable<kStages * kStageStateTypes> m_stageStates;
    TStateTable<kSamplers * kSamplerStateTypes> m_samplerStates;
    TStateTable<kRenderStates> m_renderStates;
    int m_level = 0;
    int m_refusedPushes = 0;

    std::array<D3DXMATRIX, 15> m_transforms{};
    float m_nearPlaneFactor = 0.0f;

    DWORD m_totalVideoMemory = 0;
    DWORD m_vertexBufferMemory = 0;
    DWORD m_indexBufferMemory = 0;
    DWORD m_loadedTextureMemory = 0;
    DWORD m_createdTextureMemory = 0;

    std::array<TLightSlot, kLights> m_lights{};
    DWORD m_enabledLightCount = 0;
    std::vector<CDeviceObject*> m_deviceObjects;

    D3DXPLANE m_clipSpacePlane;
    D3DXPLANE m_worldPlane;
    bool m_clipEnableChanged = true;
    bool m_clipTransformsChanged = true;
    bool m_deviceHoldsWorldPlane = false;
};

// The render states the programs start every device with: lighting with normalised normals, depth test,
// alpha blending and the alpha test that drops clear texels, fog off until a scene asks for it.
void SetStartupRenderStates(CDeviceStateManager* states);
