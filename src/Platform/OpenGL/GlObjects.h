// The Direct3D 9 objects of the OpenGL device: textures, surfaces, buffers, declarations, shaders, queries
// and state blocks.
//
// Reference counting follows Direct3D: each object counts the references the program holds (a surface of a
// texture shares its container's count), and while that count is above zero the object holds one
// reference to its device. The device's own bindings (a texture set on a stage, a render target) hold
// internal references that keep the object alive without keeping the device alive, so releasing the
// device with objects still bound frees everything. The device holds those in TGlInternalRef.
#pragma once

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/OpenGL/GlFormats.h"
#include "Platform/OpenGL/GlRenderer.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/ResultCodes.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <map>
#include <memory>
#include <vector>

namespace Platform::GL {

class CGlDevice;

// Counting shared by every object; see the header comment.
class CGlRefCounted {
public:
    // A counted object starts with one public reference (and so one device reference); an uncounted one
    // (a surface of a container) only forwards to its container.
    explicit CGlRefCounted(CGlDevice* device, bool counted = true);
    CGlRefCounted(const CGlRefCounted&) = delete;
    CGlRefCounted& operator=(const CGlRefCounted&) = delete;
    virtual ~CGlRefCounted() = default;

    ULONG AddRefPublic();
    ULONG ReleasePublic();
    void AddRefInternal();
    void ReleaseInternal();
    CGlDevice* Device() const { return m_device; }

private:
    void MaybeDestroy();
    CGlDevice* m_device;
    std::atomic<ULONG> m_public{1};
    std::atomic<ULONG> m_internal{0};
};

class CGlSurface;

// How the device's own references count: internally, so that they keep an object alive but not its
// device. A surface of a texture or swap chain counts on its container; a texture bound to a stage is
// known by its interface only.
struct SGlInternalCount {
    static void AddRef(CGlRefCounted* object) { object->AddRefInternal(); }
    static void Release(CGlRefCounted* object) { object->ReleaseInternal(); }
    static void AddRef(CGlSurface* surface);
    static void Release(CGlSurface* surface);
    static void AddRef(IDirect3DBaseTexture9* texture);
    static void Release(IDirect3DBaseTexture9* texture);
};
template <class T>
using TGlInternalRef = TComRef<T, SGlInternalCount>;

// An internal reference of the device's own to `object` (an empty one for null).
template <class T>
TGlInternalRef<T> InternalRef(T* object)
{
    return TGlInternalRef<T>::Share(object);
}

// Stores a new reference of the caller's to `object` where it asked for one (null when there is none).
template <class Interface, class T>
void HandOut(T* object, Interface** out)
{
    *out = object;
    if (object != nullptr)
        object->AddRef();
}

// IUnknown and IDirect3DResource9 plumbing for an interface implemented on CGlRefCounted.
template <class Interface>
class CGlObject : public Interface, public CGlRefCounted {
public:
    explicit CGlObject(CGlDevice* device, bool counted = true) : CGlRefCounted(device, counted) {}
    ULONG AddRef() override { return AddRefPublic(); }
    ULONG Release() override { return ReleasePublic(); }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || ImplementsInterface(riid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

protected:
    virtual bool ImplementsInterface(REFIID riid) const = 0;
};

// Private data of resources, keyed by GUID.
class CPrivateData {
public:
    HRESULT Set(REFGUID guid, const void* data, DWORD size, DWORD flags);
    HRESULT Get(REFGUID guid, void* data, DWORD* size) const;
    HRESULT Free(REFGUID guid);

private:
    struct Entry {
        std::vector<uint8_t> bytes;
        TComRef<IUnknown> object;
    };
    std::vector<std::pair<GUID, Entry>> m_entries;
};

// The common part of IDirect3DResource9 for every resource class.
template <class Interface>
class CGlResource : public CGlObject<Interface> {
public:
    CGlResource(CGlDevice* device, D3DPOOL pool, bool counted = true)
        : CGlObject<Interface>(device, counted), m_pool(pool)
    {}
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override
    {
        return m_private.Set(guid, data, size, flags);
    }
    HRESULT GetPrivateData(REFGUID guid, void* data, DWORD* size) override { return m_private.Get(guid, data, size); }
    HRESULT FreePrivateData(REFGUID guid) override { return m_private.Free(guid); }
    DWORD SetPriority(DWORD priority) override { return std::exchange(m_priority, priority); }
    DWORD GetPriority() override { return m_priority; }
    void PreLoad() override {}
    D3DPOOL Pool() const { return m_pool; }

protected:
    D3DPOOL m_pool;
    DWORD m_priority = 0;
    CPrivateData m_private;
};

// Where a lock finds a texture's levels.
enum class ELevelKeeping {
    GlOnly,      // nowhere: the levels are not locked, or read back from the GL texture as it draws
    MemoryCopy,  // in a copy in memory kept beside the GL texture
    ReadBack,    // in the GL texture, which then keeps every bit of the format's layout
};

// The GL texture behind a texture, a cube texture, a render target or a back buffer, with the memory
// copy in Direct3D's layout that lockable resources keep.
class CGlTextureStorage {
public:
    CGlTextureStorage(GLenum target, const FormatInfo& format, D3DFORMAT d3dFormat, UINT width, UINT height,
                      UINT levels, ELevelKeeping keeping, bool autoGenMipmaps);
    ~CGlTextureStorage();

