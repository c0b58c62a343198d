/*
 * Implements the objects a recording device hands out: surfaces, textures and cube textures,
 * vertex and index buffers, vertex declarations, shaders, queries and swap chains. Many public
 * methods pass a method name, an argument list and a lambda doing the work to Call. The work
 * itself sits in helpers such as LockMemory, HandOutLevel and CopyFrontBuffer. Reference counting
 * lives in CRecordingObject, which forwards it to a container when one is set, so a texture level
 * or back buffer shares the count of its texture or swap chain. Textures and swap chains create
 * their surfaces with new and delete them in their destructors.
 */
#include "Support/Recording/RecordingObjects.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "Platform/D3D9/D3D9Formats.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/Recording/RecordingPixels.h"

namespace Platform {

// Interns the joined name in a process-wide set so the returned pointer stays valid for the rest
// of the program: set nodes never move, and a name already present returns the existing node.
// Example: "IDirect3DTexture9" and "Lock" give "IDirect3DTexture9::Lock". The mutex guards the set
// against concurrent inserts.
const char* QualifiedName(const char* interfaceName, const char* method)
{
    static std::mutex lock;
    static std::set<std::string> names;
    std::lock_guard<std::mutex> guard(lock);
    return names.insert(std::string(interfaceName) + "::" + method).first->c_str();
}

// --- CRecordingObject ---

CRecordingObject::CRecordingObject(CRecordingDevice* device, std::shared_ptr<CCallLog> log)
    : m_device(device), m_log(std::move(log))
{
    // Pairs with Unregister in the destructor; an object made without a device is registered
    // nowhere.
    if (m_device)
        m_device->Register(this);
}

CRecordingObject::~CRecordingObject()
{
    if (m_device)
        m_device->Unregister(this);
}

ULONG CRecordingObject::Retain()
{
    // An object with a container shares the container's count, and its own m_refs goes unused. A
    // texture level or back buffer handed out therefore keeps its texture or swap chain alive.
    if (m_container)
        return m_container->Retain();
    return ++m_refs;
}

ULONG CRecordingObject::Drop()
{
    if (m_container)
        return m_container->Drop();
    // Dropping at zero returns 0 instead of wrapping the unsigned count.
    if (m_refs == 0)
        return 0;
    ULONG refs = --m_refs;
    // A device-owned object is not deleted here when its count reaches zero.
    if (refs == 0 && !m_deviceOwned)
        delete this;
    return refs;
}

ULONG CRecordingObject::RefCount() const
{
    return m_container ? m_container->RefCount() : m_refs;
}

HRESULT CRecordingObject::HandOutDevice(IDirect3DDevice9** ppDevice)
{
    // The device is handed out with a reference of its own, as COM getters do, so the caller must
    // Release it.
    if (!ppDevice || !m_device)
        return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

// --- TRecordingResource ---

template <class Interface>
HRESULT TRecordingResource<Interface>::SetPrivateData(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags)
{
    CCallLog::CArgs args;
    // Logged in order: the GUID record, the data bytes, the size and the flags, so a test can read
    // back exactly what was stored.
    args.Record(&refguid).Bytes(pData, SizeOfData).Value(SizeOfData).Value(Flags);
    return this->Call(Name("SetPrivateData"), std::move(args), [&]() -> HRESULT {
        // With D3DSPD_IUNKNOWN the data is an interface pointer, so the size must be exactly one
        // pointer.
        bool isObject = (Flags & D3DSPD_IUNKNOWN) != 0;
        if (!pData || (isObject && SizeOfData != sizeof(IUnknown*)))
            return D3DERR_INVALIDCALL;
        // Any earlier entry for the same GUID is freed first, so a replaced object's reference is
        // released before the new one is taken.
        FreePrivateData(refguid);
        SPrivateData entry;
        entry.bytes.assign(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + SizeOfData);
        if (isObject) {
            // The pointer value is copied out of the caller's bytes; the entry holds a reference
            // of its own, released in FreePrivateData.
            std::memcpy(&entry.object, pData, sizeof(IUnknown*));
            if (entry.object)
                entry.object->AddRef();
        }
        m_privateData[Key(refguid)] = std::move(entry);
        return D3D_OK;
    });
}

template <class Interface>
HRESULT TRecordingResource<Interface>::GetPrivateData(REFGUID refguid, void* pData, DWORD* pSizeOfData)
{
    // Unlike SetPrivateData, this method does not go through Call. It follows the size protocol: a
    // null pData asks for the size only, a buffer too small gets the size back with
    // D3DERR_MOREDATA, and otherwise the bytes are copied.
    auto it = m_privateData.find(Key(refguid));
    if (!pSizeOfData)
        return D3DERR_INVALIDCALL;
    if (it == m_privateData.end())
        return D3DERR_NOTFOUND;
    DWORD size = static_cast<DWORD>(it->second.bytes.size());
    if (!pData) {
        *pSizeOfData = size;
        return D3D_OK;
    }
    // Example: 16 bytes stored and *pSizeOfData 8: it becomes 16 and the call reports
    // D3DERR_MOREDATA without copying.
    if (*pSizeOfData < size) {
        *pSizeOfData = size;
        return D3DERR_MOREDATA;
    }
    std::memcpy(pData, it->second.bytes.data(), size);
    *pSizeOfData = size;
    return D3D_OK;
}

template <class Interface>
HRESULT TRecordingResource<Interface>::FreePrivateData(REFGUID refguid)
{
    auto it = m_privateData.find(Key(refguid));
    if (it == m_privateData.end())
        return D3DERR_NOTFOUND;
    // The entry is erased before Release, so the map never holds an entry whose object was already
    // released.
    IUnknown* object = it->second.object;
    m_privateData.erase(it);
    if (object)
        object->Release();
    return D3D_OK;
}

// The member definitions are in this file, so other files can use this template only for these
// five interfaces.
template class TRecordingResource<IDirect3DSurface9>;
template class TRecordingResource<IDirect3DTexture9>;
template class TRecordingResource<IDirect3DCubeTexture9>;
template class TRecordingResource<IDirect3DVertexBuffer9>;
template class TRecordingResource<IDirect3DIndexBuffer9>;

// --- SSurfaceMemory ---

void SSurfaceMemory::Allocate(D3DFORMAT surfaceFormat, UINT surfaceWidth, UINT surfaceHeight, UINT extraPitch)
{
    format = surfaceFormat;
    width = surfaceWidth;
    height = surfaceHeight;
    // Pitch is the row size rounded up to a multiple of 4 bytes, plus extraPitch so a test can
    // give rows padding beyond the data. Example: if FormatRowBytes gives 6, (6 + 3) / 4 * 4 = 8,
    // plus extraPitch.
    pitch = (FormatRowBytes(format, width) + 3u) / 4u * 4u + extraPitch;
    rows = FormatRowCount(format, height);
    // The memory starts zeroed.
    bytes.assign(static_cast<size_t>(pitch) * rows, 0);
}

// --- CRecordingSurface ---

CRecordingSurface::CRecordingSurface(CRecordingDevice* device, std::shared_ptr<CCallLog> log,
                                     const D3DSURFACE_DESC& desc, bool lockable, UINT extraPitch)
    : TRecordingResource(device, std::move(log), D3DRTYPE_SURFACE, desc.Pool), m_desc(desc), m_lockable(lockable)
{
    m_memory.Allocate(desc.Format, desc.Width, desc.Height, extraPitch);
}

HRESULT CRecordingSurface::GetContainer(REFIID riid, void** ppContainer)
{
    return Call("IDirect3DSurface9::GetContainer", CCallLog::CArgs().Record(&riid),
                [&] { return HandOutContainer(riid, ppContainer); });
}

HRESULT CRecordingSurface::HandOutContainer(REFIID riid, void** ppContainer)
{
    if (!ppContainer)
        return D3DERR_INVALIDCALL;
    // A surface without container answers for its device, as Direct3D does.
    if (!Container()) {
        // Only the device interface is answered for; any other IID gets E_NOINTERFACE.
        if (riid == IID_IDirect3DDevice9 && Device())
            return HandOutDevice(reinterpret_cast<IDirect3DDevice9**>(ppContainer));
        return E_NOINTERFACE;
    }
    void* found = Container()->FindInterface(riid);
    if (!found)
        return E_NOINTERFACE;
    // The container is retained, not the surface, because the caller receives one of the
    // container's interfaces.
    Container()->Retain();
    *ppContainer = found;
    return D3D_OK;
}

HRESULT CRecordingSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    return Call("IDirect3DSurface9::GetDesc", {}, [&]() -> HRESULT {
        if (!pDesc)
            return D3DERR_INVALIDCALL;
        *pDesc = m_desc;
        return D3D_OK;
    });
}

HRESULT CRecordingSurface::LockMemory(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    (void)Flags;
    // Only one lock at a time, and only on a lockable surface; Flags are not checked here, while
    // LockLevel checks D3DLOCK_DISCARD for textures.
    if (!pLockedRect || !m_lockable || m_locked)
        return D3DERR_INVALIDCALL;
    RECT whole{0, 0, static_cast<LONG>(m_desc.Width), static_cast<LONG>(m_desc.Height)};
    const RECT& rect = pRect ? *pRect : whole;
    if (!IsRectInside(rect, m_desc.Width, m_desc.Height) ||
        !IsRectOnBlocks(rect, m_desc.Format, m_desc.Width, m_desc.Height))
        return D3DERR_INVALIDCALL;
    SFormatLayout layout;
    GetFormatLayout(m_desc.Format, &layout);
    // pBits points at the rect's top-left block: block row top / blockHeight, then left /
    // blockWidth blocks of blockBytes each. Example: 1 x 1 blocks of 4 bytes and a rect starting
    // at (3, 2) give row 2 plus 12 bytes.
    pLockedRect->Pitch = static_cast<INT>(m_memory.pitch);
    pLockedRect->pBits = m_memory.Row(static_cast<UINT>(rect.top) / layout.blockHeight) +
                         static_cast<size_t>(rect.left) / layout.blockWidth * layout.blockBytes;
    // The surface stays locked until UnlockMemory; any lock attempted in between fails.
    m_locked = true;
    return D3D_OK;
}

HRESULT CRecordingSurface::UnlockMemory()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

HRESULT CRecordingSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    CCallLog::CArgs args;
    args.Record(pRect).Value(Flags);
    return Call("IDirect3DSurface9::LockRect", std::move(args), [&] { return LockMemory(pLockedRect, pRect, Flags); });
}

