/*
 * Exercises the recording IDirect3D9 object. It covers how Direct3DCreate9 obtains it through the
 * installable process-wide factory, what adapters, display modes, caps and format checks it
 * reports, and how CreateDevice validates present parameters and builds devices, including
 * adapter-group devices with one swap chain per adapter. The fixture makes a fresh
 * CRecordingDirect3D for each test and expects its final Release to reach zero, so each test must
 * give back every reference it obtains. Tests that need a second adapter push a copy of adapter 0
 * onto Adapters() before calling the methods that read the group.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/Direct3DFactory.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/Recording/RecordingDirect3D.h"

namespace {

// Gives the test its own recording Direct3D object and always releases it.
class Direct3DTest : public ::testing::Test {
protected:
    // The fixture holds the creating reference. Every reference a test takes on this object, such
    // as the one GetDirect3D returns, must be released before TearDown, or the zero count there
    // fails.
    void SetUp() override { d3d = new Platform::CRecordingDirect3D(); }
    void TearDown() override { EXPECT_EQ(d3d->Release(), 0u); }

    // The zero-initialisation leaves Windowed, EnableAutoDepthStencil and BackBufferCount at 0, so
    // the result is a full-screen mode with no depth buffer. Callers set those fields afterwards
    // when a case needs them.
    D3DPRESENT_PARAMETERS FullScreen(UINT width, UINT height, D3DFORMAT format)
    {
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        params.BackBufferFormat = format;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = window;
        params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        return params;
    }

    Platform::CRecordingDirect3D* d3d = nullptr;
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2000));
};

}  // namespace

TEST(Direct3DCreate9, FailsLoudlyUntilAnImplementationIsInstalled)
{
    // SetDirect3DFactory returns the factory it replaces, so keeping it lets the end of the test
    // put the global back for the other tests.
    Platform::Direct3DFactory previous = Platform::SetDirect3DFactory(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("no Direct3D implementation"));

    Platform::InstallRecordingDirect3D();
    // Even with the recording implementation installed, an SDK version other than D3D_SDK_VERSION
    // gets null.
    EXPECT_EQ(Direct3DCreate9(31), nullptr) << "another SDK version";
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // The cast shows that the installed factory yields the recording class and not some other
    // IDirect3D9.
    EXPECT_NE(dynamic_cast<Platform::CRecordingDirect3D*>(d3d), nullptr);
    EXPECT_EQ(d3d->Release(), 0u);

    // An installed factory decides; a factory that fails makes Direct3DCreate9 fail.
    int calls = 0;
    // The lambda counts its calls. This shows that Direct3DCreate9 consults the factory once per
    // call and passes its null result through.
    Platform::SetDirect3DFactory([&calls]() -> IDirect3D9* {
        ++calls;
        return nullptr;
    });
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    EXPECT_EQ(calls, 1);
    Platform::SetDirect3DFactory(previous);
}

TEST_F(Direct3DTest, AdaptersAndModesCanBeEnumerated)
{
    // The recording object starts with a single adapter whose desktop mode is 1920 wide in
    // X8R8G8B8.
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, 1920u);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    UINT count = d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5);
    ASSERT_GT(count, 0u);
    D3DDISPLAYMODE mode{};
    // Mode indices run from 0 to count - 1, so index count is one past the end and is refused.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, count - 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, count, &mode), D3DERR_INVALIDCALL);
    // A format that is not a display format lists zero modes rather than failing the call.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u) << "not a display format";

    D3DADAPTER_IDENTIFIER9 identifier{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STRNE(identifier.Description, "");
    // Flags of 0 do not ask for the WHQL level, so it stays 0.
    EXPECT_EQ(identifier.WHQLLevel, 0u) << "only looked up on request";
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &identifier), D3DERR_INVALIDCALL);

    // A second adapter joins the group whose master reports its size.
    d3d->Adapters().push_back(d3d->Adapters()[0]);
    D3DCAPS9 caps{};
    // Adapter 0 is the master and reports the group size of 2. Adapter 1 reports 0 for the size
    // and 1 for its position in the group.
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.NumberOfAdaptersInGroup, 2u);
    ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.NumberOfAdaptersInGroup, 0u);
    EXPECT_EQ(caps.AdapterOrdinalInGroup, 1u);
}

TEST_F(Direct3DTest, CapsDescribeAModernAdapter)
{
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Shader model 3, eight stages and no power-of-two texture restriction are the defaults. The
    // resource tests change the device's copy of TextureCaps and DevCaps2 to reach the other
    // paths.
    EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
    EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL), 0u);
    EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
}

TEST_F(Direct3DTest, FormatChecksAnswerPerUse)
{
    // Each case is checked against an X8R8G8B8 adapter format. D3DOK_NOAUTOGEN is a success code
    // saying the format works but mipmaps will not be generated for it.
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DOK_NOAUTOGEN},
    };
    // Format and usage are streamed as numbers so that a failing case can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "format " << c.format << " usage " << c.usage;

    // A test can take a format away from the adapter for every use.
    d3d->SetFormatUnsupported(D3DFMT_D24S8);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                     D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    // Removing D24S8 also fails the depth-stencil match, while D16 still matches on the same
    // formats.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
    // An R5G6B5 back buffer does not pair with an X8R8G8B8 display, while A8R8G8B8 does.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
    DWORD levels = 0;
    // Nonmaskable multisampling reports its quality levels through levels, and the recording
    // adapter offers more than one.
    EXPECT_EQ(
        d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, &levels),
        D3D_OK);
    EXPECT_GT(levels, 1u);
}

TEST_F(Direct3DTest, CreateDeviceChecksItsParameters)
{
    IDirect3DDevice9* device = nullptr;
    // A full-screen mode the adapter does not have is refused; one it has works.
    D3DPRESENT_PARAMETERS params = FullScreen(1000, 700, D3DFMT_X8R8G8B8);
    // 1000 x 700 is not among the adapter's modes, so the call is refused and device stays null.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    params = FullScreen(640, 480, D3DFMT_R5G6B5);
    // Flags of 0 name no hardware, software or mixed vertex processing.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &params, &device), D3DERR_INVALIDCALL)
        << "no vertex-processing kind";
    // A8R8G8B8 is a colour format, so it cannot serve as the automatic depth-stencil format.
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3DERR_INVALIDCALL)
        << "no depth format";
    params.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3D_OK);
    // FullScreen left BackBufferCount at 0, and the successful call wrote 1 back into params.
    EXPECT_EQ(params.BackBufferCount, 1u) << "filled in as Direct3D does";
    D3DDISPLAYMODE mode{};
    device->GetDisplayMode(0, &mode);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    IDirect3D9* owner = nullptr;
    // GetDirect3D adds a reference to the owner. It is released at once so that the fixture's
    // final Release still returns 0.
    ASSERT_EQ(device->GetDirect3D(&owner), D3D_OK);
    EXPECT_EQ(owner, d3d);
    owner->Release();
    EXPECT_EQ(device->Release(), 0u);

    // FailOnce on the object's log makes the next CreateDevice fail with DEVICELOST even though
    // the parameters are valid.
    d3d->Log().FailOnce("CreateDevice", D3DERR_DEVICELOST);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3DERR_DEVICELOST);
    // Three refused calls, one successful call and one injected failure make the five logged
    // calls.
    EXPECT_EQ(d3d->Log().CountCalls("CreateDevice"), 5u) << "refused calls are logged too";
}

TEST_F(Direct3DTest, AdapterGroupDevicesHaveOneSwapChainPerAdapter)
{
    // The copied adapter makes adapter 0 the master of a two-adapter group.
    d3d->Adapters().push_back(d3d->Adapters()[0]);
    D3DPRESENT_PARAMETERS params[2] = {FullScreen(1024, 768, D3DFMT_X8R8G8B8), FullScreen(800, 600, D3DFMT_X8R8G8B8)};
    IDirect3DDevice9* device = nullptr;
    // With D3DCREATE_ADAPTERGROUP_DEVICE, params is read as an array with one entry per adapter in
    // the group, here two.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE, params, &device),
              D3D_OK);
    EXPECT_EQ(device->GetNumberOfSwapChains(), 2u);
    IDirect3DSurface9* back = nullptr;
    // Swap chain 1 belongs to the second adapter, so its back buffer has that entry's width of
    // 800.
    ASSERT_EQ(device->GetBackBuffer(1, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    back->Release();

    // The windowed fallback draws the other monitors through additional swap chains.
    D3DPRESENT_PARAMETERS windowed = params[1];
    // The copy keeps the 800 x 600 size but turns on windowed mode for the additional swap chain.
    windowed.Windowed = TRUE;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&windowed, &chain), D3D_OK);
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    back->Release();
    // The chain and then the device must each reach 0, so that nothing outlives the fixture's
    // Release of the Direct3D object.
    EXPECT_EQ(chain->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
}