    GLuint Name() const { return m_name; }
    GLenum Target() const { return m_target; }
    const FormatInfo& Format() const { return *m_format; }
    D3DFORMAT D3DFormat() const { return m_d3dFormat; }
    UINT Levels() const { return m_levels; }
    UINT LevelWidth(UINT level) const { return std::max(1u, m_width >> level); }
    UINT LevelHeight(UINT level) const { return std::max(1u, m_height >> level); }
    UINT Pitch(UINT level) const { return RowPitch(*m_format, LevelWidth(level)); }
    bool HasMemory() const { return !m_memory.empty(); }
    uint8_t* Memory(UINT face, UINT level) { return m_memory[face * m_levels + level].data(); }
    // Whether the program has sent the level any pixels (drawing into a render target does not count).
    bool IsWritten(UINT face, UINT level) const { return m_written[face * m_levels + level]; }
    GlImage Image(UINT face, UINT level) const;

    // Sends a level's memory copy (or the given Direct3D-layout bytes) to the GL texture.
    void Upload(UINT face, UINT level);
    void UploadBytes(UINT face, UINT level, const uint8_t* bytes, UINT pitch);
    // Sends a rectangle of Direct3D-layout bytes (uncompressed formats without conversion).
    bool UploadRegion(UINT face, UINT level, const RECT& rect, const uint8_t* bytes, UINT pitch);
    void GenerateMipmaps();
    // Swaps the GL textures of two storages of the same kind, size and format.
    void ExchangeTexture(CGlTextureStorage& other) { std::swap(m_name, other.m_name); }

private:
    GLenum FaceTarget(UINT face) const;
    // The levels glGenerateMipmap made from level 0 have pixels when it had.
    void MarkMipmapsWritten(UINT face);
    GLuint m_name = 0;
    GLenum m_target;
    const FormatInfo* m_format;
    D3DFORMAT m_d3dFormat;
    UINT m_width, m_height, m_levels;
    bool m_autoGen;
    std::vector<std::vector<uint8_t>> m_memory;  // [face * levels + level]
    std::vector<bool> m_written;                 // [face * levels + level]
};

class CGlTexture;
class CGlCubeTexture;
class CGlSwapChain;

// A surface: a level of a texture, a face level of a cube texture, a back buffer, or a standalone
// render target, depth-stencil or offscreen surface.
class CGlSurface final : public CGlResource<IDirect3DSurface9> {
public:
    // A surface of a texture storage (texture levels, render targets, back buffers).
    CGlSurface(CGlDevice* device, IUnknown* container, CGlTextureStorage* storage, UINT face, UINT level, DWORD usage,
               D3DPOOL pool, bool lockable);
    // A depth-stencil surface (a renderbuffer).
    CGlSurface(CGlDevice* device, const FormatInfo& format, D3DFORMAT d3dFormat, UINT width, UINT height);
    // A surface that lives in memory only (system memory or scratch offscreen plain surfaces).
    CGlSurface(CGlDevice* device, D3DFORMAT d3dFormat, UINT width, UINT height, D3DPOOL pool);
    ~CGlSurface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
    HRESULT ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }

    GlImage Image() const;
    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    const FormatInfo* Format() const { return m_format; }
    CGlTextureStorage* Storage() const { return m_storage; }
    // Memory of a memory-only surface (null otherwise).
    uint8_t* Memory() { return m_memory.empty() ? nullptr : m_memory.data(); }
    // Where the pixels of a system-memory surface are: a memory-only surface's own, or those of its level of
    // a system-memory texture; null for every other surface.
    uint8_t* SystemMemory();
    UINT Pitch() const { return RowPitch(*m_format, m_desc.Width); }
    // Contents of a GPU surface read into memory; the same bytes a lock shows.
    bool ReadInto(uint8_t* destination, UINT pitch, const RECT& rect);
    // Writes Direct3D-layout bytes into the surface (whole surface).
    bool WriteFrom(const uint8_t* source, UINT pitch);
    void InternalAddRef();
    void InternalRelease();
    // Created by the program in the default pool: its release is counted towards Reset.
    void CountForReset() { m_countsForReset = true; }

protected:
    bool ImplementsInterface(REFIID riid) const override
    {
        return riid == IID_IDirect3DSurface9 || riid == IID_IDirect3DResource9;
    }

private:
    void ReleaseLockCopy();
    // The pixels the surface keeps in this process: its own, or its level's of a texture that keeps a copy;
    // null for a surface whose pixels only the driver holds.
    uint8_t* KeptMemory();
    IUnknown* m_container = nullptr;  // texture, cube texture or swap chain; shares its count
    CGlRefCounted* m_containerCount = nullptr;
    CGlTextureStorage* m_storage = nullptr;
    std::unique_ptr<CGlTextureStorage> m_ownStorage;  // standalone render targets
    UINT m_face = 0, m_level = 0;
    GLuint m_renderbuffer = 0;
    const FormatInfo* m_format = nullptr;
    D3DSURFACE_DESC m_desc{};
    bool m_lockable = false;
    std::vector<uint8_t> m_memory;    // memory-only surfaces
    std::vector<uint8_t> m_lockCopy;  // GPU surfaces while locked
    bool m_locked = false;
    DWORD m_lockFlags = 0;
    bool m_countsForReset = false;
    friend class CGlDevice;
    friend class CGlSwapChain;
};

class CGlTexture final : public CGlResource<IDirect3DTexture9> {
public:
    CGlTexture(CGlDevice* device, std::unique_ptr<CGlTextureStorage> storage, DWORD usage, D3DPOOL pool);
    ~CGlTexture() override;
    DWORD SetLOD(DWORD lod) override { return std::exchange(m_lod, lod); }
    DWORD GetLOD() override { return m_lod; }
    DWORD GetLevelCount() override { return m_levelCount; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) override
    {
        m_autoGenFilter = type;
        return D3D_OK;
    }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
    void GenerateMipSubLevels() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    CGlTextureStorage& Storage() { return *m_storage; }
    CGlSurface* Level(UINT level) { return m_levels[level].get(); }
    DWORD Usage() const { return m_usage; }

protected:
    bool ImplementsInterface(REFIID riid) const override
    {
        return riid == IID_IDirect3DTexture9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9;
    }

private:
    std::unique_ptr<CGlTextureStorage> m_storage;
    std::vector<std::unique_ptr<CGlSurface>> m_levels;
    UINT m_levelCount;  // one for automatically generated mipmaps, whose lower levels are the GL's own
    DWORD m_usage;
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
};

class CGlCubeTexture final : public CGlResource<IDirect3DCubeTexture9> {
public:
    CGlCubeTexture(CGlDevice* device, std::unique_ptr<CGlTextureStorage> storage, DWORD usage, D3DPOOL pool);
    ~CGlCubeTexture() override;
    DWORD SetLOD(DWORD lod) override { return std::exchange(m_lod, lod); }
    DWORD GetLOD() override { return m_lod; }
    DWORD GetLevelCount() override { return m_storage->Levels(); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) override
    {
        m_autoGenFilter = type;
        return D3D_OK;
    }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
    void GenerateMipSubLevels() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