HRESULT CRecordingSurface::UnlockRect()
{
    return Call("IDirect3DSurface9::UnlockRect", {}, [&] { return UnlockMemory(); });
}

HRESULT CRecordingSurface::GetDC(HDC* phdc)
{
    CCallLog::CArgs args;
    args.Object(phdc);
    // There is no GDI behind these surfaces.
    return Call("IDirect3DSurface9::GetDC", std::move(args), [] { return D3DERR_INVALIDCALL; });
}

HRESULT CRecordingSurface::ReleaseDC(HDC hdc)
{
    CCallLog::CArgs args;
    args.Object(hdc);
    return Call("IDirect3DSurface9::ReleaseDC", std::move(args), [] { return D3DERR_INVALIDCALL; });
}

void* CRecordingSurface::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9)
        return static_cast<IDirect3DSurface9*>(this);
    return nullptr;
}

bool CRecordingSurface::BlocksReset() const
{
    // A surface with a container never blocks a reset by itself; a standalone surface goes by the
    // base resource rule.
    return !Container() && TRecordingResource::BlocksReset();
}

// --- TRecordingTexture ---

template <class Interface>
TRecordingTexture<Interface>::TRecordingTexture(CRecordingDevice* device, std::shared_ptr<CCallLog> log,
                                                D3DRESOURCETYPE type, UINT faces, UINT width, UINT height, UINT levels,
                                                DWORD usage, D3DFORMAT format, D3DPOOL pool, bool lockable,
                                                UINT extraPitch)
    : TRecordingResource<Interface>(device, log, type, pool), m_faces(faces), m_levels(levels), m_usage(usage),
      m_format(format)
{
    // Surfaces are stored face-major at index face * levels + level, which Level relies on. Each
    // level halves width and height, floored at 1. Example: 256 x 64 gives 128 x 32 at level 1 and
    // 32 x 8 at level 3, and the height stays 1 from level 6 on.
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            D3DSURFACE_DESC desc{};
            desc.Format = format;
            desc.Type = D3DRTYPE_SURFACE;
            desc.Usage = usage;
            desc.Pool = pool;
            desc.Width = std::max(1u, width >> level);
            desc.Height = std::max(1u, height >> level);
            auto* surface = new CRecordingSurface(device, log, desc, lockable, extraPitch);
            // Setting the container makes the surface share the texture's reference count.
            surface->SetContainer(this);
            m_surfaces.push_back(surface);
        }
    }
}

