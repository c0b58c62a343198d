/*
 * Implements the Direct3D 9 resource objects on OpenGL: a reference count with a public part and
 * an internal part that keeps objects alive while the renderer still holds them, per-object
 * private data, texture storage with optional CPU copies of each level, surfaces that are texture
 * levels, standalone renderbuffers or plain memory, buffers with CPU shadows, vertex declarations,
 * shaders and queries. Writes to a texture flow from a surface's unlock or WriteFrom into
 * CGlTextureStorage, which uploads them through a scratch texture unit and records which
 * face-level images hold data. Reads come from a kept memory copy or, failing that, a read-back
 * through the device's renderer. Buffers collect writes in CPU memory and send the dirty span to
 * GL when the last lock ends.
 */
#include "Platform/OpenGL/GlObjects.h"

#include "Platform/OpenGL/GlDevice.h"

#include <cstring>

namespace Platform::GL {

namespace {

// Texture unit used for uploads, so that creating or filling a texture never disturbs the bindings the
// renderer keeps on the units of the texture stages.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + 31;

// Where a lock of `rect` starts and whether the rectangle lies inside the surface.
bool LockOffset(const FormatInfo& format, UINT width, UINT height, const RECT* rect, size_t& offset)
{
    // A null rectangle locks the whole surface, so the lock starts at byte 0.
    offset = 0;
    if (rect == nullptr)
        return true;
    // Rejects negative origins, empty or inverted rectangles and any that reach past the surface;
    // right and bottom are exclusive, so right == width passes.
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
        UINT(rect->right) > width || UINT(rect->bottom) > height)
        return false;
    UINT pitch = RowPitch(format, width);
    // Compressed offsets count whole 4x4 blocks: with 8-byte blocks, a rect at (8, 12) starts 3
    // block rows down and 2 blocks across, offset 3 * pitch + 2 * 8; uncompressed, (10, 2) with
    // pitch 1024 and 4-byte pixels gives 2 * 1024 + 10 * 4 = 2088.
    if (format.compressed)
        offset = size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * format.bytes;
    else
        offset = size_t(rect->top) * pitch + size_t(rect->left) * format.bytes;
    return true;
}

}  // namespace

// --- counting -------------------------------------------------------------------------------------------

CGlRefCounted::CGlRefCounted(CGlDevice* device, bool counted) : m_device(device), m_public(counted ? 1 : 0)
{
    // A counted object starts with one public reference and one reference on the device; an
    // uncounted one starts at 0 and takes no device reference.
    if (counted)
        m_device->AddRef();
}

// The device reference is taken on each 0-to-1 step of the public count, so the device is held
// once while any application reference exists.
ULONG CGlRefCounted::AddRefPublic()
{
    ULONG count = ++m_public;
    if (count == 1)
        m_device->AddRef();
    return count;
}

// When the last public reference goes, the object is deleted only if no internal references
// remain, otherwise ReleaseInternal deletes it later; the device pointer is saved first because
// m_device goes with the object, and the context is made current so the destructors' GL deletes
// reach it.
ULONG CGlRefCounted::ReleasePublic()
{
    ULONG count = --m_public;
    if (count == 0) {
        CGlDevice* device = m_device;
        if (m_internal == 0) {
            device->MakeCurrent();
            delete this;
        }
        // The device reference is dropped in both cases and only after any deletion, so the device
        // outlives the object's destructor.
        device->Release();
    }
    return count;
}

// Internal references never touch the device count; they only postpone deletion.
void CGlRefCounted::AddRefInternal()
{
    ++m_internal;
}

void CGlRefCounted::ReleaseInternal()
{
    // Deletes only when both counts are zero; while the public count is positive the object lives
    // on until ReleasePublic.
    if (--m_internal == 0 && m_public == 0) {
        m_device->MakeCurrent();
        delete this;
    }
}

void SGlInternalCount::AddRef(CGlSurface* surface)
{
    // Surface internal references go through the surface, which passes them to its container when
    // it has a counted one.
    surface->InternalAddRef();
}

void SGlInternalCount::Release(CGlSurface* surface)
{
    surface->InternalRelease();
}

// Only this device's textures are bound.
void SGlInternalCount::AddRef(IDirect3DBaseTexture9* texture)
{
    dynamic_cast<CGlRefCounted*>(texture)->AddRefInternal();
}

void SGlInternalCount::Release(IDirect3DBaseTexture9* texture)
{
    dynamic_cast<CGlRefCounted*>(texture)->ReleaseInternal();
}

// --- private data ---------------------------------------------------------------------------------------

