/*
 * Packs many small CPU-side vertex or index buffers into shared Direct3D buffers. Each
 * CManagedBuffer keeps its own zeroed, 16-byte-aligned copy of its data, and CreateBuffer puts it
 * in a TBufferInfo block with the same format, usage and pool and room under the element limit, or
 * in a block of its own. A block lists its buffers weakly and end to end, and GetBuffer, GetOffset
 * or GetStartIndex on a changed buffer uploads the whole block: it grows the Direct3D buffer when
 * needed, locks the changed bytes, copies the buffers in and records each one's offset.
 * OnLostDevice drops every Direct3D buffer, so the next upload rebuilds it.
 */
#include "Graphics/BufferManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Graphics/DeviceStateManager.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Win32/ErrorNames.h"
#include "Utils/Log.h"

namespace {

// Every buffer's data is allocated with this alignment and must be freed with it too, as
// TAlignedDelete does.
constexpr std::align_val_t kDataAlignment{16};

// What differs between the vertex and the index kind.
template <class TBuffer>
struct TBufferKind;

template <>
struct TBufferKind<IDirect3DVertexBuffer9> {
    // Only a label for the log line written when Grow fails to create a buffer.
    static constexpr const char* kUpdateName = "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,"
                                               "4294967295,5000>::TBufferInfo::UpdateManagedBuffers";
    static UINT Stride(DWORD fvf) { return D3DXGetFVFVertexSize(fvf); }
    static HRESULT Create(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                          IDirect3DVertexBuffer9** buffer)
    {
        return device->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    }
    static void AddMemory(UINT bytes) { CDeviceStateManager::AddVertexBufferMemory(bytes); }
    static void ReleaseMemory(UINT bytes) { CDeviceStateManager::ReleaseVertexBufferMemory(bytes); }
};

template <>
struct TBufferKind<IDirect3DIndexBuffer9> {
    static constexpr const char* kUpdateName = "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,"
                                               "1000000,40000>::TBufferInfo::UpdateManagedBuffers";
    // Any format other than 16-bit indices counts as 4 bytes per index.
    static UINT Stride(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
    static HRESULT Create(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DIndexBuffer9** buffer)
    {
        return device->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    }
    static void AddMemory(UINT bytes) { CDeviceStateManager::AddIndexBufferMemory(bytes); }
    static void ReleaseMemory(UINT bytes) { CDeviceStateManager::ReleaseIndexBufferMemory(bytes); }
};

}  // namespace

#define BUFFER_MANAGER_TEMPLATE template <class TBuffer, class TFormat, DWORD MaxElements, DWORD Granule>
#define BUFFER_MANAGER CBufferManager<TBuffer, TFormat, MaxElements, Granule>

// --- CManagedBuffer ---

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::CManagedBuffer::TAlignedDelete::operator()(uint8_t* data) const
{
    ::operator delete[](data, kDataAlignment);
}

// At least one byte is allocated and zeroed, so a zero-size buffer still has data to point at;
// m_size keeps the real size, and only m_size bytes are ever copied.
BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::CManagedBuffer::CManagedBuffer(UINT bytes, TFormat format, DWORD usage, D3DPOOL pool, bool separate,
                                               const char* name)
    : m_data(static_cast<uint8_t*>(::operator new[](std::max<UINT>(bytes, 1), kDataAlignment))), m_size(bytes),
      m_separate(separate), m_format(format), m_usage(usage), m_pool(pool),
      m_stride(TBufferKind<TBuffer>::Stride(format)),
      // A format without a vertex size holds no whole elements.
      m_elementCount(m_stride ? bytes / m_stride : 0), m_name(name ? name : "")
{
    std::memset(m_data.get(), 0, std::max<UINT>(bytes, 1));
}

BUFFER_MANAGER_TEMPLATE
void* BUFFER_MANAGER::CManagedBuffer::GetData(bool write, DWORD)
{
    // A read leaves the upload as it is; a write marks the buffer for the next upload, because the
    // caller may change the data through the returned pointer at any time after this.
    if (write)
        m_uploaded = false;
    return m_data.get();
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::CManagedBuffer::Update()
{
    if (m_uploaded)
        return;
    // The buffer holds its block only weakly, and blocks are held by the manager, so a destroyed
    // manager shows up here as an expired block.
    const std::shared_ptr<TBufferInfo> block = m_block.lock();
    if (block)
        block->UpdateManagedBuffers();
    else
        m_pBuffer = nullptr;  // the manager is gone, and with it the Direct3D buffer
}

BUFFER_MANAGER_TEMPLATE
TBuffer* BUFFER_MANAGER::CManagedBuffer::GetBuffer()
{
    Update();
    return m_pBuffer;
}

BUFFER_MANAGER_TEMPLATE
UINT BUFFER_MANAGER::CManagedBuffer::GetOffset()
{
    Update();
    return m_offset;
}

BUFFER_MANAGER_TEMPLATE
UINT BUFFER_MANAGER::CManagedBuffer::GetStartIndex()
{
    Update();
    // Counts whole elements before the buffer in its block: an offset of 320 with a 32-byte vertex
    // gives start index 10.
    return m_stride ? m_offset / m_stride : 0;
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::CManagedBuffer::Invalidate(DWORD)
{
    // The argument is not read; the next getter uploads the buffer again.
    m_uploaded = false;
}

// --- TBufferInfo ---

BUFFER_MANAGER_TEMPLATE
struct BUFFER_MANAGER::TBufferInfo::TRange {
    // Indices into the block's list of buffers, not byte positions.
    size_t first = 0;        // the first buffer to write
    size_t last = SIZE_MAX;  // the last one, or SIZE_MAX for every buffer to the end of the list
    UINT offset = 0;         // where the first one goes
    UINT size = 0;           // bytes to lock
    bool empty = false;      // nothing changed
};

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::ReleaseDeviceBuffer()
{
    // Every live buffer loses its place and is marked changed, so the next update sees it as
    // unplaced and rewrites the block from there to the end.
    buffer.Reset();
    for (const std::weak_ptr<CManagedBuffer>& entry : buffers) {
        if (const std::shared_ptr<CManagedBuffer> managed = entry.lock()) {
            managed->m_pBuffer = nullptr;
            managed->m_uploaded = false;
        }
    }
}

// Replaces the Direct3D buffer by one with room for every buffer and one granule to spare. When that
// fails the block has no buffer (and no capacity) until a later update manages to create one.
BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::Grow()
{
    using Kind = TBufferKind<TBuffer>;
    // The memory count is released before the create, so a failed create leaves both the count and
    // the capacity at 0.
    Kind::ReleaseMemory(capacity);
    capacity = 0;
    ReleaseDeviceBuffer();

    const UINT granule = std::max<UINT>(stride, 1) * Granule;
    // Always more than totalBytes: a 32-byte vertex with granule 5000 gives 160000 bytes, and
    // 200000 bytes of buffers get 320000, while exactly 160000 bytes also get 320000.
    const UINT newCapacity = (totalBytes / granule + 1) * granule;
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    const HRESULT result =
        device ? Kind::Create(device, newCapacity, usage, format, pool, buffer.Put()) : D3DERR_INVALIDCALL;
    if (FAILED(result)) {
        buffer.Reset();
        LogPrintf(&g_Log, "FAILED to create buffer: %s (%s)\n", Kind::kUpdateName, DXGetErrorStringA(result));
        return;
    }
    Kind::AddMemory(newCapacity);
    capacity = newCapacity;
}

// From the first changed buffer to the end of the last changed one. A destroyed buffer moves every
// buffer behind it, and a buffer that has not been placed yet (or lost its place) may shift what follows
// it, so those ranges run to the end.
BUFFER_MANAGER_TEMPLATE
typename BUFFER_MANAGER::TBufferInfo::TRange BUFFER_MANAGER::TBufferInfo::ChangedRange() const
{
    TRange range;
    range.empty = true;
    UINT before = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const std::shared_ptr<CManagedBuffer> managed = buffers[i].lock();
        // A dead buffer will be left out of the copy and everything behind it moves down, so the
        // whole block is rewritten from offset 0.
        if (!managed) {
            TRange whole;
            whole.size = totalBytes;
            return whole;
        }
        // A buffer with no place is new, or lost its place with the device buffer.
        if (!managed->m_pBuffer || !managed->m_uploaded) {
            if (range.empty) {
                range.first = i;
                range.offset = before;
                range.empty = false;
            }
            if (!managed->m_pBuffer) {
                range.last = SIZE_MAX;
                range.size = totalBytes - range.offset;
                return range;
            }
            range.last = i;
            // The range runs from the first changed buffer's offset to the end of this one: sizes
            // 100, 200 and 300 with only the second changed give offset 100 and size 200.
            range.size = before + managed->m_size - range.offset;
        }
        before += managed->m_size;
    }
    return range;
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::RemoveDeadBuffers()
{
    // Called after a copy that skipped dead buffers, so the totals are recounted from the live
    // ones.
    std::erase_if(buffers, [](const std::weak_ptr<CManagedBuffer>& entry) { return entry.expired(); });
    totalBytes = 0;
    elementCount = 0;
    for (const std::weak_ptr<CManagedBuffer>& entry : buffers) {
        if (const std::shared_ptr<CManagedBuffer> managed = entry.lock()) {
            totalBytes += managed->m_size;
            elementCount += managed->m_elementCount;
        }
    }
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::UpdateManagedBuffers()
{
    // A block whose buffers have all died gives back its Direct3D buffer and memory count.
    if (buffers.empty()) {
        TBufferKind<TBuffer>::ReleaseMemory(capacity);
        totalBytes = 0;
        capacity = 0;
        elementCount = 0;
        ReleaseDeviceBuffer();
        return;
    }
    bool recreated = false;
    // Growing replaces the Direct3D buffer, so everything has to be copied into the new one.
    if (totalBytes > capacity) {
        Grow();
        recreated = true;
    }
    // Without a buffer, from a failed create or a lost device with nothing to hold, every buffer
    // stays marked changed and is tried again at its next getter.
    if (!buffer)
        return;

    const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
    TRange range;
    // A dynamic buffer is locked with discard, which leaves its old contents undefined, so all of
    // it is rewritten each time.
    if (recreated || dynamic)
        range.size = totalBytes;
    else
        range = ChangedRange();
    if (range.empty)
        return;

    uint8_t* locked = nullptr;
    if (range.size > 0) {
        void* data = nullptr;
        // On failure nothing is marked uploaded, so the next getter tries again.
        if (FAILED(buffer->Lock(range.offset, range.size, &data, dynamic ? D3DLOCK_DISCARD : 0)))
            return;
        locked = static_cast<uint8_t*>(data);
    }
    UINT copied = 0;
    bool removed = false;
    const size_t end = range.last == SIZE_MAX ? buffers.size() : range.last + 1;
    for (size_t i = range.first; i < end; ++i) {
        const std::shared_ptr<CManagedBuffer> managed = buffers[i].lock();
        // Not advancing the copy position moves each later buffer down over the dead one's bytes.
        if (!managed) {
            removed = true;
            continue;
        }
        managed->m_pBuffer = buffer.Get();
        // Buffers sit end to end from the range's start, so each offset is the range offset plus
        // the bytes copied before it.
        managed->m_offset = range.offset + copied;
        if (managed->m_size > 0)
            std::memcpy(locked + copied, managed->m_data.get(), managed->m_size);
        managed->m_uploaded = true;
        copied += managed->m_size;
    }
    if (locked)
        buffer->Unlock();
    if (removed)
        RemoveDeadBuffers();
}

// --- CBufferManager ---

BUFFER_MANAGER_TEMPLATE
std::unique_ptr<BUFFER_MANAGER>& BUFFER_MANAGER::Holder()
{
    // The one manager of each template kind, made on first use by GetInstance and destroyed by
    // DestroyInstance; a later GetInstance makes a fresh, empty one.
    static std::unique_ptr<CBufferManager> holder;
    return holder;
}

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER* BUFFER_MANAGER::GetInstance()
{
    std::unique_ptr<CBufferManager>& holder = Holder();
    if (!holder)
        holder.reset(new CBufferManager);
    return holder.get();
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::DestroyInstance()
{
    Holder().reset();
}

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::~CBufferManager() = default;

BUFFER_MANAGER_TEMPLATE
typename BUFFER_MANAGER::TBufferRef BUFFER_MANAGER::CreateBuffer(UINT bytes, TFormat format, DWORD usage, D3DPOOL pool,
                                                                 bool separate, const char* name)
{
    // Without stream offsets every buffer must start at offset 0 of a buffer of its own.
    const D3DCAPS9* caps = CDeviceStateManager::GetInstance()->GetDeviceCaps();
    if (!(caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        separate = true;
    // The caller's reference is the only strong one, because the block keeps a weak one, so
    // releasing it lets the next update of the block drop the buffer.
    TBufferRef managed = std::make_shared<CManagedBuffer>(bytes, format, usage, pool, separate, name);
    AddBuffer(managed);
    return managed;
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::AddBuffer(const TBufferRef& managed)
{
    if (!managed->m_separate) {
        for (const std::shared_ptr<TBufferInfo>& block : m_blocks) {
            if (block->format != managed->m_format || block->usage != managed->m_usage ||
                block->pool != managed->m_pool)
                continue;
            // Summed in 64 bits because the vertex limit is the largest DWORD and a 32-bit sum
            // could wrap past it.
            if (uint64_t{block->elementCount} + managed->m_elementCount > MaxElements)
                continue;
            // The buffer gets no place until the block's next update; that update grows the
            // Direct3D buffer if the new total is past its capacity.
            block->totalBytes += managed->m_size;
            block->elementCount += managed->m_elementCount;
            block->buffers.push_back(managed);
            managed->m_block = block;
            return;
        }
    }
    // A separate buffer, or one that no block fits, starts a block of its own, so it sits at
    // offset 0.
    auto block = std::make_shared<TBufferInfo>();
    block->separate = managed->m_separate;
    block->format = managed->m_format;
    block->usage = managed->m_usage;
    block->pool = managed->m_pool;
    block->stride = managed->m_stride;
    block->totalBytes = managed->m_size;
    block->elementCount = managed->m_elementCount;
    block->buffers.push_back(managed);
    managed->m_block = block;
    m_blocks.push_back(block);
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::OnLostDevice()
{
    for (const std::shared_ptr<TBufferInfo>& block : m_blocks) {
        // Only the Direct3D buffers are dropped; the blocks and their buffers' data stay, so the
        // next getter recreates and refills each block.
        TBufferKind<TBuffer>::ReleaseMemory(block->capacity);
        block->capacity = 0;
        block->ReleaseDeviceBuffer();
    }
}

template class CBufferManager<IDirect3DVertexBuffer9, DWORD, 4294967295u, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9, D3DFORMAT, 1000000, 40000>;

bool TQuadBuffers::Create(UINT vertexSize, DWORD fvf, bool separate, const char* name)
{
    // Only the missing buffer of the pair is created, so calling again after a failure retries
    // just that one.
    if (!vertices) {
        vertices = CVertexBufferManager::GetInstance()->CreateBuffer(
            4 * vertexSize, fvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, separate, name);
    }
    if (!indices) {
        indices = CIndexBufferManager::GetInstance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, separate, name);
        if (indices) {
            // Two triangles over the four vertices, sharing the edge from vertex 1 to vertex 2.
            static constexpr WORD kIndices[6] = {0, 1, 2, 1, 3, 2};
            // Written through GetData with write set, so the indices reach the Direct3D buffer at
            // the first getter call on them.
            std::memcpy(indices->GetData(true), kIndices, sizeof kIndices);
        }
    }
    // True only when both buffers exist, whether made now or earlier.
    return vertices && indices;
}