template <class Interface>
TRecordingTexture<Interface>::~TRecordingTexture()
{
    // The texture owns its surfaces, and they are deleted with it.
    for (CRecordingSurface* surface : m_surfaces)
        delete surface;
}

template <class Interface>
DWORD TRecordingTexture<Interface>::SetLOD(DWORD LODNew)
{
    this->Note(Name("SetLOD"), CCallLog::CArgs().Value(LODNew));
    // Only a managed texture keeps a LOD; other pools return 0 and store nothing, though the call
    // is still noted. Example: 4 levels and SetLOD(9) store 3 and return the previous LOD.
    if (this->Pool() != D3DPOOL_MANAGED)
        return 0;
    return std::exchange(m_lod, std::min<DWORD>(LODNew, m_levels - 1));
}

template <class Interface>
DWORD TRecordingTexture<Interface>::GetLevelCount()
{
    // A texture that makes its own mipmaps shows only its top level.
    return (m_usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : m_levels;
}

template <class Interface>
HRESULT TRecordingTexture<Interface>::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType)
{
    return this->Call(Name("SetAutoGenFilterType"), CCallLog::CArgs().Value(FilterType), [&]() -> HRESULT {
        // D3DTEXF_NONE is refused; any other filter is stored without further checks.
        if (FilterType == D3DTEXF_NONE)
            return D3DERR_INVALIDCALL;
        m_autoGenFilter = FilterType;
        return D3D_OK;
    });
}

