// The objects a recording device creates: surfaces and textures that hold real memory, vertex and index
// buffers, declarations, shaders, queries, state blocks and swap chains. Each logs its calls into the
// device's call log and keeps Direct3D's reference counting: a surface that belongs to a texture or a swap
// chain shares its container's count, so GetSurfaceLevel adds a reference to the texture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Win32/ResultCodes.h"
#include "Support/Recording/RecordingLog.h"

namespace Platform {

class CRecordingDevice;

// "IDirect3DTexture9::LockRect" and the like, as the call log names methods of the created objects; the
// text stays valid for the life of the program.
const char* QualifiedName(const char* interfaceName, const char* method);

template <class Interface>
constexpr const char* InterfaceName()
{
    if constexpr (std::is_same_v<Interface, IDirect3DSurface9>)
        return "IDirect3DSurface9";
    else if constexpr (std::is_same_v<Interface, IDirect3DTexture9>)
        return "IDirect3DTexture9";
    else if constexpr (std::is_same_v<Interface, IDirect3DCubeTexture9>)
        return "IDirect3DCubeTexture9";
    else if constexpr (std::is_same_v<Interface, IDirect3DVertexBuffer9>)
        return "IDirect3DVertexBuffer9";
    else
        return "IDirect3DIndexBuffer9";
}

// Reference count, device link and call log of every object a recording device creates.
class CRecordingObject {
public:
    CRecordingObject(CRecordingDevice* device, std::shared_ptr<CCallLog> log);
    CRecordingObject(const CRecordingObject&) = delete;
    CRecordingObject& operator=(const CRecordingObject&) = delete;
    virtual ~CRecordingObject();

    ULONG Retain();
    ULONG Drop();
    // The references held by the program and by the device's bindings.
    ULONG RefCount() const;

    CRecordingDevice* Device() const { return m_device; }
    // The device is being destroyed: later calls work on the object's own memory only.
    void Orphan() { m_device = nullptr; }

    // A part of another object (a texture level, a swap chain's back buffer) shares its container's count.
    void SetContainer(CRecordingObject* container) { m_container = container; }
    CRecordingObject* Container() const { return m_container; }
    // Objects the device owns itself (its swap chain, its automatic depth buffer) stay alive at count 0.
    void SetDeviceOwned(bool owned) { m_deviceOwned = owned; }
    bool IsDeviceOwned() const { return m_deviceOwned; }

    // Objects that must be released before the device can be reset.
    virtual bool BlocksReset() const { return false; }
    // The interface pointer for riid, or null when the object does not implement it.
    virtual void* FindInterface(REFIID riid) = 0;

protected:
    CCallLog& Log() const { return *m_log; }
    HRESULT HandOutDevice(IDirect3DDevice9** ppDevice);

    // Runs `action` unless the test asked this call to fail, logs the call and returns its result.
    template <class Action>
    HRESULT Call(const char* method, CCallLog::CArgs args, Action&& action)
    {
        HRESULT result = m_log->InjectedFailure(method);
        if (result == 0)
            result = action();
        return m_log->Record(method, std::move(args), result);
    }
    void Note(const char* method, CCallLog::CArgs args) { m_log->Record(method, std::move(args), 0); }

private:
    CRecordingDevice* m_device;
    std::shared_ptr<CCallLog> m_log;
    CRecordingObject* m_container = nullptr;
    ULONG m_refs = 0;
    bool m_deviceOwned = false;
};

// IUnknown for one interface chain on top of CRecordingObject.
template <class Interface>
class TRecordingObject : public Interface, public CRecordingObject {
public:
    using CRecordingObject::CRecordingObject;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = FindInterface(riid);
        if (!*ppvObject)
            return E_NOINTERFACE;
        Retain();
        return S_OK;
    }
    ULONG AddRef() override { return Retain(); }
    ULONG Release() override { return Drop(); }
};