    CGlTextureStorage& Storage() { return *m_storage; }
    CGlSurface* Face(UINT face, UINT level) { return m_faces[face * m_storage->Levels() + level].get(); }

protected:
    bool ImplementsInterface(REFIID riid) const override
    {
        return riid == IID_IDirect3DCubeTexture9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9;
    }

private:
    std::unique_ptr<CGlTextureStorage> m_storage;
    std::vector<std::unique_ptr<CGlSurface>> m_faces;
    DWORD m_usage;
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
};

// Vertex and index buffers keep their bytes in memory too, so locks for reading and partial updates
// never wait for the GPU.
class CGlBufferStorage {
public:
    explicit CGlBufferStorage(UINT size);
    ~CGlBufferStorage();
    GLuint Name() const { return m_name; }
    UINT Size() const { return UINT(m_memory.size()); }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();

private:
    GLuint m_name = 0;
    std::vector<uint8_t> m_memory;
    int m_lockCount = 0;
    UINT m_dirtyBegin = 0, m_dirtyEnd = 0;
    bool m_discard = false;
};

class CGlVertexBuffer final : public CGlResource<IDirect3DVertexBuffer9> {
public:
    CGlVertexBuffer(CGlDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~CGlVertexBuffer() override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    GLuint Name() const { return m_storage.Name(); }
    UINT Size() const { return m_storage.Size(); }

protected:
    bool ImplementsInterface(REFIID riid) const override
    {
        return riid == IID_IDirect3DVertexBuffer9 || riid == IID_IDirect3DResource9;
    }

private:
    CGlBufferStorage m_storage;
    DWORD m_usage, m_fvf;
};

class CGlIndexBuffer final : public CGlResource<IDirect3DIndexBuffer9> {
public:
    CGlIndexBuffer(CGlDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~CGlIndexBuffer() override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    GLuint Name() const { return m_storage.Name(); }
    UINT Size() const { return m_storage.Size(); }
    bool Is32Bit() const { return m_format == D3DFMT_INDEX32; }

protected:
    bool ImplementsInterface(REFIID riid) const override
    {
        return riid == IID_IDirect3DIndexBuffer9 || riid == IID_IDirect3DResource9;
    }

private:
    CGlBufferStorage m_storage;
    DWORD m_usage;
    D3DFORMAT m_format;
};

class CGlVertexDeclaration final : public CGlObject<IDirect3DVertexDeclaration9> {
public:
    CGlVertexDeclaration(CGlDevice* device, const D3DVERTEXELEMENT9* elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    const GlVertexLayout& Layout() const { return m_layout; }

protected:
    bool ImplementsInterface(REFIID riid) const override { return riid == IID_IDirect3DVertexDeclaration9; }

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;  // with the end marker
    GlVertexLayout m_layout;
};

template <class Interface>
class CGlShader final : public CGlObject<Interface> {
public:
    CGlShader(CGlDevice* device, const DWORD* function, size_t words, GLuint shader, bool pixel);
    ~CGlShader() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetFunction(void* data, UINT* size) override;
    const GlShaderStage& Stage() const { return m_stage; }

protected:
    bool ImplementsInterface(REFIID riid) const override
    {
        return riid == (m_stage.isPixel ? IID_IDirect3DPixelShader9 : IID_IDirect3DVertexShader9);
    }

private:
    std::vector<DWORD> m_function;
    GlShaderStage m_stage;
};
using CGlVertexShader = CGlShader<IDirect3DVertexShader9>;
using CGlPixelShader = CGlShader<IDirect3DPixelShader9>;

class CGlQuery final : public CGlObject<IDirect3DQuery9> {
public:
    CGlQuery(CGlDevice* device, D3DQUERYTYPE type);
    ~CGlQuery() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DQUERYTYPE GetType() override { return m_type; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;

protected:
    bool ImplementsInterface(REFIID riid) const override { return riid == IID_IDirect3DQuery9; }

private:
    D3DQUERYTYPE m_type;
    GLuint m_query = 0;
    bool m_issued = false;
};

}  // namespace Platform::GL