template <class Interface>
CRecordingSurface* TRecordingTexture<Interface>::Level(UINT face, UINT level) const
{
    if (face >= m_faces || level >= m_levels)
        return nullptr;
    // Example: a cube texture with 3 levels keeps face 2, level 1 at index 2 * 3 + 1 = 7.
    return m_surfaces[face * m_levels + level];
}

template <class Interface>
HRESULT TRecordingTexture<Interface>::LevelDesc(UINT level, D3DSURFACE_DESC* pDesc)
{
    // The level is checked against GetLevelCount, not m_levels, so an autogen-mipmap texture
    // exposes only level 0.
    CRecordingSurface* surface = level < GetLevelCount() ? Level(0, level) : nullptr;
    if (!surface || !pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = surface->Desc();
    return D3D_OK;
}

template <class Interface>
HRESULT TRecordingTexture<Interface>::HandOutLevel(UINT face, UINT level, IDirect3DSurface9** ppSurface)
{
    CRecordingSurface* surface = level < GetLevelCount() ? Level(face, level) : nullptr;
    if (!surface || !ppSurface)
        return D3DERR_INVALIDCALL;
    // Retain forwards to the texture through the container link, so the handed-out surface keeps
    // the texture alive.
    surface->Retain();
    *ppSurface = surface;
    return D3D_OK;
}

template <class Interface>
HRESULT TRecordingTexture<Interface>::LockLevel(UINT face, UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                                DWORD Flags)
{
    CRecordingSurface* surface = level < GetLevelCount() ? Level(face, level) : nullptr;
    if (!surface)
        return D3DERR_INVALIDCALL;
    // Discard locks are allowed only on dynamic textures.
    if ((Flags & D3DLOCK_DISCARD) && !(m_usage & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    return surface->LockMemory(pLockedRect, pRect, Flags);
}

template <class Interface>
HRESULT TRecordingTexture<Interface>::UnlockLevel(UINT face, UINT level)
{
    CRecordingSurface* surface = level < GetLevelCount() ? Level(face, level) : nullptr;
    return surface ? surface->UnlockMemory() : D3DERR_INVALIDCALL;
}

template class TRecordingTexture<IDirect3DTexture9>;
template class TRecordingTexture<IDirect3DCubeTexture9>;

// --- CRecordingTexture ---

CRecordingTexture::CRecordingTexture(CRecordingDevice* device, std::shared_ptr<CCallLog> log, UINT width, UINT height,
                                     UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, bool lockable,
                                     UINT extraPitch)
    : TRecordingTexture(device, std::move(log), D3DRTYPE_TEXTURE, 1, width, height, levels, usage, format, pool,
                        lockable, extraPitch)
{}

HRESULT CRecordingTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    return Call("IDirect3DTexture9::GetLevelDesc", CCallLog::CArgs().Value(Level),
                [&] { return LevelDesc(Level, pDesc); });
}

HRESULT CRecordingTexture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel)
{
    return Call("IDirect3DTexture9::GetSurfaceLevel", CCallLog::CArgs().Value(Level),
                [&] { return HandOutLevel(0, Level, ppSurfaceLevel); });
}

HRESULT CRecordingTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    CCallLog::CArgs args;
    args.Value(Level).Record(pRect).Value(Flags);
    return Call("IDirect3DTexture9::LockRect", std::move(args),
                [&] { return LockLevel(0, Level, pLockedRect, pRect, Flags); });
}