// The methods of IDirect3DResource9 for resources of one kind.
template <class Interface>
class TRecordingResource : public TRecordingObject<Interface> {
public:
    TRecordingResource(CRecordingDevice* device, std::shared_ptr<CCallLog> log, D3DRESOURCETYPE type, D3DPOOL pool)
        : TRecordingObject<Interface>(device, std::move(log)), m_type(type), m_pool(pool)
    {}
    ~TRecordingResource() override { ReleasePrivateData(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return this->HandOutDevice(ppDevice); }
    HRESULT SetPrivateData(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) override;
    HRESULT GetPrivateData(REFGUID refguid, void* pData, DWORD* pSizeOfData) override;
    HRESULT FreePrivateData(REFGUID refguid) override;
    DWORD SetPriority(DWORD PriorityNew) override
    {
        this->Note(Name("SetPriority"), CCallLog::CArgs().Value(PriorityNew));
        return std::exchange(m_priority, m_pool == D3DPOOL_MANAGED ? PriorityNew : 0);
    }
    DWORD GetPriority() override { return m_priority; }
    void PreLoad() override { this->Note(Name("PreLoad"), {}); }
    D3DRESOURCETYPE GetType() override { return m_type; }

    D3DPOOL Pool() const { return m_pool; }
    bool BlocksReset() const override { return m_pool == D3DPOOL_DEFAULT && !this->IsDeviceOwned(); }

protected:
    static const char* Name(const char* method) { return QualifiedName(InterfaceName<Interface>(), method); }

private:
    struct SPrivateData {
        std::vector<uint8_t> bytes;
        IUnknown* object = nullptr;
    };
    static std::string Key(REFGUID guid) { return std::string(reinterpret_cast<const char*>(&guid), sizeof(GUID)); }
    void ReleasePrivateData()
    {
        for (auto& entry : m_privateData)
            if (entry.second.object)
                entry.second.object->Release();
        m_privateData.clear();
    }

    D3DRESOURCETYPE m_type;
    D3DPOOL m_pool;
    DWORD m_priority = 0;
    std::map<std::string, SPrivateData> m_privateData;
};

// Memory of one surface: rows of blocks with a pitch that may be wider than the row.
struct SSurfaceMemory {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    UINT pitch = 0;
    UINT rows = 0;
    std::vector<uint8_t> bytes;

    void Allocate(D3DFORMAT format, UINT width, UINT height, UINT extraPitch);
    uint8_t* Row(UINT row) { return bytes.data() + static_cast<size_t>(row) * pitch; }
    const uint8_t* Row(UINT row) const { return bytes.data() + static_cast<size_t>(row) * pitch; }
};

class CRecordingSurface : public TRecordingResource<IDirect3DSurface9> {
public:
    // `lockable`: whether LockRect is allowed (plain textures of the default pool, render targets created
    // without Lockable and most depth formats are not).
    CRecordingSurface(CRecordingDevice* device, std::shared_ptr<CCallLog> log, const D3DSURFACE_DESC& desc,
                      bool lockable, UINT extraPitch);

    HRESULT GetContainer(REFIID riid, void** ppContainer) override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* phdc) override;
    HRESULT ReleaseDC(HDC hdc) override;
    void* FindInterface(REFIID riid) override;

    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    SSurfaceMemory& Memory() { return m_memory; }
    bool IsLocked() const { return m_locked; }
    // What LockRect does, without logging: used by the container's LockRect.
    HRESULT LockMemory(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags);
    HRESULT UnlockMemory();
    // A surface of a texture or swap chain counts as its container for a reset.
    bool BlocksReset() const override;

private:
    HRESULT HandOutContainer(REFIID riid, void** ppContainer);

    D3DSURFACE_DESC m_desc;
    bool m_lockable;
    bool m_locked = false;
    SSurfaceMemory m_memory;
};

// Mipmapped 2D and cube textures: `faces` sets of level surfaces.
template <class Interface>
class TRecordingTexture : public TRecordingResource<Interface> {
public:
    TRecordingTexture(CRecordingDevice* device, std::shared_ptr<CCallLog> log, D3DRESOURCETYPE type, UINT faces,
                      UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, bool lockable,
                      UINT extraPitch);
    ~TRecordingTexture() override;

    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return m_lod; }
    DWORD GetLevelCount() override;
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
    void GenerateMipSubLevels() override { this->Note(Name("GenerateMipSubLevels"), {}); }

    UINT Faces() const { return m_faces; }
    UINT Levels() const { return m_levels; }
    // Level surface of one face, or null when out of range.
    CRecordingSurface* Level(UINT face, UINT level) const;
    DWORD Usage() const { return m_usage; }
    D3DFORMAT Format() const { return m_format; }

protected:
    using TRecordingResource<Interface>::Name;
    HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* pDesc);
    HRESULT HandOutLevel(UINT face, UINT level, IDirect3DSurface9** ppSurface);
    HRESULT LockLevel(UINT face, UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags);
    HRESULT UnlockLevel(UINT face, UINT level);

private:
    UINT m_faces;
    UINT m_levels;
    DWORD m_usage;
    D3DFORMAT m_format;
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
    std::vector<CRecordingSurface*> m_surfaces;  // face-major
};

class CRecordingTexture : public TRecordingTexture<IDirect3DTexture9> {
public:
    CRecordingTexture(CRecordingDevice* device, std::shared_ptr<CCallLog> log, UINT width, UINT height, UINT levels,
                      DWORD usage, D3DFORMAT format, D3DPOOL pool, bool lockable, UINT extraPitch);

    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT* pDirtyRect) override;
    void* FindInterface(REFIID riid) override;
};

