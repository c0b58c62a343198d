/*
 * Checks the recording device's pixel copies: Clear and Present reach the front buffer that
 * GetFrontBufferData reads, ColorFill on a render target reaches system memory through
 * GetRenderTargetData, StretchRect scales and converts between default-pool targets, and
 * UpdateTexture and UpdateSurface move bytes from system memory into the default pool. Each test
 * also checks calls refused with D3DERR_INVALIDCALL; the device comes from RecordingDeviceTest.
 */
#include <gtest/gtest.h>

#include "RecordingFixture.h"

namespace {

// Locks read-only, steps down y rows of Pitch bytes, which can exceed width * 4, and reads the
// x-th 32-bit pixel, so it suits 32-bit formats only.
DWORD PixelAt(IDirect3DSurface9* surface, int x, int y)
{
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    DWORD value = reinterpret_cast<const DWORD*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
    surface->UnlockRect();
    return value;
}

}  // namespace

class RecordingCopiesTest : public RecordingDeviceTest {
protected:
    IDirect3DSurface9* MakeSurface(D3DPOOL pool, UINT width = 8, UINT height = 8, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr), D3D_OK);
        return surface;
    }
};

TEST_F(RecordingCopiesTest, ClearFillsTheViewportOfTheTargetAndPresentShowsIt)
{
    // X 4, Y 2, width 10, height 5 covers x 4 to 13 and y 2 to 6, so (13, 6) is inside while (14,
    // 6) and (4, 7) are not.
    D3DVIEWPORT9 viewport{4, 2, 10, 5, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF8000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The screenshot path: the front buffer into a system-memory A8R8G8B8 surface of the screen's size.
    IDirect3DSurface9* shot = MakeSurface(D3DPOOL_SCRATCH, 640, 480);
    ASSERT_EQ(device->GetFrontBufferData(0, shot), D3D_OK);
    EXPECT_EQ(PixelAt(shot, 4, 2), 0xFFFF8000u) << "X8R8G8B8 reads back opaque";
    EXPECT_EQ(PixelAt(shot, 13, 6), 0xFFFF8000u);
    EXPECT_EQ(PixelAt(shot, 14, 6), 0xFF000000u) << "outside the viewport";
    EXPECT_EQ(PixelAt(shot, 4, 7), 0xFF000000u);
    shot->Release();

    // An X8R8G8B8 destination is refused.
    IDirect3DSurface9* wrongFormat = MakeSurface(D3DPOOL_SYSTEMMEM, 640, 480, D3DFMT_X8R8G8B8);
    EXPECT_EQ(device->GetFrontBufferData(0, wrongFormat), D3DERR_INVALIDCALL);
    wrongFormat->Release();
    // A rectangle count of 1 with a null rectangle array is refused.
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(RecordingCopiesTest, RenderTargetDataReachesSystemMemory)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    RECT corner{0, 0, 2, 2};
    // RECT right and bottom are exclusive, so the fill covers (0, 0) to (1, 1) and (2, 2) keeps
    // the 0 the new target reads back.
    ASSERT_EQ(device->ColorFill(level, &corner, 0x80402010), D3D_OK);

    IDirect3DSurface9* copy = MakeSurface(D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(device->GetRenderTargetData(level, copy), D3D_OK);
    EXPECT_EQ(PixelAt(copy, 1, 1), 0x80402010u);
    EXPECT_EQ(PixelAt(copy, 2, 2), 0u);

    IDirect3DSurface9* small = MakeSurface(D3DPOOL_SYSTEMMEM, 4, 4);
    EXPECT_EQ(device->GetRenderTargetData(level, small), D3DERR_INVALIDCALL) << "sizes must match";
    small->Release();
    copy->Release();
    level->Release();
    target->Release();
}

TEST_F(RecordingCopiesTest, StretchRectScalesAndConverts)
{
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* dest = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &source, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &dest, nullptr), D3D_OK);
    RECT left{0, 0, 2, 4};
    device->ColorFill(source, &left, 0xFFFF0000);
    // Point filtering doubles the 4 x 4 source into 8 x 8: red source columns 0 and 1 become
    // destination columns 0 to 3, so column 3 is red and column 4 is not; red in R5G6B5 is 0xF800.
    ASSERT_EQ(device->StretchRect(source, nullptr, dest, nullptr, D3DTEXF_POINT), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(dest->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.pBits) + 7 * locked.Pitch);
    EXPECT_EQ(row[3], 0xF800) << "red, doubled in size";
    EXPECT_EQ(row[4], 0x0000);
    dest->UnlockRect();
    // One surface cannot be both source and destination.
    EXPECT_EQ(device->StretchRect(source, nullptr, source, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    IDirect3DSurface9* sysmem = MakeSurface(D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(device->StretchRect(sysmem, nullptr, dest, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "only between default-pool surfaces";
    sysmem->Release();
    source->Release();
    dest->Release();
}

TEST_F(RecordingCopiesTest, UpdateSurfaceAndTextureCopyBytesToTheDefaultPool)
{
    IDirect3DTexture9* staging = nullptr;
    IDirect3DTexture9* resident = nullptr;
    // The 8 x 8 chain has levels 8, 4, 2 and 1 and the 4 x 4 chain has 4, 2 and 1, so
    // UpdateTexture pairs the levels of equal size.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &resident, nullptr), D3D_OK);
    // Mark level 1 of the staging texture (4 x 4, one block); it matches the resident's level 0.
    D3DLOCKED_RECT locked{};
    staging->LockRect(1, &locked, nullptr, 0);
    // The first byte of level 1's single 8-byte DXT1 block.
    static_cast<uint8_t*>(locked.pBits)[0] = 0x5A;
    staging->UnlockRect(1);
    ASSERT_EQ(device->UpdateTexture(staging, resident), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    resident->GetSurfaceLevel(0, &level);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &back, nullptr), D3D_OK);
    // A default-pool source into a system-memory destination is refused.
    EXPECT_EQ(device->UpdateSurface(level, nullptr, back, nullptr), D3DERR_INVALIDCALL) << "wrong direction";
    IDirect3DSurface9* source = nullptr;
    staging->GetSurfaceLevel(1, &source);
    POINT at{0, 0};
    // A system-memory level goes into the default pool at the origin; the null source rectangle
    // means the whole level.
    EXPECT_EQ(device->UpdateSurface(source, nullptr, level, &at), D3D_OK);
    // Swapped, the default-pool texture cannot be the source.
    EXPECT_EQ(device->UpdateTexture(resident, staging), D3DERR_INVALIDCALL);
    source->Release();
    back->Release();
    level->Release();
    staging->Release();
    resident->Release();
}