HRESULT CRecordingTexture::UnlockRect(UINT Level)
{
    return Call("IDirect3DTexture9::UnlockRect", CCallLog::CArgs().Value(Level), [&] { return UnlockLevel(0, Level); });
}

HRESULT CRecordingTexture::AddDirtyRect(const RECT* pDirtyRect)
{
    // The dirty rect is only logged; nothing keeps track of it.
    return Call("IDirect3DTexture9::AddDirtyRect", CCallLog::CArgs().Record(pDirtyRect), [] { return D3D_OK; });
}

void* CRecordingTexture::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
        riid == IID_IDirect3DTexture9)
        return static_cast<IDirect3DTexture9*>(this);
    return nullptr;
}

// --- CRecordingCubeTexture ---

CRecordingCubeTexture::CRecordingCubeTexture(CRecordingDevice* device, std::shared_ptr<CCallLog> log, UINT edgeLength,
                                             UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, bool lockable,
                                             UINT extraPitch)
    : TRecordingTexture(device, std::move(log), D3DRTYPE_CUBETEXTURE, 6, edgeLength, edgeLength, levels, usage, format,
                        pool, lockable, extraPitch)
{}

HRESULT CRecordingCubeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    return Call("IDirect3DCubeTexture9::GetLevelDesc", CCallLog::CArgs().Value(Level),
                [&] { return LevelDesc(Level, pDesc); });
}

HRESULT CRecordingCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                                 IDirect3DSurface9** ppCubeMapSurface)
{
    // The face enumeration value serves as the face index; Level rejects 6 or more because m_faces
    // is 6.
    return Call("IDirect3DCubeTexture9::GetCubeMapSurface", CCallLog::CArgs().Value(FaceType).Value(Level),
                [&] { return HandOutLevel(static_cast<UINT>(FaceType), Level, ppCubeMapSurface); });
}

HRESULT CRecordingCubeTexture::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect,
                                        const RECT* pRect, DWORD Flags)
{
    CCallLog::CArgs args;
    args.Value(FaceType).Value(Level).Record(pRect).Value(Flags);
    return Call("IDirect3DCubeTexture9::LockRect", std::move(args),
                [&] { return LockLevel(static_cast<UINT>(FaceType), Level, pLockedRect, pRect, Flags); });
}

HRESULT CRecordingCubeTexture::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level)
{
    return Call("IDirect3DCubeTexture9::UnlockRect", CCallLog::CArgs().Value(FaceType).Value(Level),
                [&] { return UnlockLevel(static_cast<UINT>(FaceType), Level); });
}

HRESULT CRecordingCubeTexture::AddDirtyRect(D3DCUBEMAP_FACES FaceType, const RECT* pDirtyRect)
{
    return Call("IDirect3DCubeTexture9::AddDirtyRect", CCallLog::CArgs().Value(FaceType).Record(pDirtyRect),
                [&] { return static_cast<UINT>(FaceType) < 6 ? D3D_OK : D3DERR_INVALIDCALL; });
}

void* CRecordingCubeTexture::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
        riid == IID_IDirect3DCubeTexture9)
        return static_cast<IDirect3DCubeTexture9*>(this);
    return nullptr;
}

// --- TRecordingBuffer ---

