// Pooled vertex and index buffers. Every CManagedBuffer keeps the authoritative copy of its bytes in
// ordinary memory; its manager packs many such buffers into a few shared Direct3D buffers (blocks),
// uploads what changed just before a draw, and after a device loss rebuilds every block from the memory
// copies on its next use.
//
//     auto buffer = CVertexBufferManager::GetInstance()->CreateBuffer(bytes, fvf, 0, D3DPOOL_MANAGED,
//                                                                      false, "Font::DrawRect");
//     memcpy(buffer->GetData(true), vertices, bytes);
//     device->SetStreamSource(0, buffer->GetBuffer(), buffer->GetOffset(), buffer->GetStride());
//
// A buffer lives as long as its holders keep the shared reference; its block then drops it and moves the
// buffers behind it forward on the block's next upload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DeviceObject.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/ComRef.h"

// TBuffer: the Direct3D buffer interface; TFormat: an FVF code for vertices, an index format for
// indices; MaxElements: the most elements one block holds; Granule: block capacity grows in steps of
// this many elements.
template <class TBuffer, class TFormat, DWORD MaxElements, DWORD Granule>
class CBufferManager : public CDeviceObject {
public:
    struct TBufferInfo;

    class CManagedBuffer {
    public:
        // Made by CBufferManager::CreateBuffer, which places it in a block.
        CManagedBuffer(UINT bytes, TFormat format, DWORD usage, D3DPOOL pool, bool separate, const char* name);

        // The memory copy (16-byte aligned). With `write` the buffer counts as changed, so the next Update
        // sends it again; the caller may then write any of its bytes.
        void* GetData(bool write, DWORD unused = 0);
        // Uploads the buffer's block when this buffer changed; call before every draw that uses it.
        void Update();
        // Update, then the Direct3D buffer the data lives in (no reference added); null when that buffer
        // cannot be created.
        TBuffer* GetBuffer();
        // Update, then the byte offset of the data in that buffer (the stream offset for vertices).
        UINT GetOffset();
        // Update, then the offset in elements (what index buffers add to their start index).
        UINT GetStartIndex();
        // Marks the buffer as changed.
        void Invalidate(DWORD unused = 0);
        void SetBuffer(TBuffer* buffer) { m_pBuffer = buffer; }

        UINT GetSize() const { return m_size; }
        UINT GetStride() const { return m_stride; }
        UINT GetElementCount() const { return m_elementCount; }
        bool IsUploaded() const { return m_uploaded; }
        bool IsSeparate() const { return m_separate; }
        TFormat GetFormat() const { return m_format; }
        DWORD GetUsage() const { return m_usage; }
        D3DPOOL GetPool() const { return m_pool; }
        const std::string& GetName() const { return m_name; }

    private:
        friend struct TBufferInfo;
        friend class CBufferManager;

        struct TAlignedDelete {
            void operator()(uint8_t* data) const;
        };

        std::unique_ptr<uint8_t, TAlignedDelete> m_data;
        UINT m_size;
        std::weak_ptr<TBufferInfo> m_block;
        TBuffer* m_pBuffer = nullptr;
        UINT m_offset = 0;
        bool m_uploaded = false;
        bool m_separate;
        TFormat m_format;
        DWORD m_usage;
        D3DPOOL m_pool;
        UINT m_stride;
        UINT m_elementCount;
        std::string m_name;
    };

    // One shared Direct3D buffer and the managed buffers packed into it, in the order they joined: a
    // buffer's data lies at the sum of the sizes of the live buffers before it.
    struct TBufferInfo {
        TBufferInfo() = default;
        TBufferInfo(const TBufferInfo&) = delete;
        TBufferInfo& operator=(const TBufferInfo&) = delete;

        // Brings the Direct3D buffer up to date: creates or grows it when needed (then rewriting it
        // whole) and otherwise rewrites the range from the first changed buffer to the last one.
        void UpdateManagedBuffers();
        // Releases the Direct3D buffer; the buffers that lived in it are to be uploaded again.
        void ReleaseDeviceBuffer();

        UINT totalBytes = 0;
        UINT capacity = 0;
        DWORD usage = 0;
        D3DPOOL pool = D3DPOOL_DEFAULT;
        TFormat format{};
        bool separate = false;
        TComRef<TBuffer> buffer;
        UINT stride = 0;
        UINT elementCount = 0;
        std::vector<std::weak_ptr<CManagedBuffer>> buffers;

    private:
        struct TRange;
        void Grow();
        TRange ChangedRange() const;
        void RemoveDeadBuffers();
    };

    using TBufferRef = std::shared_ptr<CManagedBuffer>;

    // The manager of this kind, created on first use; DestroyInstance deletes it (at clean-up, after
    // which no managed buffer may be updated).
    static CBufferManager* GetInstance();
    static void DestroyInstance();
    ~CBufferManager() override;

    // A new zero-filled buffer, placed in the first block of equal format, usage and pool that has room,
    // or in a new block when `separate` is set, none fits, or the device cannot draw from an offset.
    // Nothing is created on the device yet.
    TBufferRef CreateBuffer(UINT bytes, TFormat format, DWORD usage, D3DPOOL pool, bool separate, const char* name);
    // Releases every block's Direct3D buffer; each block is rebuilt whole on its next upload.
    void OnLostDevice() override;
    const std::vector<std::shared_ptr<TBufferInfo>>& GetBlocks() const { return m_blocks; }

private:
    CBufferManager() = default;
    static std::unique_ptr<CBufferManager>& Holder();
    void AddBuffer(const TBufferRef& buffer);

    std::vector<std::shared_ptr<TBufferInfo>> m_blocks;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9, DWORD, 4294967295u, 5000>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9, D3DFORMAT, 1000000, 40000>;
using CManagedVertexBuffer = CVertexBufferManager::CManagedBuffer;
using CManagedIndexBuffer = CIndexBufferManager::CManagedBuffer;

extern template class CBufferManager<IDirect3DVertexBuffer9, DWORD, 4294967295u, 5000>;
extern template class CBufferManager<IDirect3DIndexBuffer9, D3DFORMAT, 1000000, 40000>;

// The pooled buffers of a screen quad: four vertices and the six indices 0, 1, 2, 1, 3, 2 of its two
// triangles. The vertices are dynamic and written before each draw.
struct TQuadBuffers {
    CVertexBufferManager::TBufferRef vertices;
    CIndexBufferManager::TBufferRef indices;

    // Creates whichever of the two buffers is missing; true when both exist.
    bool Create(UINT vertexSize, DWORD fvf, bool separate, const char* name);
};