HRESULT CPrivateData::Set(REFGUID guid, const void* data, DWORD size, DWORD flags)
{
    // A null buffer is accepted only with size 0, which stores an empty entry.
    if (data == nullptr && size != 0)
        return D3DERR_INVALIDCALL;
    // Removing first makes a second Set under the same GUID replace the entry instead of adding
    // another.
    Free(guid);
    Entry entry;
    // With D3DSPD_IUNKNOWN the data points to an IUnknown pointer, so size must be exactly one
    // pointer, and the object is kept through TComRef::Share rather than as bytes.
    if (flags & D3DSPD_IUNKNOWN) {
        if (size != sizeof(IUnknown*))
            return D3DERR_INVALIDCALL;
        entry.object = TComRef<IUnknown>::Share(*static_cast<IUnknown* const*>(data));
    } else {
        entry.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    m_entries.emplace_back(guid, std::move(entry));
    return D3D_OK;
}

HRESULT CPrivateData::Get(REFGUID guid, void* data, DWORD* size) const
{
    if (size == nullptr)
        return D3DERR_INVALIDCALL;
    // Linear search over the entries; Set's Free keeps at most one per GUID.
    for (const auto& [key, entry] : m_entries) {
        if (!(key == guid))
            continue;
        DWORD needed = entry.object ? DWORD(sizeof(IUnknown*)) : DWORD(entry.bytes.size());
        // A null data pointer is a size query: it reports the bytes needed and succeeds.
        if (data == nullptr) {
            *size = needed;
            return D3D_OK;
        }
        // Too small a buffer gets D3DERR_MOREDATA and the needed size, with nothing copied.
        if (*size < needed) {
            *size = needed;
            return D3DERR_MOREDATA;
        }
        // An object entry writes the pointer value, obtained through HandOut, into the caller's
        // buffer.
        if (entry.object) {
            IUnknown* object = nullptr;
            HandOut(entry.object.Get(), &object);
            std::memcpy(data, &object, sizeof object);
        } else if (needed != 0) {
            // Reached only for a non-empty byte entry; an empty one copies nothing and still
            // returns D3D_OK with *size 0.
            std::memcpy(data, entry.bytes.data(), needed);
        }
        *size = needed;
        return D3D_OK;
    }
    return D3DERR_NOTFOUND;
}

HRESULT CPrivateData::Free(REFGUID guid)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (!(it->first == guid))
            continue;
        m_entries.erase(it);
        return D3D_OK;
    }
    return D3DERR_NOTFOUND;
}

template <class Interface>
HRESULT CGlResource<Interface>::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(this->Device(), device);
    return D3D_OK;
}

// --- texture storage ------------------------------------------------------------------------------------

CGlTextureStorage::CGlTextureStorage(GLenum target, const FormatInfo& format, D3DFORMAT d3dFormat, UINT width,
                                     UINT height, UINT levels, ELevelKeeping keeping, bool autoGenMipmaps)
    : m_target(target), m_format(&format), m_d3dFormat(d3dFormat), m_width(width), m_height(height), m_levels(levels),
      m_autoGen(autoGenMipmaps)
{
    // Creation binds on the scratch unit so the stage units keep their bindings, and unbinds again
    // before returning.
    glActiveTexture(kScratchUnit);
    glGenTextures(1, &m_name);
    glBindTexture(target, m_name);
    // Textures whose locks read levels back use the whole internal format, so X8 padding bytes
    // survive a round trip; others use the format's own.
    const GLenum internalFormat =
        keeping == ELevelKeeping::ReadBack ? WholeInternalFormat(format) : format.internalFormat;
    // glTexStorage2D makes the storage immutable: every level exists at once with fixed size and
    // format, so later uploads only replace contents.
    glTexStorage2D(target, GLsizei(levels), internalFormat, GLsizei(width), GLsizei(height));
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // MAX_LEVEL is capped at the last allocated level so a texture with fewer levels than a full
    // chain still samples as complete.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    // The swizzle is set once here and gives channels the GL format lacks the values Direct3D
    // reads for them.
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
    glBindTexture(target, 0);
    // Cube maps have six faces; m_written and m_memory index an image as face * levels + level,
    // e.g. face 2, level 1 of a 5-level cube is slot 11.
    const UINT faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    m_written.assign(faces * levels, false);
    // Only MemoryCopy keeping holds a zero-filled CPU copy of every level, each sized by LevelSize
    // for that level's dimensions.
    if (keeping == ELevelKeeping::MemoryCopy) {
        m_memory.resize(faces * levels);
        for (UINT face = 0; face < faces; ++face)
            for (UINT level = 0; level < levels; ++level)
                m_memory[face * levels + level].assign(LevelSize(format, LevelWidth(level), LevelHeight(level)), 0);
    }
}

CGlTextureStorage::~CGlTextureStorage()
{
    glDeleteTextures(1, &m_name);
}