template <class Interface, class Desc>
TRecordingBuffer<Interface, Desc>::TRecordingBuffer(CRecordingDevice* device, std::shared_ptr<CCallLog> log,
                                                    D3DRESOURCETYPE type, const Desc& desc)
    : TRecordingResource<Interface>(device, std::move(log), type, desc.Pool), m_desc(desc), m_bytes(desc.Size, 0)
{}

template <class Interface, class Desc>
HRESULT TRecordingBuffer<Interface, Desc>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags)
{
    CCallLog::CArgs args;
    args.Value(OffsetToLock).Value(SizeToLock).Value(Flags);
    return this->Call(Name("Lock"), std::move(args), [&]() -> HRESULT {
        // The range check subtracts rather than adds, so OffsetToLock + SizeToLock cannot wrap.
        // Example: Size 100 and offset 40 accept a size of 60 and refuse 61. A SizeToLock of 0
        // passes the check.
        if (!ppbData || OffsetToLock > m_desc.Size || SizeToLock > m_desc.Size - OffsetToLock)
            return D3DERR_INVALIDCALL;
        *ppbData = m_bytes.data() + OffsetToLock;
        // Locks nest: each Lock counts up and each Unlock counts down, and an Unlock with no lock
        // outstanding fails.
        ++m_lockCount;
        return D3D_OK;
    });
}

template <class Interface, class Desc>
HRESULT TRecordingBuffer<Interface, Desc>::Unlock()
{
    return this->Call(Name("Unlock"), {}, [&]() -> HRESULT {
        if (m_lockCount == 0)
            return D3DERR_INVALIDCALL;
        --m_lockCount;
        return D3D_OK;
    });
}

template <class Interface, class Desc>
HRESULT TRecordingBuffer<Interface, Desc>::GetDesc(Desc* pDesc)
{
    return this->Call(Name("GetDesc"), {}, [&]() -> HRESULT {
        if (!pDesc)
            return D3DERR_INVALIDCALL;
        *pDesc = m_desc;
        return D3D_OK;
    });
}

template class TRecordingBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class TRecordingBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

void* CRecordingVertexBuffer::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DVertexBuffer9)
        return static_cast<IDirect3DVertexBuffer9*>(this);
    return nullptr;
}

void* CRecordingIndexBuffer::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DIndexBuffer9)
        return static_cast<IDirect3DIndexBuffer9*>(this);
    return nullptr;
}

// --- CRecordingVertexDeclaration ---

CRecordingVertexDeclaration::CRecordingVertexDeclaration(CRecordingDevice* device, std::shared_ptr<CCallLog> log,
                                                         std::vector<D3DVERTEXELEMENT9> elements)
    : TRecordingObject(device, std::move(log)), m_elements(std::move(elements))
{}

HRESULT CRecordingVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    // A null pElement asks for the count only; otherwise every element is copied into the caller's
    // array.
    if (!pNumElements)
        return D3DERR_INVALIDCALL;
    *pNumElements = static_cast<UINT>(m_elements.size());
    if (pElement)
        std::copy(m_elements.begin(), m_elements.end(), pElement);
    return D3D_OK;
}

void* CRecordingVertexDeclaration::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DVertexDeclaration9)
        return static_cast<IDirect3DVertexDeclaration9*>(this);
    return nullptr;
}

// --- Shaders ---

template <class Interface>
HRESULT TRecordingShader<Interface>::GetFunction(void* pData, UINT* pSizeOfData)
{
    if (!pSizeOfData)
        return D3DERR_INVALIDCALL;
    // The size is in bytes of the stored tokens. Example: 12 tokens report 48 bytes.
    UINT size = static_cast<UINT>(m_tokens.size() * sizeof(DWORD));
    if (!pData) {
        *pSizeOfData = size;
        return D3D_OK;
    }
    // A buffer too small is refused without copying and without updating *pSizeOfData.
    if (*pSizeOfData < size)
        return D3DERR_INVALIDCALL;
    std::memcpy(pData, m_tokens.data(), size);
    *pSizeOfData = size;
    return D3D_OK;
}

template class TRecordingShader<IDirect3DVertexShader9>;
template class TRecordingShader<IDirect3DPixelShader9>;

void* CRecordingVertexShader::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DVertexShader9)
        return static_cast<IDirect3DVertexShader9*>(this);
    return nullptr;
}

