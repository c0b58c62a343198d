/*
 * Tests CRenderToTexture, the free helpers beside it and CManagedTexture against a recording
 * device whose back buffer is 640 x 480. A target is set up with Init, which settles size, format
 * and an optional depth surface. It is then used through BeginRender, which redirects the device's
 * target, depth and viewport and may clear, and EndRender, which restores them. Depth surfaces of
 * one size are shared between targets, an external one is used only when it fits, and default-pool
 * resources are dropped at reset and rebuilt on their next use. Failures leave a target invalid,
 * so later calls answer E_FAIL and log the source location.
 */
#include "Graphics/RenderToTexture.h"

#include <gtest/gtest.h>

#include "Graphics/ManagedTexture.h"
#include "GraphicsFixture.h"

namespace {

// A failed query is reported as a test failure, but the zeroed description is still returned.
D3DSURFACE_DESC TextureDesc(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    return desc;
}

D3DSURFACE_DESC SurfaceDesc(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    return desc;
}

}  // namespace

class RenderToTextureTest : public GraphicsTest {
protected:
    IDirect3DSurface9* CurrentTarget()
    {
        IDirect3DSurface9* surface = nullptr;
        device->GetRenderTarget(0, &surface);
        surface->Release();  // the device keeps it alive; only the address is compared
        return surface;
    }
    IDirect3DSurface9* CurrentDepth()
    {
        IDirect3DSurface9* surface = nullptr;
        device->GetDepthStencilSurface(&surface);
        // The device may have no depth surface, so a null result is passed through.
        if (surface)
            surface->Release();
        return surface;
    }
};

TEST_F(RenderToTextureTest, ZerosTakeTheBackBuffersSizeAndFormat)
{
    CRenderToTexture target;
    // A size of zero and an unknown format stand for the back buffer's own size and format.
    ASSERT_EQ(target.Init(device, false, 0, 0, D3DFMT_UNKNOWN, nullptr), D3D_OK);
    EXPECT_TRUE(target.IsValid());
    const D3DSURFACE_DESC desc = TextureDesc(target.GetTexture());
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    const D3DVIEWPORT9 viewport = target.GetViewport();
    EXPECT_EQ(viewport.Width, 640u);
    EXPECT_EQ(viewport.Height, 480u);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
    // A 640 x 480 target at four bytes per texel is counted as 1,228,800 bytes.
    EXPECT_EQ(Manager()->GetCreatedTextureMemory(), 640u * 480 * 4);
    EXPECT_EQ(target.GetDepthSurface(), nullptr) << "a target without depth makes none";
    EXPECT_EQ(device->CountCalls("CreateDepthStencilSurface"), 0u);
}

// Holds the texture caps to force, the size asked for, the size expected, and a text the log must
// contain; by default that text is the usual creation line.
struct SizeCase {
    DWORD textureCaps;
    UINT width, height;
    UINT expectedWidth, expectedHeight;
    const char* logged = " RenderToTexture: Creating render target ";
};

class RenderTargetSizeTest : public RenderToTextureTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(RenderTargetSizeTest, PowerOfTwoDevicesGetTheNearestPowers)
{
    const SizeCase& c = GetParam();
    DWORD& caps = device->MutableCaps().TextureCaps;
    // All three size flags are cleared first, so only the case's own flags apply.
    caps &= ~static_cast<DWORD>(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_SQUAREONLY);
    caps |= c.textureCaps;