GLenum CGlTextureStorage::FaceTarget(UINT face) const
{
    // Cube faces map onto the six consecutive GL face targets from POSITIVE_X, in the same order
    // as D3DCUBEMAP_FACES, so face 3 is NEGATIVE_Y.
    return m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_target;
}

GlImage CGlTextureStorage::Image(UINT face, UINT level) const
{
    GlImage image;
    image.texture = m_name;
    image.target = FaceTarget(face);
    image.level = GLint(level);
    image.width = LevelWidth(level);
    image.height = LevelHeight(level);
    image.format = m_format;
    return image;
}

void CGlTextureStorage::Upload(UINT face, UINT level)
{
    // Without a memory copy there is nothing to re-send, and the GL image stays as it is.
    if (HasMemory())
        UploadBytes(face, level, Memory(face, level), Pitch(level));
}

void CGlTextureStorage::UploadBytes(UINT face, UINT level, const uint8_t* bytes, UINT pitch)
{
    UINT width = LevelWidth(level), height = LevelHeight(level);
    glActiveTexture(kScratchUnit);
    glBindTexture(m_target, m_name);
    // Unbinding the unpack buffer makes GL read `bytes` as client memory rather than as an offset
    // into a buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (m_format->compressed) {
        // Compressed data goes in as whole blocks, its size the pitch times the block rows: a
        // 64x64 level of 8-byte blocks with a pitch of 128 has 16 rows, 2048 bytes.
        glCompressedTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(width), GLsizei(height),
                                  m_format->internalFormat, GLsizei(size_t(pitch) * RowCount(*m_format, height)),
                                  bytes);
    } else if (m_format->toGl != nullptr) {
        // Converted formats go row by row into a tightly packed buffer of width * glBytes per row,
        // so the source pitch is dropped and GL's default row length applies.
        std::vector<uint8_t> converted(size_t(width) * height * m_format->glBytes);
        for (UINT y = 0; y < height; ++y)
            m_format->toGl(bytes + size_t(y) * pitch, converted.data() + size_t(y) * width * m_format->glBytes, width);
        glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(width), GLsizei(height), m_format->uploadFormat,
                        m_format->uploadType, converted.data());
    } else {
        // Direct uploads keep the Direct3D pitch by giving GL the row length in pixels, e.g. pitch
        // 1040 with 4-byte pixels is 260; it is reset to 0 afterwards so other uploads read tight
        // rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / m_format->bytes));
        glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(width), GLsizei(height), m_format->uploadFormat,
                        m_format->uploadType, bytes);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // Marked written so a later lock reads the level back instead of treating it as fresh zeros.
    m_written[face * m_levels + level] = true;
    // With automatic mipmaps a level 0 upload regenerates the lower levels; glGenerateMipmap works
    // on the whole texture, while only this face's flags are updated.
    if (m_autoGen && level == 0 && m_levels > 1) {
        glGenerateMipmap(m_target);
        MarkMipmapsWritten(face);
    }
    glBindTexture(m_target, 0);
}

void CGlTextureStorage::MarkMipmapsWritten(UINT face)
{
    // Copies level 0's flag down the chain, so lower levels count as written exactly when level 0
    // is.
    for (UINT level = 1; level < m_levels; ++level)
        m_written[face * m_levels + level] = m_written[face * m_levels];
}

