/*
 * Tests the vertex and index buffer managers on the recording device. Buffers of one format and
 * pool are packed one after another into a shared block, in the order they were created. No
 * Direct3D buffer is created or written until GetBuffer or Update is called. Filling a buffer
 * through GetData(true) marks its range as changed. The next GetBuffer then uploads only that
 * range for a static block, or the whole block with discard for a dynamic one. The tests also
 * cover capacity rounding, compaction after a buffer is destroyed, rebuilding after a device
 * reset, a failed reallocation and buffers that outlive their manager.
 */
#include "Graphics/BufferManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GraphicsFixture.h"
#include "Support/Recording/RecordingObjects.h"

namespace {

// Pooled sizes every buffer with kFvf16, so N vertices take N*16 bytes: 10 vertices end at offset
// 160.
constexpr DWORD kFvf16 = D3DFVF_XYZ | D3DFVF_DIFFUSE;               // 16 bytes a vertex
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes a vertex

// The bytes the device holds in a buffer.
std::vector<uint8_t>& DeviceBytes(IDirect3DVertexBuffer9* buffer)
{
    // The static_cast is unchecked, so this only holds for buffers the recording device created;
    // Bytes() is what uploads have written there.
    return static_cast<Platform::CRecordingVertexBuffer*>(buffer)->Bytes();
}

// Writing through GetData(true) is what marks the buffer as changed, so the next GetBuffer uploads
// it again.
void Fill(CManagedVertexBuffer& buffer, uint8_t value)
{
    std::memset(buffer.GetData(true), value, buffer.GetSize());
}

// True when the device buffer holds `size` bytes of `value` at `offset`.
bool Holds(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, uint8_t value)
{
    const std::vector<uint8_t>& bytes = DeviceBytes(buffer);
    // A range past the end of the device bytes counts as not held, so nothing is read out of
    // bounds.
    if (offset + size > bytes.size())
        return false;
    for (UINT i = 0; i < size; ++i)
        if (bytes[offset + i] != value)
            return false;
    return true;
}

}  // namespace

class BufferManagerTest : public GraphicsTest {
protected:
    static CVertexBufferManager* Vertices() { return CVertexBufferManager::GetInstance(); }
    static CIndexBufferManager* Indices() { return CIndexBufferManager::GetInstance(); }
    // The fifth argument false lets the buffer join a shared block, unlike the true passed for a
    // separate buffer.
    CVertexBufferManager::TBufferRef Pooled(UINT vertices, DWORD usage = D3DUSAGE_WRITEONLY,
                                            D3DPOOL pool = D3DPOOL_MANAGED)
    {
        return Vertices()->CreateBuffer(vertices * 16, kFvf16, usage, pool, false, "test");
    }
};

