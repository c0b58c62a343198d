/*
 * Tests how the recording device creates, counts and locks textures, surfaces and buffers. It
 * covers the reference count shared by a texture and its levels, the references the device holds
 * for bound objects, mip-chain lengths, creation rules by pool, usage, format and caps, lock pitch
 * and rectangle rules for plain and block-compressed levels, and nested buffer locks.
 * LiveObjectCount reports how many created objects are still alive. Some tests change the device's
 * caps or pitch padding before creating resources. Each test drops its references before the
 * fixture checks that the device is released.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RecordingFixture.h"

TEST_F(RecordingDeviceTest, SurfaceLevelsShareTheTexturesReferenceCount)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    // Getting a level raises the texture's shared count from 1 to 2, so AddRef returns 3.
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 3u) << "the level's reference counts for the texture";
    EXPECT_EQ(texture->Release(), 2u);

    // The program drops its texture first: the level keeps the texture and its memory alive.
    EXPECT_EQ(texture->Release(), 1u);
    // Level 2 of a 64 x 32 texture is halved twice, to 16 x 8.
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 8u);
    // Only the texture counts as a live object; its level adds no entry of its own.
    EXPECT_EQ(device->LiveObjectCount(), 1u);
    IDirect3DTexture9* container = nullptr;
    // GetContainer adds a reference, so container is released first, and the level's release then
    // brings the count to 0.
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, texture);
    container->Release();
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(device->LiveObjectCount(), 0u) << "the last release frees the texture";
}

TEST_F(RecordingDeviceTest, ObjectsSetOnTheDeviceHoldAReference)
{
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);

    // Each Set stores a reference of the device's own, so the creator's Release below leaves a
    // count of 1 instead of freeing the object.
    ASSERT_EQ(device->SetTexture(1, texture), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 12, 12), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_EQ(device->LiveObjectCount(), 3u) << "the device's references keep the objects";

    // Get methods hand out a reference of their own.
    IDirect3DBaseTexture9* gotTexture = nullptr;
    ASSERT_EQ(device->GetTexture(1, &gotTexture), D3D_OK);
    EXPECT_EQ(gotTexture, texture);
    // The Get raised the count to 2, and releasing it returns the count to the device's 1.
    EXPECT_EQ(gotTexture->Release(), 1u);
    IDirect3DVertexBuffer9* gotBuffer = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->GetStreamSource(0, &gotBuffer, &offset, &stride), D3D_OK);
    EXPECT_EQ(gotBuffer, buffer);
    EXPECT_EQ(offset, 12u);
    EXPECT_EQ(stride, 12u);
    EXPECT_EQ(gotBuffer->Release(), 1u);

    // Replacing or clearing the binding releases it.
    device->SetTexture(1, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    IDirect3DSurface9* back = nullptr;
    // Render target 0 cannot be set to null, so the back buffer is bound again to make the device
    // drop the created target.
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->SetRenderTarget(0, back);
    back->Release();
    EXPECT_EQ(device->LiveObjectCount(), 0u);
}

TEST_F(RecordingDeviceTest, FullMipChainsAndTheirLevelSizes)
{
    // levels 0 asks for a full chain down to 1 x 1, and the longer side decides its length. So 256
    // gives 9 levels and 256 x 64 also gives 9. 1000 halves to 500, 250, 125, 62, 31, 15, 7, 3 and
    // 1, which gives 10 levels. Autogen usage keeps a single level.
    struct Case {
        UINT width, height, levels;
        DWORD usage;
        UINT expectedLevels;
    } cases[] = {
        {256, 256, 0, 0, 9}, {256, 64, 0, 0, 9}, {1000, 600, 0, 0, 10},
        {1, 1, 0, 0, 1},     {64, 64, 3, 0, 3},  {64, 64, 0, D3DUSAGE_AUTOGENMIPMAP, 1},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                        &texture, nullptr),
                  D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), c.expectedLevels) << c.width << "x" << c.height;
        D3DSURFACE_DESC last{};
        ASSERT_EQ(texture->GetLevelDesc(texture->GetLevelCount() - 1, &last), D3D_OK);
        // Only full chains without autogen are sure to end at 1 x 1; the three explicit levels of
        // 64 stop at 16.
        if (c.levels == 0 && !c.usage) {
            EXPECT_EQ(last.Width, 1u);
            EXPECT_EQ(last.Height, 1u);
        }
        texture->Release();
    }
    IDirect3DTexture9* texture = nullptr;
    // A 64 x 64 chain has 7 levels, 64 down to 1, so asking for 8 is refused.
    EXPECT_EQ(device->CreateTexture(64, 64, 8, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL)
        << "more levels than the chain has";
}

TEST_F(RecordingDeviceTest, TextureCreationFollowsPoolUsageAndCaps)
{
    struct Case {
        const char* what;
        UINT width;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
    } cases[] = {
        {"render target in the default pool", 256, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3D_OK},
        {"render target outside the default pool", 256, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
         D3DERR_INVALIDCALL},
        {"dynamic managed texture", 256, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"compressed managed texture", 256, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, D3D_OK},
        {"depth format as a plain texture", 256, 0, D3DFMT_D24S8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"unknown format", 256, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {"any sized format in the scratch pool", 256, 0, D3DFMT_P8, D3DPOOL_SCRATCH, D3D_OK},
        {"non-power-of-two size", 1000, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK},
    };
    // A refused creation leaves texture null, so only created textures are released.
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(c.width, c.width, 1, c.usage, c.format, c.pool, &texture, nullptr), c.expected)
            << c.what;
        if (texture)
            texture->Release();
    }
    // An adapter with the power-of-two restriction refuses other sizes, except single-level textures when
    // it allows them conditionally.
    device->MutableCaps().TextureCaps |= D3DPTEXTURECAPS_POW2;
    IDirect3DTexture9* texture = nullptr;
    // With only the POW2 cap set, a non-power-of-two full chain is refused.
    EXPECT_EQ(device->CreateTexture(1000, 600, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    device->MutableCaps().TextureCaps |= D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    // With both caps, the same size passes once it has a single level.
    ASSERT_EQ(device->CreateTexture(1000, 600, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texture->Release();
}

TEST_F(RecordingDeviceTest, TextureLocksHandOutRowsWithTheirPitch)
{
    device->SetPitchPadding(12);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(5, 4, 2, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 12 + 12) << "10 bytes of pixels rounded to 12, plus the padding";
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // Each pixel holds y * 16 + x, so later reads can tell which row and column they came from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            reinterpret_cast<uint16_t*>(bits + y * locked.Pitch)[x] = static_cast<uint16_t>(y * 16 + x);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "a level locks once";
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);

    // A rectangle lock starts at its corner; the data is the level's own memory.
    RECT rect{2, 1, 4, 3};
    // The rectangle starts at x 2, y 1, so its first pixel holds 16 + 2. One pitch down at column
    // 1 is x 3, y 2, which holds 32 + 3.
    ASSERT_EQ(texture->LockRect(0, &locked, &rect, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint16_t*>(locked.pBits), 16 + 2);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + locked.Pitch)[1], 32 + 3);
    texture->UnlockRect(0);
    RECT outside{0, 0, 6, 1};
    // A right edge of 6 lies past the 5-pixel width.
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // Two levels were created, so only indices 0 and 1 exist.
    EXPECT_EQ(texture->LockRect(2, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "no third level";
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3DERR_INVALIDCALL)
        << "only dynamic textures discard";
    texture->Release();
}

TEST_F(RecordingDeviceTest, CompressedLevelsLockByBlocks)
{
    IDirect3DTexture9* texture = nullptr;
    // The full DXT1 chain runs 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1, which puts the 1 x 1 level
    // at index 4.
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 4 * 8) << "four blocks of eight bytes a row";
    texture->UnlockRect(0);
    ASSERT_EQ(texture->LockRect(4, &locked, nullptr, 0), D3D_OK) << "a 1 x 1 level is one block";
    EXPECT_EQ(locked.Pitch, 8);
    texture->UnlockRect(4);
    // A left edge of 2 is not on the 4-pixel block grid.
    RECT offGrid{2, 0, 6, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &offGrid, 0), D3DERR_INVALIDCALL);
    texture->Release();
}

TEST_F(RecordingDeviceTest, DefaultPoolTexturesLockOnlyWhenDynamic)
{
    IDirect3DTexture9* plain = nullptr;
    IDirect3DTexture9* dynamic = nullptr;
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    // A default-pool texture without dynamic usage refuses to lock, whether it is plain or a
    // render target.
    EXPECT_EQ(plain->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    dynamic->UnlockRect(0);
    plain->Release();
    dynamic->Release();
    target->Release();
}

TEST_F(RecordingDeviceTest, BufferLocksCoverTheirRangeAndNest)
{
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr),
              D3D_OK);
    void* whole = nullptr;
    void* part = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, &whole, 0), D3D_OK) << "size 0 locks the whole buffer";
    // A second lock while the first is held is accepted and points 16 bytes into the same memory
    // the whole-buffer lock returned.
    ASSERT_EQ(indices->Lock(16, 8, &part, D3DLOCK_NOOVERWRITE), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(part) - static_cast<uint8_t*>(whole), 16);
    static_cast<uint16_t*>(part)[0] = 0xBEEF;
    // Two locks need two unlocks, and a third unlock has nothing left to undo.
    EXPECT_EQ(indices->Unlock(), D3D_OK);
    EXPECT_EQ(indices->Unlock(), D3D_OK);
    EXPECT_EQ(indices->Unlock(), D3DERR_INVALIDCALL);
    // 60 + 8 = 68 bytes runs past the 64-byte size.
    EXPECT_EQ(indices->Lock(60, 8, &part, 0), D3DERR_INVALIDCALL) << "past the end";

    ASSERT_EQ(indices->Lock(16, 2, &part, D3DLOCK_READONLY), D3D_OK);
    // Reading back 0xBEEF shows that the earlier write went into the buffer's own memory.
    EXPECT_EQ(*static_cast<uint16_t*>(part), 0xBEEF);
    indices->Unlock();
    D3DINDEXBUFFER_DESC desc{};
    indices->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 64u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);

    // Lock is logged under its interface-qualified name, with offset, size and flags as arguments
    // 0 to 2.
    const Platform::SRecordedCall* lock = device->LastCall("IDirect3DIndexBuffer9::Lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->Arg(0), 16u);
    EXPECT_EQ(lock->Arg(1), 2u);
    EXPECT_EQ(lock->Arg(2), uint64_t(D3DLOCK_READONLY));
    indices->Release();

    IDirect3DVertexBuffer9* vertices = nullptr;
    // An XYZ vertex takes three floats, 12 bytes, so an 8-byte buffer is refused.
    EXPECT_EQ(device->CreateVertexBuffer(8, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr), D3DERR_INVALIDCALL)
        << "shorter than one vertex";
    // A colour format is not an index format, so the index buffer is refused.
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &indices, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(RecordingDeviceTest, StreamOffsetsNeedTheirCap)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    // With STREAMOFFSET cleared, a non-zero offset is refused while offset 0 still binds.
    device->MutableCaps().DevCaps2 &= ~static_cast<DWORD>(D3DDEVCAPS2_STREAMOFFSET);
    EXPECT_EQ(device->SetStreamSource(0, buffer, 16, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSource(0, buffer, 0, 16), D3D_OK);
    // Unbinding drops the device's reference, so the buffer's Release frees it.
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}