bool CGlTextureStorage::UploadRegion(UINT face, UINT level, const RECT& rect, const uint8_t* bytes, UINT pitch)
{
    // Only formats that upload Direct3D's layout unchanged can be patched in place; false sends
    // the caller elsewhere for compressed or converted formats.
    if (m_format->compressed || m_format->toGl != nullptr)
        return false;
    glActiveTexture(kScratchUnit);
    glBindTexture(m_target, m_name);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // The row length in pixels lets GL step over the caller's full pitch between rows of the
    // rectangle.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / m_format->bytes));
    glTexSubImage2D(FaceTarget(face), GLint(level), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    m_format->uploadFormat, m_format->uploadType, bytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(m_target, 0);
    m_written[face * m_levels + level] = true;
    // The memory copy gets the same rectangle at its place within the level's pitch, so a later
    // Upload from it does not undo this write.
    if (HasMemory()) {
        uint8_t* memory = Memory(face, level);
        size_t rowBytes = size_t(rect.right - rect.left) * m_format->bytes;
        for (LONG y = rect.top; y < rect.bottom; ++y)
            std::memcpy(memory + size_t(y) * Pitch(level) + size_t(rect.left) * m_format->bytes,
                        bytes + size_t(y - rect.top) * pitch, rowBytes);
    }
    return true;
}

void CGlTextureStorage::GenerateMipmaps()
{
    if (m_levels <= 1)
        return;
    glActiveTexture(kScratchUnit);
    glBindTexture(m_target, m_name);
    glGenerateMipmap(m_target);
    glBindTexture(m_target, 0);
    // Faces are counted from the flag array, six per level for cubes and one for 2D, so every
    // face's lower levels are marked.
    for (UINT face = 0; face * m_levels < m_written.size(); ++face)
        MarkMipmapsWritten(face);
}

// --- surfaces -------------------------------------------------------------------------------------------

CGlSurface::CGlSurface(CGlDevice* device, IUnknown* container, CGlTextureStorage* storage, UINT face, UINT level,
                       DWORD usage, D3DPOOL pool, bool lockable)
    : CGlResource(device, pool, container == nullptr), m_container(container), m_storage(storage), m_face(face),
      m_level(level), m_format(&storage->Format()), m_lockable(lockable)
{
    // Null when the container is not one of this layer's counted objects; internal counts then
    // stay on the surface itself.
    m_containerCount = dynamic_cast<CGlRefCounted*>(container);
    m_desc = {storage->D3DFormat(),       D3DRTYPE_SURFACE,           usage, pool, D3DMULTISAMPLE_NONE, 0,
              storage->LevelWidth(level), storage->LevelHeight(level)};
}

CGlSurface::CGlSurface(CGlDevice* device, const FormatInfo& format, D3DFORMAT d3dFormat, UINT width, UINT height)
    : CGlResource(device, D3DPOOL_DEFAULT), m_format(&format)
{
    // A standalone depth-stencil surface lives in a renderbuffer, with no texture storage and no
    // CPU memory; LockRect refuses depth formats.
    glGenRenderbuffers(1, &m_renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format.internalFormat, GLsizei(width), GLsizei(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    m_desc = {d3dFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, width,
              height};
}

CGlSurface::CGlSurface(CGlDevice* device, D3DFORMAT d3dFormat, UINT width, UINT height, D3DPOOL pool)
    : CGlResource(device, pool), m_format(FindFormat(d3dFormat)), m_lockable(true)
{
    // A plain surface keeps its pixels only in zero-filled CPU memory of LevelSize bytes, with no
    // GL object behind it.
    m_memory.assign(LevelSize(*m_format, width, height), 0);
    m_desc = {d3dFormat, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
}

CGlSurface::~CGlSurface()
{
    if (m_container != nullptr)
        return;  // the container owns the storage
    // Standalone surfaces delete their own GL objects, telling the renderer to forget each name
    // first.
    GlRenderer& renderer = Device()->Renderer();
    if (m_renderbuffer != 0) {
        renderer.ForgetRenderbuffer(m_renderbuffer);
        glDeleteRenderbuffers(1, &m_renderbuffer);
    }
    if (m_ownStorage)
        renderer.ForgetTexture(m_ownStorage->Name());
    if (m_countsForReset)
        Device()->ResourceDestroyed(D3DPOOL_DEFAULT);
}

// A surface of a texture shares the texture's count, so holding a level keeps the whole texture
// alive.
ULONG CGlSurface::AddRef()
{
    return m_container != nullptr ? m_container->AddRef() : AddRefPublic();
}
ULONG CGlSurface::Release()
{
    return m_container != nullptr ? m_container->Release() : ReleasePublic();
}

void CGlSurface::InternalAddRef()
{
    if (m_containerCount != nullptr)
        m_containerCount->AddRefInternal();
    else
        AddRefInternal();
}

void CGlSurface::InternalRelease()
{
    if (m_containerCount != nullptr)
        m_containerCount->ReleaseInternal();
    else
        ReleaseInternal();
}

HRESULT CGlSurface::GetContainer(REFIID riid, void** container)
{
    if (container == nullptr)
        return D3DERR_INVALIDCALL;
    // A surface inside a texture answers for the texture; a standalone one answers for the device.
    if (m_container != nullptr)
        return m_container->QueryInterface(riid, container);
    return Device()->QueryInterface(riid, container);
}

HRESULT CGlSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

GlImage CGlSurface::Image() const
{
    if (m_storage != nullptr)
        return m_storage->Image(m_face, m_level);
    GlImage image;
    image.renderbuffer = m_renderbuffer;
    image.width = m_desc.Width;
    image.height = m_desc.Height;
    image.format = m_format;
    return image;
}

uint8_t* CGlSurface::KeptMemory()
{
    // Preference order: the surface's own memory, then the storage's copy of this level; null when
    // the pixels exist only in GL.
    if (!m_memory.empty())
        return m_memory.data();
    if (m_storage != nullptr && m_storage->HasMemory())
        return m_storage->Memory(m_face, m_level);
    return nullptr;
}

uint8_t* CGlSurface::SystemMemory()
{
    // Only surfaces with their own memory or in the system-memory pool expose bytes here; a
    // texture level in another pool returns null even when the storage keeps a copy.
    return m_memory.empty() && m_pool != D3DPOOL_SYSTEMMEM ? nullptr : KeptMemory();
}

HRESULT CGlSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // A second lock before an unlock, a surface without a known format and depth formats are
    // refused.
    if (locked == nullptr || m_locked || m_format == nullptr || m_format->depth)
        return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (!LockOffset(*m_format, m_desc.Width, m_desc.Height, rect, offset))
        return D3DERR_INVALIDCALL;
    // With CPU memory the lock points straight into it; otherwise the level is read back into a
    // temporary copy that lives until the unlock.
    uint8_t* base = KeptMemory();
    if (base == nullptr) {
        // Levels held only in GL need storage to read from and a lockable pool or usage, set by
        // the container.
        if (m_storage == nullptr || !m_lockable)
            return D3DERR_INVALIDCALL;
        Device()->MakeCurrent();
        m_lockCopy.assign(LevelSize(*m_format, m_desc.Width, m_desc.Height), 0);
        // A level nothing was sent to yet (a texture being loaded) reads as zeros without a read-back.
        const bool fresh = !m_storage->IsWritten(m_face, m_level) && !(m_desc.Usage & D3DUSAGE_RENDERTARGET);
        // Render targets are always read back, since drawing can change them without an upload
        // marking them written.
        if (!fresh && !ReadInto(m_lockCopy.data(), Pitch(), RECT{0, 0, LONG(m_desc.Width), LONG(m_desc.Height)}))
            return D3DERR_INVALIDCALL;
        base = m_lockCopy.data();
    }
    // The pitch is the whole surface's, so the caller's rows step through the full width even for
    // a sub-rectangle lock.
    locked->Pitch = INT(Pitch());
    locked->pBits = base + offset;
    m_locked = true;
    m_lockFlags = flags;
    return D3D_OK;
}

HRESULT CGlSurface::UnlockRect()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    // A read-only lock sends nothing back: the temporary copy is dropped and the GL image is left
    // as it is.
    if (m_lockFlags & D3DLOCK_READONLY) {
        ReleaseLockCopy();
        return D3D_OK;
    }
    // Standalone memory surfaces need nothing more, since the caller wrote their memory directly.
    if (m_storage != nullptr) {
        Device()->MakeCurrent();
        // The renderer's deferred copy into this image is resolved before the upload, so the
        // upload lands after it.
        Device()->Renderer().ResolveDeferredCopy(Image(), false);
        // The memory copy the lock pointed into is re-sent whole; otherwise the read-back copy is
        // uploaded.
        if (m_storage->HasMemory())
            m_storage->Upload(m_face, m_level);
        else if (!m_lockCopy.empty())
            m_storage->UploadBytes(m_face, m_level, m_lockCopy.data(), Pitch());
    }
    ReleaseLockCopy();
    return D3D_OK;
}

// The copy a lock read back goes with the lock: the GL texture keeps the pixels.
void CGlSurface::ReleaseLockCopy()
{
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(m_lockCopy);
}

bool CGlSurface::ReadInto(uint8_t* destination, UINT pitch, const RECT& rect)
{
    const uint8_t* memory = KeptMemory();
    if (memory != nullptr) {
        // From kept memory the rectangle is copied row by row, (right - left) * bytes per row into
        // rows `pitch` apart; a 16-pixel rect of a 4-byte format moves 64 bytes a row.
        UINT rowBytes = UINT(rect.right - rect.left) * m_format->bytes;
        for (LONG y = rect.top; y < rect.bottom; ++y)
            std::memcpy(destination + size_t(y - rect.top) * pitch,
                        memory + size_t(y) * Pitch() + size_t(rect.left) * m_format->bytes, rowBytes);
        return true;
    }
    if (m_storage == nullptr)
        return false;
    // Without kept memory the pixels are read back from GL through the renderer, in this format's
    // layout.
    return Device()->Renderer().ReadImage(Image(), rect, *m_format, destination, pitch);
}

bool CGlSurface::WriteFrom(const uint8_t* source, UINT pitch)
{
    // The whole surface is written, RowCount rows of Pitch() bytes, so a compressed surface copies
    // block rows.
    if (!m_memory.empty()) {
        for (UINT y = 0; y < RowCount(*m_format, m_desc.Height); ++y)
            std::memcpy(m_memory.data() + size_t(y) * Pitch(), source + size_t(y) * pitch, Pitch());
        return true;
    }
    if (m_storage == nullptr)
        return false;
    Device()->Renderer().ResolveDeferredCopy(Image(), false);
    // When the storage keeps a copy, it is updated first and the level uploaded from it, so copy
    // and GL image agree.
    if (m_storage->HasMemory()) {
        uint8_t* memory = m_storage->Memory(m_face, m_level);
        for (UINT y = 0; y < RowCount(*m_format, m_desc.Height); ++y)
            std::memcpy(memory + size_t(y) * Pitch(), source + size_t(y) * pitch, Pitch());
        m_storage->Upload(m_face, m_level);
    } else {
        // Otherwise the caller's bytes go to GL directly with the caller's pitch.
        m_storage->UploadBytes(m_face, m_level, source, pitch);
    }
    return true;
}

// --- textures -------------------------------------------------------------------------------------------

CGlTexture::CGlTexture(CGlDevice* device, std::unique_ptr<CGlTextureStorage> storage, DWORD usage, D3DPOOL pool)
    : CGlResource(device, pool), m_storage(std::move(storage)), m_usage(usage)
{
    // An automatic-mipmap texture exposes only level 0; the lower levels exist in GL and are
    // filled by generation.
    m_levelCount = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : m_storage->Levels();
    // Default-pool levels are lockable only when dynamic; levels in other pools always are.
    bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    // Each level names this texture as its container, so its counts and lifetime follow the
    // texture's.
    for (UINT level = 0; level < m_levelCount; ++level)
        m_levels.push_back(
            std::make_unique<CGlSurface>(device, this, m_storage.get(), 0, level, usage, pool, lockable));
}

CGlTexture::~CGlTexture()
{
    // The renderer forgets the name here; the storage member, destroyed after this body, deletes
    // the GL texture.
    Device()->Renderer().ForgetTexture(m_storage->Name());
    if (m_pool == D3DPOOL_DEFAULT)
        Device()->ResourceDestroyed(D3DPOOL_DEFAULT);
}

void CGlTexture::GenerateMipSubLevels()
{
    // The context is made current because the storage issues GL calls directly.
    Device()->MakeCurrent();
    m_storage->GenerateMipmaps();
}

HRESULT CGlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    return m_levels[level]->GetDesc(desc);
}

HRESULT CGlTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr || level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    *surface = m_levels[level].get();
    // The reference handed out is taken on the texture, which is what the surface's own Release
    // drops.
    AddRef();
    return D3D_OK;
}