void* CRecordingPixelShader::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DPixelShader9)
        return static_cast<IDirect3DPixelShader9*>(this);
    return nullptr;
}

// --- CRecordingQuery ---

CRecordingQuery::CRecordingQuery(CRecordingDevice* device, std::shared_ptr<CCallLog> log, D3DQUERYTYPE type)
    : TRecordingObject(device, std::move(log)), m_type(type)
{}

bool CRecordingQuery::IsSupported(D3DQUERYTYPE type)
{
    // Only event and occlusion queries are supported.
    return type == D3DQUERYTYPE_EVENT || type == D3DQUERYTYPE_OCCLUSION;
}

DWORD CRecordingQuery::GetDataSize()
{
    // An event returns a BOOL, and an occlusion query returns a DWORD count.
    return m_type == D3DQUERYTYPE_EVENT ? sizeof(BOOL) : sizeof(DWORD);
}

HRESULT CRecordingQuery::Issue(DWORD dwIssueFlags)
{
    return Call("IDirect3DQuery9::Issue", CCallLog::CArgs().Value(dwIssueFlags), [&]() -> HRESULT {
        // An event accepts only D3DISSUE_END. Begin clears m_ended and End sets it, so GetData
        // reports S_FALSE between the two.
        if (m_type == D3DQUERYTYPE_EVENT && dwIssueFlags != D3DISSUE_END)
            return D3DERR_INVALIDCALL;
        if (dwIssueFlags & D3DISSUE_BEGIN)
            m_ended = false;
        if (dwIssueFlags & D3DISSUE_END)
            m_ended = true;
        return D3D_OK;
    });
}

HRESULT CRecordingQuery::GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags)
{
    CCallLog::CArgs args;
    args.Value(dwSize).Value(dwGetDataFlags);
    return Call("IDirect3DQuery9::GetData", std::move(args), [&]() -> HRESULT {
        // The checks run in order: a lost device first, then a query not yet ended (S_FALSE), then
        // the buffer checks.
        if (Device() && Device()->IsLost())
            return D3DERR_DEVICELOST;
        if (!m_ended)
            return S_FALSE;
        // A null buffer with size 0 polls for completion and gets S_OK once the query has ended.
        if (!pData)
            return dwSize == 0 ? S_OK : D3DERR_INVALIDCALL;
        if (dwSize < GetDataSize())
            return D3DERR_INVALIDCALL;
        // Events are done at once; occlusion queries report that nothing was drawn.
        DWORD value = m_type == D3DQUERYTYPE_EVENT ? TRUE : 0;
        std::memcpy(pData, &value, sizeof value);
        return S_OK;
    });
}

void* CRecordingQuery::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DQuery9)
        return static_cast<IDirect3DQuery9*>(this);
    return nullptr;
}

// --- CRecordingSwapChain ---

CRecordingSwapChain::CRecordingSwapChain(CRecordingDevice* device, std::shared_ptr<CCallLog> log,
                                         const D3DPRESENT_PARAMETERS& params, const D3DDISPLAYMODE& displayMode,
                                         UINT extraPitch)
    : TRecordingObject(device, log), m_params(params), m_displayMode(displayMode)
{
    // Back buffers are render targets in the default pool, sized and multisampled from the
    // presentation parameters. They are lockable only with D3DPRESENTFLAG_LOCKABLE_BACKBUFFER.
    D3DSURFACE_DESC desc{};
    desc.Format = params.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = params.MultiSampleType;
    desc.MultiSampleQuality = params.MultiSampleQuality;
    desc.Width = params.BackBufferWidth;
    desc.Height = params.BackBufferHeight;
    bool lockable = (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    // A BackBufferCount of 0 still makes one back buffer.
    for (UINT i = 0; i < std::max(1u, params.BackBufferCount); ++i) {
        auto* surface = new CRecordingSurface(device, log, desc, lockable, extraPitch);
        surface->SetContainer(this);
        m_backBuffers.push_back(surface);
    }
    // The front buffer is plain memory, not a surface object, and can be read only through
    // CopyFrontBuffer.
    m_frontBuffer.Allocate(desc.Format, desc.Width, desc.Height, 0);
    // This is an identity gamma ramp: i * 257 spreads 0..255 over 0..65535, so 255 * 257 = 65535.
    for (UINT i = 0; i < 256; ++i)
        m_gammaRamp.red[i] = m_gammaRamp.green[i] = m_gammaRamp.blue[i] = static_cast<WORD>(i * 257);
}

CRecordingSwapChain::~CRecordingSwapChain()
{
    for (CRecordingSurface* surface : m_backBuffers)
        delete surface;
}

void CRecordingSwapChain::Flip()
{
    // Only back buffer 0 is copied, whole, onto the front buffer; the back buffers are not
    // rotated.
    const SSurfaceMemory& back = m_backBuffers[0]->Memory();
    RECT whole{0, 0, static_cast<LONG>(back.width), static_cast<LONG>(back.height)};
    CopyRect(back, whole, m_frontBuffer, whole);
}

HRESULT CRecordingSwapChain::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                     const RGNDATA* pDirtyRegion, DWORD dwFlags)
{
    CCallLog::CArgs args;
    args.Record(pSourceRect).Record(pDestRect).Object(hDestWindowOverride).Object(pDirtyRegion).Value(dwFlags);
    return Call("IDirect3DSwapChain9::Present", std::move(args), [&]() -> HRESULT {
        // While the device is lost, Present skips the flip and returns the device's PresentResult.
        if (Device() && Device()->IsLost())
            return Device()->PresentResult();
        Flip();
        return D3D_OK;
    });
}