    CRenderToTexture target;
    ASSERT_EQ(target.Init(device, false, c.width, c.height, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    const D3DSURFACE_DESC desc = TextureDesc(target.GetTexture());
    EXPECT_EQ(desc.Width, c.expectedWidth);
    EXPECT_EQ(desc.Height, c.expectedHeight);
    EXPECT_EQ(target.GetWidth(), c.expectedWidth);
    EXPECT_EQ(target.GetHeight(), c.expectedHeight);
    EXPECT_EQ(target.GetViewport().Width, c.expectedWidth);
    EXPECT_NE(NewLog().find(c.logged), std::string::npos) << NewLog();
}

// With POW2, each side goes to its nearest power of two: 1000 becomes 1024 and 600 becomes 512.
// 768 and 724 lie on either side of √(512 × 1024) ≈ 724.08, so they go to 1024 and 512. Without
// the flag the size is kept.
INSTANTIATE_TEST_SUITE_P(Sizes, RenderTargetSizeTest,
                         testing::Values(SizeCase{D3DPTEXTURECAPS_POW2, 1000, 600, 1024, 512},
                                         SizeCase{0, 1000, 600, 1000, 600},
                                         SizeCase{D3DPTEXTURECAPS_POW2, 256, 128, 256, 128},
                                         SizeCase{D3DPTEXTURECAPS_POW2, 768, 724, 1024, 512},
                                         // the device makes neither size asked for: its own is taken
                                         SizeCase{D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 1000, 600, 1024,
                                                  1024,
                                                  "adjusting params to 1024 x 512 x D3DFMT_A8R8G8B8... "
                                                  "real params 1024 x 1024\n"}));

TEST_F(RenderToTextureTest, TargetsOfOneDepthSizeShareADepthSurface)
{
    CRenderToTexture reflection, refraction, other;
    ASSERT_EQ(reflection.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    ASSERT_EQ(refraction.Init(device, true, 256, 256, D3DFMT_X8R8G8B8, nullptr), D3D_OK);
    ASSERT_EQ(other.Init(device, true, 128, 128, D3DFMT_A8R8G8B8, nullptr), D3D_OK);

    EXPECT_EQ(reflection.GetDepthSurface(), refraction.GetDepthSurface());
    EXPECT_NE(reflection.GetDepthSurface(), other.GetDepthSurface());
    // Three targets in two depth sizes create only two surfaces, and the reused one is logged as
    // found in the cache.
    EXPECT_EQ(device->CountCalls("CreateDepthStencilSurface"), 2u);
    EXPECT_NE(NewLog().find("found in cache\n"), std::string::npos);
    const D3DSURFACE_DESC desc = SurfaceDesc(reflection.GetDepthSurface());
    EXPECT_EQ(desc.Format, D3DFMT_D24S8) << "the device's depth format";
    EXPECT_EQ(desc.Width, 256u);
    // The shared D24S8 surface carries a stencil.
    EXPECT_TRUE(reflection.HasStencil());
}

TEST_F(RenderToTextureTest, ASharedDepthSurfaceOutlivesTheTargetThatMadeIt)
{
    CRenderToTexture keeper;  // keeps the shared surfaces alive between the two targets below
    auto first = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(first->Init(device, true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    first.reset();

    CRenderToTexture second;
    ASSERT_EQ(second.Init(device, true, 64, 64, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    EXPECT_EQ(SurfaceDesc(second.GetDepthSurface()).Width, 64u);
    // There is only one creation in all, so the second target reused the surface the first one
    // made.
    EXPECT_EQ(device->CountCalls("CreateDepthStencilSurface"), 1u);
}

TEST_F(RenderToTextureTest, AnExternalDepthSurfaceIsUsedOnlyWhenItFits)
{
    IDirect3DSurface9* external = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(128, 128, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &external, nullptr),
              D3D_OK);
    {
        CRenderToTexture fits;
        ASSERT_EQ(fits.Init(device, true, 128, 128, D3DFMT_A8R8G8B8, external), D3D_OK);
        EXPECT_EQ(fits.GetDepthSurface(), external);
        EXPECT_NE(NewLog().find(" RenderToTexture: using external depth buffer  128 x 128 x D3DFMT_D24S8\n"),
                  std::string::npos)
            << NewLog();
        // The external surface was created as D16, so the target reports no stencil.
        EXPECT_FALSE(fits.HasStencil());

        CRenderToTexture misfit;
        ASSERT_EQ(misfit.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, external), D3D_OK);
        // A target of another size ignores the external surface and makes its own at 256.
        EXPECT_NE(misfit.GetDepthSurface(), external);
        EXPECT_EQ(SurfaceDesc(misfit.GetDepthSurface()).Width, 256u);
    }
    EXPECT_EQ(RefCount(external), 1u) << "targets give back their references";
    external->Release();
}

TEST_F(RenderToTextureTest, BeginAndEndRenderRedirectAndRestore)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(device, true, 256, 128, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    // Colour channels are clamped to 0..1 before packing: alpha 2 becomes FF, red 1 becomes FF,
    // green 0.5 becomes 80 and blue -1 becomes 00, giving 0xFFFF8000.
    target.SetClearColor(D3DXCOLOR(1.0f, 0.5f, -1.0f, 2.0f));
    IDirect3DSurface9* backBuffer = CurrentTarget();
    IDirect3DSurface9* deviceDepth = CurrentDepth();

    ASSERT_EQ(target.BeginRender(true), D3D_OK);
    IDirect3DSurface9* level0 = nullptr;
    target.GetTexture()->GetSurfaceLevel(0, &level0);
    EXPECT_EQ(CurrentTarget(), level0);
    level0->Release();
    EXPECT_EQ(CurrentDepth(), target.GetDepthSurface());
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 256u);
    EXPECT_EQ(viewport.Height, 128u);
    const Platform::SRecordedCall* clear = device->LastCall("Clear");
    ASSERT_NE(clear, nullptr);
    // Clearing a target whose depth has a stencil clears the colour, depth and stencil together.
    EXPECT_EQ(clear->Arg(2), static_cast<uint64_t>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
    EXPECT_EQ(clear->Arg(3), 0xFFFF8000u);

    ASSERT_EQ(target.EndRender(), D3D_OK);
    EXPECT_EQ(CurrentTarget(), backBuffer);
    // EndRender puts back the back buffer, the device's depth surface and the full-screen
    // viewport.
    EXPECT_EQ(CurrentDepth(), deviceDepth);
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640u);
}

TEST_F(RenderToTextureTest, TargetsSurviveAResetAndRebuildOnNextUse)
{
    CRenderToTexture first, second;
    ASSERT_EQ(first.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    ASSERT_EQ(second.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    ASSERT_EQ(first.BeginRender(false), D3D_OK);
    ASSERT_EQ(first.EndRender(), D3D_OK);
    device->ClearCalls();

    // The device refuses to reset while anything of the default pool is still held.
    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&params)) << NewLog();
    EXPECT_TRUE(first.IsValid());
    EXPECT_EQ(device->CountCalls("CreateTexture"), 0u) << "nothing is rebuilt at reset time";

    ASSERT_EQ(first.BeginRender(true), D3D_OK);
    // First use after the reset rebuilds the texture and its depth surface, with one creation
    // each.
    EXPECT_EQ(device->CountCalls("CreateTexture"), 1u);
    EXPECT_EQ(device->CountCalls("CreateDepthStencilSurface"), 1u);
    EXPECT_EQ(CurrentDepth(), first.GetDepthSurface());
    ASSERT_EQ(first.EndRender(), D3D_OK);
    EXPECT_EQ(second.GetDepthSurface(), first.GetDepthSurface()) << "shared again after the reset";
}

TEST_F(RenderToTextureTest, AFailedInitMakesBeginRenderFailWithTheSourceLine)
{
    CRenderToTexture target;
    device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    // Init hands back the device's own error code.
    EXPECT_EQ(target.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(target.IsValid());
    EXPECT_NE(NewLog().find("error 8876017c - D3DERR_OUTOFVIDEOMEMORY\n"), std::string::npos) << NewLog();

    // Only the log written after this point is searched.
    const size_t before = NewLog().size();
    EXPECT_EQ(target.BeginRender(true), E_FAIL);
    EXPECT_EQ(target.EndRender(), E_FAIL);
    EXPECT_EQ(target.Clear(), E_FAIL);
    EXPECT_NE(NewLog().find("Error in src/Graphics/RenderToTexture.cpp, line ", before), std::string::npos);
    // An invalid target never touches the device's render target.
    EXPECT_EQ(device->CountCalls("SetRenderTarget"), 0u);
}

TEST_F(RenderToTextureTest, AFailedRecreationInBeginRenderIsAnError)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(device, false, 128, 128, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    // Dropping the resources makes BeginRender recreate them, and that recreation is where the
    // failure is injected.
    target.OnLostDevice();
    IDirect3DSurface9* backBuffer = CurrentTarget();

    device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(target.BeginRender(false), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(CurrentTarget(), backBuffer);
    EXPECT_NE(NewLog().find("Error in src/Graphics/RenderToTexture.cpp, line "), std::string::npos);
}

TEST_F(RenderToTextureTest, AFailedRedirectPutsTheDeviceBack)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(device, true, 128, 128, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    IDirect3DSurface9* backBuffer = CurrentTarget();
    IDirect3DSurface9* deviceDepth = CurrentDepth();

    device->FailOnce("SetViewport", D3DERR_INVALIDCALL);
    // A failure while redirecting still restores the target and the depth surface, and it leaves
    // the target invalid.
    EXPECT_EQ(target.BeginRender(false), D3DERR_INVALIDCALL);
    EXPECT_EQ(CurrentTarget(), backBuffer);
    EXPECT_EQ(CurrentDepth(), deviceDepth);
    EXPECT_FALSE(target.IsValid());
}

TEST_F(RenderToTextureTest, ANewInitReleasesWhatTheTargetHeldAndTheDeviceReference)
{
    // A live target holds one device reference, however many times Init runs, and gives it back
    // when destroyed.
    const ULONG deviceRefs = RefCount(device);
    {
        CRenderToTexture target;
        ASSERT_EQ(target.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
        ASSERT_EQ(target.Init(device, true, 128, 64, D3DFMT_X8R8G8B8, nullptr), D3D_OK);
        EXPECT_EQ(TextureDesc(target.GetTexture()).Width, 128u);
        EXPECT_EQ(RefCount(device), deviceRefs + 1);
    }
    EXPECT_EQ(RefCount(device), deviceRefs);
    // TearDown checks that no texture or surface of the device is left.
}

TEST_F(RenderToTextureTest, SharingTheDeviceDepthTakesItsSurface)
{
    CRenderToTexture target;
    // The target size matches the back buffer.
    ASSERT_EQ(target.Init(device, true, 640, 480, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    target.OnLostDevice();
    // With the resources dropped and sharing turned on, the next BeginRender takes the device's
    // own depth surface instead of making one.
    target.SetShareDeviceDepth(true);
    IDirect3DSurface9* deviceDepth = CurrentDepth();
    ASSERT_EQ(target.BeginRender(false), D3D_OK);
    EXPECT_TRUE(target.IsDepthShared());
    EXPECT_EQ(target.GetDepthSurface(), deviceDepth);
    ASSERT_EQ(target.EndRender(), D3D_OK);
}

// In log space, 3 lies above √8 ≈ 2.83 and so goes up to 4, while 5 lies below √32 ≈ 5.66 and so
// goes down to 4. FloorPowerOfTwo takes the lower power in every listed case, and 0 gives 0 and is
// not a power.
TEST(PowerOfTwo, RoundsInLogSpace)
{
    struct Case {
        unsigned n, nearest, floor;
        bool power;
    } cases[] = {
        {1, 1, 1, true},          {2, 2, 2, true},          {3, 4, 2, false},       {5, 4, 4, false},
        {6, 8, 4, false},         {600, 512, 512, false},   {724, 512, 512, false}, {768, 1024, 512, false},
        {1000, 1024, 512, false}, {1024, 1024, 1024, true}, {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestPowerOfTwo(c.n), c.nearest) << c.n;
        EXPECT_EQ(FloorPowerOfTwo(c.n), c.floor) << c.n;
        EXPECT_EQ(IsPowerOfTwo(c.n), c.power) << c.n;
    }
}

TEST(FormatNames, NameTheListedFormatsOnly)
{
    EXPECT_STREQ(GetFormatName(D3DFMT_UNKNOWN), "D3DFMT_UNKNOWN");
    EXPECT_STREQ(GetFormatName(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    EXPECT_STREQ(GetFormatName(D3DFMT_D24S8), "D3DFMT_D24S8");
    EXPECT_STREQ(GetFormatName(D3DFMT_MULTI2_ARGB8), "D3DFMT_MULTI2_ARGB8");
    EXPECT_STREQ(GetFormatName(D3DFMT_YUY2), "D3DFMT_YUY2");
    // Formats not on the list are all named "UNKNOWN FORMAT".
    EXPECT_STREQ(GetFormatName(D3DFMT_A2B10G10R10), "UNKNOWN FORMAT");
    EXPECT_STREQ(GetFormatName(D3DFMT_D24FS8), "UNKNOWN FORMAT");
}

TEST_F(RenderToTextureTest, ChoosesTheFirstFormatTheAdapterRendersInto)
{
    const ULONG direct3DRefs = RefCount(device->Direct3D());
    // Formats are tried in the order X8R8G8B8, A8R8G8B8, X1R5G5B5, and a failed check moves on to
    // the next one.
    EXPECT_EQ(ChooseRenderTargetFormat(device), D3DFMT_X8R8G8B8);
    device->FailOnce("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    EXPECT_EQ(ChooseRenderTargetFormat(device), D3DFMT_A8R8G8B8);
    device->FailOnce("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    // One failed check plus an unsupported A8R8G8B8 leaves X1R5G5B5.
    device->Direct3D()->SetFormatUnsupported(D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseRenderTargetFormat(device), D3DFMT_X1R5G5B5);
    device->FailAlways("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    // When every check fails, no format is chosen.
    EXPECT_EQ(ChooseRenderTargetFormat(device), D3DFMT_UNKNOWN);
    device->StopFailing("CheckDeviceFormat");
    EXPECT_EQ(RefCount(device->Direct3D()), direct3DRefs) << "the Direct3D object is given back";
}

// --- Managed textures ---

using ManagedTextureTest = GraphicsTest;

TEST_F(ManagedTextureTest, OnlyTexturesOutsideTheManagedPoolAreLost)
{
    CManagedTexture managed(64, 64, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED);
    CManagedTexture lost(64, 64, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    EXPECT_EQ(device->CountCalls("CreateTexture"), 0u) << "nothing is created before it is asked for";
    IDirect3DTexture9* kept = managed.GetTexture();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(lost.GetTexture(), nullptr);

    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&params));
    // The managed-pool texture keeps the same object across the reset.
    EXPECT_EQ(managed.GetTexture(), kept);
    EXPECT_EQ(device->CountCalls("CreateTexture"), 2u);
    ASSERT_NE(lost.GetTexture(), nullptr);
    // The default-pool texture was dropped and is made again on the next GetTexture, which is the
    // third creation.
    EXPECT_EQ(device->CountCalls("CreateTexture"), 3u);
    EXPECT_EQ(lost.GetLastResult(), D3D_OK);
}

TEST_F(ManagedTextureTest, AFailedCreationIsKeptAndRetried)
{
    CManagedTexture texture(32, 32, D3DFMT_X8R8G8B8, 0, D3DPOOL_DEFAULT);
    device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture.GetTexture(), nullptr);
    // A failed creation keeps its error and returns null, and the next GetTexture tries again.
    EXPECT_EQ(texture.GetLastResult(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_NE(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetLastResult(), D3D_OK);
}

TEST_F(ManagedTextureTest, TheLastHolderDeletesIt)
{
    auto* texture = new CManagedTexture(16, 16, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED);
    // A new object starts with no holders, and it is listed with the manager once its texture
    // exists.
    EXPECT_EQ(texture->GetRefCount(), 0);
    texture->AddRef();
    texture->AddRef();
    ASSERT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(Manager()->GetDeviceObjects().size(), 1u);
    // Release returns the count of holders left, and the last one deletes the object.
    EXPECT_EQ(texture->Release(), 1);
    EXPECT_EQ(texture->Release(), 0);
    EXPECT_TRUE(Manager()->GetDeviceObjects().empty()) << "deleted, and no longer listed";
}

TEST_F(RenderToTextureTest, AnImageSeenThroughTheScreenHasNoSideLongerThanTheBackBuffers)
{
    const struct {
        UINT width, height, fittedWidth, fittedHeight;
    } cases[] = {
        {512, 512, 512, 480}, {1024, 1024, 640, 480}, {256, 128, 256, 128}, {640, 480, 640, 480}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        UINT width = c.width, height = c.height;
        FitToBackBuffer(device, width, height);
        EXPECT_EQ(width, c.fittedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(height, c.fittedHeight) << c.width << " x " << c.height;
    }
    UINT width = 1024, height = 1024;
    FitToBackBuffer(nullptr, width, height);
    EXPECT_EQ(width, 1024u) << "without a device the size stays";
}