HRESULT CGlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    return m_levels[level]->LockRect(locked, rect, flags);
}

HRESULT CGlTexture::UnlockRect(UINT level)
{
    if (level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    return m_levels[level]->UnlockRect();
}

CGlCubeTexture::CGlCubeTexture(CGlDevice* device, std::unique_ptr<CGlTextureStorage> storage, DWORD usage, D3DPOOL pool)
    : CGlResource(device, pool), m_storage(std::move(storage)), m_usage(usage)
{
    bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    // Surfaces are stored face by face: all levels of face 0, then all of face 1, and so on.
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < m_storage->Levels(); ++level)
            m_faces.push_back(
                std::make_unique<CGlSurface>(device, this, m_storage.get(), face, level, usage, pool, lockable));
}

CGlCubeTexture::~CGlCubeTexture()
{
    Device()->Renderer().ForgetTexture(m_storage->Name());
    if (m_pool == D3DPOOL_DEFAULT)
        Device()->ResourceDestroyed(D3DPOOL_DEFAULT);
}

void CGlCubeTexture::GenerateMipSubLevels()
{
    Device()->MakeCurrent();
    m_storage->GenerateMipmaps();
}

HRESULT CGlCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    // Every face has the same size at a given level, so face 0 describes the level.
    if (level >= m_storage->Levels())
        return D3DERR_INVALIDCALL;
    return Face(0, level)->GetDesc(desc);
}