HRESULT CRecordingSwapChain::CopyFrontBuffer(IDirect3DSurface9* pDestSurface)
{
    // Only a recording surface in A8R8G8B8 in system memory or scratch is accepted. These checks
    // come before the lost check, so a bad surface is reported as invalid even while the device is
    // lost.
    auto* dest = dynamic_cast<CRecordingSurface*>(pDestSurface);
    if (!dest || dest->Desc().Format != D3DFMT_A8R8G8B8 ||
        (dest->Desc().Pool != D3DPOOL_SYSTEMMEM && dest->Desc().Pool != D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    if (Device() && Device()->IsLost())
        return D3DERR_DEVICELOST;
    // The overlap is copied from the top-left corner. Example: a 1920 x 1080 front buffer into an
    // 800 x 600 surface copies 800 x 600.
    LONG width = static_cast<LONG>(std::min(dest->Desc().Width, m_frontBuffer.width));
    LONG height = static_cast<LONG>(std::min(dest->Desc().Height, m_frontBuffer.height));
    RECT rect{0, 0, width, height};
    return CopyRect(m_frontBuffer, rect, dest->Memory(), rect);
}

HRESULT CRecordingSwapChain::GetFrontBufferData(IDirect3DSurface9* pDestSurface)
{
    return Call("IDirect3DSwapChain9::GetFrontBufferData", CCallLog::CArgs().Object(pDestSurface),
                [&] { return CopyFrontBuffer(pDestSurface); });
}

HRESULT CRecordingSwapChain::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer)
{
    CCallLog::CArgs args;
    args.Value(iBackBuffer).Value(Type);
    return Call("IDirect3DSwapChain9::GetBackBuffer", std::move(args), [&]() -> HRESULT {
        if (!ppBackBuffer || iBackBuffer >= m_backBuffers.size())
            return D3DERR_INVALIDCALL;
        // The back buffer's Retain forwards to the swap chain, which stays alive while the caller
        // holds the back buffer.
        m_backBuffers[iBackBuffer]->Retain();
        *ppBackBuffer = m_backBuffers[iBackBuffer];
        return D3D_OK;
    });
}

HRESULT CRecordingSwapChain::GetRasterStatus(D3DRASTER_STATUS* pRasterStatus)
{
    if (!pRasterStatus)
        return D3DERR_INVALIDCALL;
    *pRasterStatus = D3DRASTER_STATUS{FALSE, 0};
    return D3D_OK;
}

HRESULT CRecordingSwapChain::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    if (!pMode)
        return D3DERR_INVALIDCALL;
    *pMode = m_displayMode;
    return D3D_OK;
}

HRESULT CRecordingSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    *pPresentationParameters = m_params;
    return D3D_OK;
}

void* CRecordingSwapChain::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDirect3DSwapChain9)
        return static_cast<IDirect3DSwapChain9*>(this);
    return nullptr;
}

}  // namespace Platform