class CRecordingCubeTexture : public TRecordingTexture<IDirect3DCubeTexture9> {
public:
    CRecordingCubeTexture(CRecordingDevice* device, std::shared_ptr<CCallLog> log, UINT edgeLength, UINT levels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, bool lockable, UINT extraPitch);

    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES FaceType, const RECT* pDirtyRect) override;
    void* FindInterface(REFIID riid) override;
};

// The memory and locking of vertex and index buffers. Buffers may be locked several times at once.
template <class Interface, class Desc>
class TRecordingBuffer : public TRecordingResource<Interface> {
public:
    TRecordingBuffer(CRecordingDevice* device, std::shared_ptr<CCallLog> log, D3DRESOURCETYPE type, const Desc& desc);

    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* pDesc) override;

    const Desc& Description() const { return m_desc; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    UINT LockCount() const { return m_lockCount; }

protected:
    using TRecordingResource<Interface>::Name;

private:
    Desc m_desc;
    std::vector<uint8_t> m_bytes;
    UINT m_lockCount = 0;
};

class CRecordingVertexBuffer : public TRecordingBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC> {
public:
    using TRecordingBuffer::TRecordingBuffer;
    void* FindInterface(REFIID riid) override;
};

class CRecordingIndexBuffer : public TRecordingBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> {
public:
    using TRecordingBuffer::TRecordingBuffer;
    void* FindInterface(REFIID riid) override;
};

class CRecordingVertexDeclaration : public TRecordingObject<IDirect3DVertexDeclaration9> {
public:
    // `elements` ends with the D3DDECL_END element.
    CRecordingVertexDeclaration(CRecordingDevice* device, std::shared_ptr<CCallLog> log,
                                std::vector<D3DVERTEXELEMENT9> elements);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return HandOutDevice(ppDevice); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;
    void* FindInterface(REFIID riid) override;

    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

// Vertex and pixel shaders keep their token stream, which GetFunction returns.
template <class Interface>
class TRecordingShader : public TRecordingObject<Interface> {
public:
    TRecordingShader(CRecordingDevice* device, std::shared_ptr<CCallLog> log, std::vector<DWORD> tokens)
        : TRecordingObject<Interface>(device, std::move(log)), m_tokens(std::move(tokens))
    {}

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return this->HandOutDevice(ppDevice); }
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override;

    const std::vector<DWORD>& Tokens() const { return m_tokens; }

private:
    std::vector<DWORD> m_tokens;
};

class CRecordingVertexShader : public TRecordingShader<IDirect3DVertexShader9> {
public:
    using TRecordingShader::TRecordingShader;
    void* FindInterface(REFIID riid) override;
};

class CRecordingPixelShader : public TRecordingShader<IDirect3DPixelShader9> {
public:
    using TRecordingShader::TRecordingShader;
    void* FindInterface(REFIID riid) override;
};

// Event and occlusion queries; their data is ready as soon as the end is issued.
class CRecordingQuery : public TRecordingObject<IDirect3DQuery9> {
public:
    CRecordingQuery(CRecordingDevice* device, std::shared_ptr<CCallLog> log, D3DQUERYTYPE type);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return HandOutDevice(ppDevice); }
    D3DQUERYTYPE GetType() override { return m_type; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD dwIssueFlags) override;
    HRESULT GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags) override;
    void* FindInterface(REFIID riid) override;

    static bool IsSupported(D3DQUERYTYPE type);

private:
    D3DQUERYTYPE m_type;
    bool m_ended = false;
};

class CRecordingSwapChain : public TRecordingObject<IDirect3DSwapChain9> {
public:
    CRecordingSwapChain(CRecordingDevice* device, std::shared_ptr<CCallLog> log, const D3DPRESENT_PARAMETERS& params,
                        const D3DDISPLAYMODE& displayMode, UINT extraPitch);
    ~CRecordingSwapChain() override;

    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion, DWORD dwFlags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
    HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return HandOutDevice(ppDevice); }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    void* FindInterface(REFIID riid) override;
    bool BlocksReset() const override { return !IsDeviceOwned(); }

    CRecordingSurface* BackBuffer(UINT index) const
    {
        return index < m_backBuffers.size() ? m_backBuffers[index] : nullptr;
    }
    const D3DPRESENT_PARAMETERS& Parameters() const { return m_params; }
    // The picture of the last Present, in the back buffers' format.
    const SSurfaceMemory& FrontBuffer() const { return m_frontBuffer; }
    D3DGAMMARAMP& GammaRamp() { return m_gammaRamp; }
    // The presentation itself, shared with the device's Present: the first back buffer becomes the front
    // buffer.
    void Flip();
    HRESULT CopyFrontBuffer(IDirect3DSurface9* pDestSurface);

private:
    D3DPRESENT_PARAMETERS m_params;
    D3DDISPLAYMODE m_displayMode;
    std::vector<CRecordingSurface*> m_backBuffers;
    SSurfaceMemory m_frontBuffer;
    D3DGAMMARAMP m_gammaRamp;
};

}  // namespace Platform