HRESULT CGlCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr || UINT(face) >= 6 || level >= m_storage->Levels())
        return D3DERR_INVALIDCALL;
    *surface = Face(UINT(face), level);
    AddRef();
    return D3D_OK;
}

HRESULT CGlCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                 DWORD flags)
{
    if (UINT(face) >= 6 || level >= m_storage->Levels())
        return D3DERR_INVALIDCALL;
    return Face(UINT(face), level)->LockRect(locked, rect, flags);
}

HRESULT CGlCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    if (UINT(face) >= 6 || level >= m_storage->Levels())
        return D3DERR_INVALIDCALL;
    return Face(UINT(face), level)->UnlockRect();
}

// --- buffers --------------------------------------------------------------------------------------------

CGlBufferStorage::CGlBufferStorage(UINT size) : m_memory(size, 0)
{
    // The buffer starts with the zero-filled shadow's contents; the copy-write binding point
    // leaves the array and element buffer bindings untouched.
    glGenBuffers(1, &m_name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size), m_memory.data(), GL_DYNAMIC_DRAW);
}

CGlBufferStorage::~CGlBufferStorage()
{
    glDeleteBuffers(1, &m_name);
}

HRESULT CGlBufferStorage::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    // An offset exactly at the end passes and maps 0 bytes.
    if (data == nullptr || offset > Size())
        return D3DERR_INVALIDCALL;
    // Size 0 means to the end, and a size running past the end is clipped the same way: offset 96,
    // size 64 of a 128-byte buffer locks 32 bytes.
    if (size == 0 || size > Size() - offset)
        size = Size() - offset;
    *data = m_memory.data() + offset;
    // Writable locks widen one dirty span over every range locked since the last upload, e.g.
    // 0..64 then 128..192 gives 0..192; read-only locks leave it alone.
    if (!(flags & D3DLOCK_READONLY)) {
        if (m_dirtyBegin == m_dirtyEnd) {
            m_dirtyBegin = offset;
            m_dirtyEnd = offset + size;
        } else {
            m_dirtyBegin = std::min(m_dirtyBegin, offset);
            m_dirtyEnd = std::max(m_dirtyEnd, offset + size);
        }
        // A discard in any lock of the span turns the whole upload into a re-specification.
        if (flags & D3DLOCK_DISCARD)
            m_discard = true;
    }
    // Locks nest; only the last Unlock uploads.
    ++m_lockCount;
    return D3D_OK;
}