TEST_F(BufferManagerTest, BuffersOfOneKindShareABlockInJoiningOrder)
{
    auto first = Pooled(10);
    auto second = Pooled(20);
    auto otherPool = Pooled(5, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    auto separate = Vertices()->CreateBuffer(64, kFvf16, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, true, "own");
    // Creating a buffer only registers it; the device buffer appears at the first GetBuffer below.
    EXPECT_EQ(device->CountCalls("CreateVertexBuffer"), 0u) << "nothing on the device before the first use";

    EXPECT_EQ(first->GetOffset(), 0u);
    // The second buffer starts where the first ends: 10 vertices * 16 bytes = 160.
    EXPECT_EQ(second->GetOffset(), 160u);
    EXPECT_EQ(first->GetBuffer(), second->GetBuffer());
    EXPECT_NE(otherPool->GetBuffer(), first->GetBuffer());
    EXPECT_NE(separate->GetBuffer(), first->GetBuffer());
    EXPECT_EQ(separate->GetOffset(), 0u);
    // Three blocks: the shared managed one, one for the default pool and one for the separate
    // buffer.
    ASSERT_EQ(Vertices()->GetBlocks().size(), 3u);
    // 480 = 160 + 320 bytes and 30 = 10 + 20 vertices, for the two managed buffers sharing block
    // 0.
    EXPECT_EQ(Vertices()->GetBlocks()[0]->totalBytes, 480u);
    EXPECT_EQ(Vertices()->GetBlocks()[0]->elementCount, 30u);
    EXPECT_EQ(second->GetStride(), 16u);
    EXPECT_EQ(second->GetElementCount(), 20u);
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryBufferHasItsOwnBlock)
{
    // With the stream-offset capability cleared, each buffer is made separate even though Pooled
    // asks to share.
    device->MutableCaps().DevCaps2 &= ~static_cast<DWORD>(D3DDEVCAPS2_STREAMOFFSET);
    auto first = Pooled(10);
    auto second = Pooled(10);
    EXPECT_TRUE(second->IsSeparate());
    EXPECT_NE(first->GetBuffer(), second->GetBuffer());
    EXPECT_EQ(second->GetOffset(), 0u);
    EXPECT_EQ(Vertices()->GetBlocks().size(), 2u);
}

struct CapacityCase {
    DWORD fvf;
    UINT vertices;
    UINT capacity;
};

TEST_F(BufferManagerTest, CapacityGrowsByWholeGranulesWithOneToSpare)
{
    // Capacity is whole granules of 5000 vertices, one more than the count fills: 100 vertices
    // take 1 granule (5000*32 = 160000), exactly 5000 take 2 (320000), and 5001 take 2 (10000*16 =
    // 160000).
    const CapacityCase cases[] = {{kFvf32, 100, 160000}, {kFvf32, 5000, 320000}, {kFvf16, 5001, 160000}};
    UINT total = 0;
    for (const CapacityCase& c : cases) {
        const UINT stride = c.fvf == kFvf32 ? 32 : 16;
        auto buffer = Vertices()->CreateBuffer(c.vertices * stride, c.fvf, 0, D3DPOOL_MANAGED, true, "sized");
        ASSERT_NE(buffer->GetBuffer(), nullptr);
        D3DVERTEXBUFFER_DESC desc{};
        buffer->GetBuffer()->GetDesc(&desc);
        EXPECT_EQ(desc.Size, c.capacity) << c.vertices << " vertices";
        total += c.capacity;
    }
    // The memory count sums the Direct3D buffer sizes, not the requested bytes.
    EXPECT_EQ(Manager()->GetVertexBufferMemory(), total);

    auto indices = Indices()->CreateBuffer(500 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "indices");
    ASSERT_NE(indices->GetBuffer(), nullptr);
    D3DINDEXBUFFER_DESC desc{};
    indices->GetBuffer()->GetDesc(&desc);
    // 500 two-byte indices get room for 40000 indices, which is 80000 bytes.
    EXPECT_EQ(desc.Size, 80000u);
    EXPECT_EQ(Manager()->GetIndexBufferMemory(), 80000u);
    EXPECT_EQ(Manager()->GetTotalVideoMemory(), total + 80000u);
}

TEST_F(BufferManagerTest, IndexBlocksHoldAtMostAMillionIndices)
{
    // 600000 + 400000 fill one block to exactly a million, so the third buffer opens a new block;
    // the 32-bit buffer gets a block of its own format.
    auto first = Indices()->CreateBuffer(600000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "a");
    auto second = Indices()->CreateBuffer(400000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "b");
    auto third = Indices()->CreateBuffer(100 * 2, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "c");
    auto wide = Indices()->CreateBuffer(100 * 4, D3DFMT_INDEX32, 0, D3DPOOL_MANAGED, false, "d");
    EXPECT_EQ(Indices()->GetBlocks().size(), 3u);
    EXPECT_EQ(second->GetStartIndex(), 600000u) << "exactly a million fits";
    EXPECT_EQ(third->GetStartIndex(), 0u);
    EXPECT_NE(third->GetBuffer(), first->GetBuffer());
    EXPECT_EQ(wide->GetStride(), 4u);
    EXPECT_EQ(wide->GetElementCount(), 100u);
}

TEST_F(BufferManagerTest, AStaticBlockUploadsOnlyTheChangedRange)
{
    auto first = Pooled(10);
    auto second = Pooled(20);
    auto third = Pooled(30);
    Fill(*first, 1);
    Fill(*second, 2);
    Fill(*third, 3);
    IDirect3DVertexBuffer9* shared = third->GetBuffer();
    ASSERT_NE(shared, nullptr);
    // Asking for one buffer of the block uploaded all three.
    EXPECT_TRUE(first->IsUploaded() && second->IsUploaded() && third->IsUploaded());
    device->ClearCalls();

    Fill(*second, 7);
    EXPECT_FALSE(second->IsUploaded());
    EXPECT_EQ(second->GetBuffer(), shared);
    const auto locks = device->CallsTo("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    // Offset 160 and size 320: exactly the second buffer's range, nothing else.
    EXPECT_EQ(locks[0].Arg(0), 160u);
    EXPECT_EQ(locks[0].Arg(1), 320u);
    EXPECT_EQ(locks[0].Arg(2), 0u) << "no discard for a static block";
    EXPECT_EQ(third->GetOffset(), 480u);
    EXPECT_TRUE(Holds(shared, 0, 160, 1));
    EXPECT_TRUE(Holds(shared, 160, 320, 7));
    EXPECT_TRUE(Holds(shared, 480, 480, 3));

    device->ClearCalls();
    EXPECT_EQ(first->GetBuffer(), shared);
    // GetBuffer on a block with no changes does not lock.
    EXPECT_EQ(device->CountCalls("IDirect3DVertexBuffer9::Lock"), 0u) << "nothing changed";
}

TEST_F(BufferManagerTest, ADynamicBlockIsRewrittenWholeWithDiscard)
{
    auto first = Pooled(10, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    auto second = Pooled(10, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    ASSERT_NE(second->GetBuffer(), nullptr);
    device->ClearCalls();
    Fill(*second, 9);
    // A dynamic block ignores the changed range: Update locks all 320 bytes of both buffers with
    // discard.
    second->Update();
    const auto locks = device->CallsTo("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].Arg(0), 0u);
    EXPECT_EQ(locks[0].Arg(1), 320u);
    EXPECT_EQ(locks[0].Arg(2), static_cast<uint64_t>(D3DLOCK_DISCARD));
}

TEST_F(BufferManagerTest, ADestroyedBufferIsCompactedAway)
{
    auto first = Pooled(10);
    auto second = Pooled(20);
    auto third = Pooled(30);
    Fill(*first, 1);
    Fill(*second, 2);
    Fill(*third, 3);
    ASSERT_NE(first->GetBuffer(), nullptr);
    device->ClearCalls();

    // Dropping the first buffer removes it from the block; the next upload moves the rest forward
    // and rewrites from 0.
    first.reset();
    Fill(*third, 4);
    IDirect3DVertexBuffer9* shared = third->GetBuffer();
    const auto locks = device->CallsTo("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].Arg(0), 0u) << "the buffers behind it move";
    EXPECT_EQ(second->GetOffset(), 0u);
    EXPECT_EQ(third->GetOffset(), 320u);
    EXPECT_TRUE(Holds(shared, 0, 320, 2));
    EXPECT_TRUE(Holds(shared, 320, 480, 4));
    const auto& block = Vertices()->GetBlocks()[0];
    EXPECT_EQ(block->buffers.size(), 2u);
    // 800 = 320 + 480 bytes and 50 = 20 + 30 vertices remain.
    EXPECT_EQ(block->totalBytes, 800u);
    EXPECT_EQ(block->elementCount, 50u);

    auto joined = Pooled(5);  // a later buffer goes behind the others
    Fill(*joined, 5);
    // It goes after the 800 bytes already in use and takes 5 * 16 = 80 more.
    EXPECT_EQ(joined->GetOffset(), 800u);
    EXPECT_TRUE(Holds(shared, 800, 80, 5));
}

TEST_F(BufferManagerTest, ADeviceLossRebuildsEveryBlockWithAllItsData)
{
    auto first = Pooled(10, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    auto second = Pooled(20, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);
    auto indices = Indices()->CreateBuffer(64, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "indices");
    Fill(*first, 1);
    Fill(*second, 2);
    ASSERT_NE(second->GetBuffer(), nullptr);
    ASSERT_NE(indices->GetBuffer(), nullptr);

    // The device refuses to reset while a default-pool buffer is alive.
    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    // The reset releases the default-pool device buffers, so nothing counts as uploaded and both
    // memory counts fall to 0.
    ASSERT_TRUE(Manager()->ResetDevice(&params));
    EXPECT_FALSE(first->IsUploaded());
    EXPECT_EQ(Manager()->GetVertexBufferMemory(), 0u);
    EXPECT_EQ(Manager()->GetIndexBufferMemory(), 0u);
    device->ClearCalls();

    // One GetBuffer recreates the block with a single CreateVertexBuffer and rewrites every buffer
    // in it.
    IDirect3DVertexBuffer9* rebuilt = first->GetBuffer();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(device->CountCalls("CreateVertexBuffer"), 1u);
    EXPECT_TRUE(second->IsUploaded()) << "the whole block was rewritten";
    EXPECT_EQ(second->GetOffset(), 160u);
    EXPECT_TRUE(Holds(rebuilt, 0, 160, 1));
    EXPECT_TRUE(Holds(rebuilt, 160, 320, 2));
    // 30 vertices round up to one granule: 5000 * 16 = 80000 bytes.
    EXPECT_EQ(Manager()->GetVertexBufferMemory(), 80000u);
}

TEST_F(BufferManagerTest, AFailedGrowthLeavesNoBufferOnTheReleasedOne)
{
    auto first = Pooled(10);
    Fill(*first, 1);
    ASSERT_NE(first->GetBuffer(), nullptr);
    auto big = Pooled(6000);  // outgrows the 5000-vertex capacity
    Fill(*big, 2);

    // The larger buffer cannot be made, so GetBuffer returns null, the failure is logged, and the
    // old device buffer is already gone.
    device->FailOnce("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(big->GetBuffer(), nullptr);
    EXPECT_NE(NewLog().find("FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,"
                            "4294967295,5000>::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"),
              std::string::npos)
        << NewLog();
    EXPECT_FALSE(first->IsUploaded()) << "its Direct3D buffer is gone";
    EXPECT_EQ(Manager()->GetVertexBufferMemory(), 0u);

    IDirect3DVertexBuffer9* grown = first->GetBuffer();  // tries again
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(big->GetBuffer(), grown);
    EXPECT_TRUE(Holds(grown, 0, 160, 1));
    EXPECT_TRUE(Holds(grown, 160, 6000 * 16, 2));
    // 6010 vertices take two granules: 10000 * 16 = 160000 bytes.
    EXPECT_EQ(Manager()->GetVertexBufferMemory(), 160000u);
}

TEST_F(BufferManagerTest, BuffersOutliveTheirManagerSafely)
{
    auto buffer = Pooled(4);
    ASSERT_NE(buffer->GetBuffer(), nullptr);
    // Without its manager, a buffer can still be filled, but GetBuffer has nowhere to upload and
    // returns null.
    CVertexBufferManager::DestroyInstance();
    Fill(*buffer, 1);
    EXPECT_EQ(buffer->GetBuffer(), nullptr);
}

TEST_F(BufferManagerTest, MemoryCopiesAreAlignedAndZeroFilled)
{
    auto buffer = Pooled(3);
    const auto* data = static_cast<const uint8_t*>(buffer->GetData(false));
    // The memory copy starts on a 16-byte boundary and is zeroed before any fill.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    for (UINT i = 0; i < buffer->GetSize(); ++i)
        ASSERT_EQ(data[i], 0u);
    EXPECT_EQ(buffer->GetName(), "test");
}