HRESULT CGlBufferStorage::Unlock()
{
    if (m_lockCount == 0)
        return D3DERR_INVALIDCALL;
    // Inner unlocks, and spans left empty because every lock was read-only, upload nothing.
    if (--m_lockCount > 0 || m_dirtyBegin == m_dirtyEnd)
        return D3D_OK;
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
    if (m_discard) {
        // A discarding lock gives the buffer new storage, so draws still reading the old bytes never wait.
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(m_memory.size()), m_memory.data(), GL_DYNAMIC_DRAW);
    } else {
        // Otherwise only the dirty span is sent, from the same offsets in the shadow.
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(m_dirtyBegin), GLsizeiptr(m_dirtyEnd - m_dirtyBegin),
                        m_memory.data() + m_dirtyBegin);
    }
    // The span and discard flag reset so the next lock starts a new span.
    m_dirtyBegin = m_dirtyEnd = 0;
    m_discard = false;
    return D3D_OK;
}

CGlVertexBuffer::CGlVertexBuffer(CGlDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : CGlResource(device, pool), m_storage(length), m_usage(usage), m_fvf(fvf)
{}

CGlVertexBuffer::~CGlVertexBuffer()
{
    Device()->Renderer().ForgetBuffer(m_storage.Name());
    if (m_pool == D3DPOOL_DEFAULT)
        Device()->ResourceDestroyed(D3DPOOL_DEFAULT);
}

HRESULT CGlVertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return m_storage.Lock(offset, size, data, flags);
}

HRESULT CGlVertexBuffer::Unlock()
{
    // Unlock may issue GL calls, so the device's context is made current first.
    Device()->MakeCurrent();
    return m_storage.Unlock();
}

HRESULT CGlVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, m_storage.Size(), m_fvf};
    return D3D_OK;
}

CGlIndexBuffer::CGlIndexBuffer(CGlDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CGlResource(device, pool), m_storage(length), m_usage(usage), m_format(format)
{}

CGlIndexBuffer::~CGlIndexBuffer()
{
    Device()->Renderer().ForgetBuffer(m_storage.Name());
    if (m_pool == D3DPOOL_DEFAULT)
        Device()->ResourceDestroyed(D3DPOOL_DEFAULT);
}

HRESULT CGlIndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return m_storage.Lock(offset, size, data, flags);
}

HRESULT CGlIndexBuffer::Unlock()
{
    Device()->MakeCurrent();
    return m_storage.Unlock();
}

HRESULT CGlIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = {m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, m_storage.Size()};
    return D3D_OK;
}

// --- declarations, shaders, queries ---------------------------------------------------------------------

CGlVertexDeclaration::CGlVertexDeclaration(CGlDevice* device, const D3DVERTEXELEMENT9* elements)
    : CGlObject(device), m_layout(LayoutFromElements(elements))
{
    // Copies the elements up to and including the one with Stream 0xFF, so the kept array ends as
    // the caller's did.
    const D3DVERTEXELEMENT9* e = elements;
    for (; e->Stream != 0xFF; ++e)
        m_elements.push_back(*e);
    m_elements.push_back(*e);
}

HRESULT CGlVertexDeclaration::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(Device(), device);
    return D3D_OK;
}

HRESULT CGlVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (count == nullptr)
        return D3DERR_INVALIDCALL;
    // Null elements make this a count query; the count includes the end element, and the caller's
    // array must hold that many.
    if (elements != nullptr)
        std::memcpy(elements, m_elements.data(), m_elements.size() * sizeof(D3DVERTEXELEMENT9));
    *count = UINT(m_elements.size());
    return D3D_OK;
}

template <class Interface>
CGlShader<Interface>::CGlShader(CGlDevice* device, const DWORD* function, size_t words, GLuint shader, bool pixel)
    : CGlObject<Interface>(device), m_function(function, function + words)
{
    // m_stage points into m_function, the shader's own copy, which lives as long as the shader.
    m_stage.shader = shader;
    m_stage.isPixel = pixel;
    m_stage.function = m_function.data();
    m_stage.words = m_function.size();
    // Pixel shaders of model 1 declare no texture types and sample t0-t5 as whatever is bound there.
    if (pixel && words > 0 && (function[0] & 0xFFFFFF00u) == 0xFFFF0100u)
        m_stage.typedStages = 0x3F;
    // Fog applies to pixel shaders whose version token has a major number (bits 8-15) below 3.
    m_stage.fogged = pixel && words > 0 && ((function[0] >> 8) & 0xFF) < 3;
}

template <class Interface>
CGlShader<Interface>::~CGlShader()
{
    this->Device()->Renderer().ForgetShader(&m_stage);
}

template <class Interface>
HRESULT CGlShader<Interface>::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(this->Device(), device);
    return D3D_OK;
}

template <class Interface>
HRESULT CGlShader<Interface>::GetFunction(void* data, UINT* size)
{
    if (size == nullptr)
        return D3DERR_INVALIDCALL;
    // The size is in bytes, four per DWORD token.
    UINT bytes = UINT(m_function.size() * sizeof(DWORD));
    if (data != nullptr) {
        // Too small a buffer is refused without copying.
        if (*size < bytes)
            return D3DERR_INVALIDCALL;
        std::memcpy(data, m_function.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
}

// Explicit instantiation emits the template members defined here for both shader interfaces.
template class CGlShader<IDirect3DVertexShader9>;
template class CGlShader<IDirect3DPixelShader9>;

CGlQuery::CGlQuery(CGlDevice* device, D3DQUERYTYPE type) : CGlObject(device), m_type(type)
{
    // Only occlusion queries get a GL query object; other types are answered without one.
    if (type == D3DQUERYTYPE_OCCLUSION)
        glGenQueries(1, &m_query);
}

CGlQuery::~CGlQuery()
{
    if (m_query != 0)
        glDeleteQueries(1, &m_query);
}

HRESULT CGlQuery::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(Device(), device);
    return D3D_OK;
}

DWORD CGlQuery::GetDataSize()
{
    return m_type == D3DQUERYTYPE_OCCLUSION ? sizeof(DWORD) : sizeof(BOOL);
}

HRESULT CGlQuery::Issue(DWORD flags)
{
    Device()->MakeCurrent();
    if (m_type == D3DQUERYTYPE_OCCLUSION) {
        if (flags & D3DISSUE_BEGIN)
            glBeginQuery(GL_SAMPLES_PASSED, m_query);
        if ((flags & D3DISSUE_END) && m_issued)
            glEndQuery(GL_SAMPLES_PASSED);
        // Trace: Issue(BEGIN) sets m_issued; Issue(END) then ends the GL query and keeps it set,
        // so GetData reads a finished query; an END with no BEGIN makes no GL call but still marks
        // the query issued.
        m_issued = (flags & D3DISSUE_BEGIN) != 0;
        if (flags & D3DISSUE_END)
            m_issued = true;
    } else {
        // Other types are readable as soon as they are issued.
        m_issued = true;
    }
    return D3D_OK;
}

HRESULT CGlQuery::GetData(void* data, DWORD size, DWORD)
{
    // Reading before any Issue is refused.
    if (!m_issued)
        return D3DERR_INVALIDCALL;
    Device()->MakeCurrent();
    if (m_type == D3DQUERYTYPE_OCCLUSION) {
        GLuint samples = 0;
        // GL_QUERY_RESULT waits until the count is available, so this blocks instead of reporting
        // that data is pending.
        glGetQueryObjectuiv(m_query, GL_QUERY_RESULT, &samples);
        if (data != nullptr && size >= sizeof(DWORD))
            *static_cast<DWORD*>(data) = samples;
    } else {
        // Other query types report TRUE once glFinish has waited for every command sent so far.
        glFinish();
        if (data != nullptr && size >= sizeof(BOOL))
            *static_cast<BOOL*>(data) = TRUE;
    }
    return D3D_OK;
}

// Instantiates the resource base for each interface implemented here, so its GetDevice is emitted
// for each.
template class CGlResource<IDirect3DSurface9>;
template class CGlResource<IDirect3DTexture9>;
template class CGlResource<IDirect3DCubeTexture9>;
template class CGlResource<IDirect3DVertexBuffer9>;
template class CGlResource<IDirect3DIndexBuffer9>;

}  // namespace Platform::GL
