// Devices that present into windows on a virtual X server: an SDL window of our own, a foreign X11 window
// adopted as a screensaver host hands it over, and an additional swap chain. What reaches each window is
// read back from the X server and compared with the device's own screenshot of its front buffer.
#include "Platform/D3D9/D3D9.h"
#include "Platform/Display/DisplayRegistry.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace Platform::GL {
namespace {

using TestSupport::VirtualDisplay;

// The environment is registered during static initialisation, before the tests run, and gtest
// takes ownership of it. SetUp reads its s_running and s_skipReason flags to learn whether a
// server came up; the pointer itself is not used again.
const auto* const g_display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

// Xlib ends the process on an error by default; a test reports it instead.
int RecordXError(Display*, XErrorEvent* event)
{
    // Every X error becomes a failure of the running test. Returning 0 lets Xlib carry on with the
    // call that raised it.
    ADD_FAILURE() << "X error " << int(event->error_code) << " of request " << int(event->request_code);
    return 0;
}

// Each test gets SDL's video subsystem, an X connection of its own for reading pixels and creating
// foreign windows, and an IDirect3D9 from CreateOpenGLDirect3D. TearDown releases them in reverse
// order.
class WindowedDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp before SDL or X are touched, so m_x11 and m_direct3d stay
        // null. TearDown's null checks are what keep it from releasing them.
        if (!VirtualDisplay::s_running)
            GTEST_SKIP() << VirtualDisplay::s_skipReason;
        // The handler is process-wide, so it also covers errors on SDL's own connection. It is
        // installed before the first X call of the test.
        XSetErrorHandler(RecordXError);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // A null name opens the display named by DISPLAY. This connection is separate from SDL's,
        // so readback must first synchronise both connections; WindowPixel does that.
        m_x11 = XOpenDisplay(nullptr);
        ASSERT_NE(m_x11, nullptr);
        m_direct3d = CreateOpenGLDirect3D();
    }
    void TearDown() override
    {
        if (m_direct3d != nullptr)
            m_direct3d->Release();
        if (m_x11 != nullptr)
            XCloseDisplay(m_x11);
        // SDL_InitSubSystem is reference counted, so the init in SetUp is matched by one quit
        // here. Skipped tests never reach the init and are left out.
        if (VirtualDisplay::s_running)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Creates a windowed device with D3DSWAPEFFECT_DISCARD. Width and height of 0 let the back
    // buffer take the window's client size; the SDL test expects 160x120 this way. A failed
    // creation is recorded as a test failure and returns null, which each caller asserts on.
    IDirect3DDevice9* CreateDevice(HWND window, UINT width = 0, UINT height = 0)
    {
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        parameters.Windowed = TRUE;
        // Immediate presentation does not wait for a vertical blank, so the pixels can be read
        // straight after Present.
        parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(m_direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                           &device),
                  D3D_OK);
        return device;
    }

    // One pixel of an X window as the server holds it, as 0xRRGGBB. SDL's own connection, which carried
    // the presented image, is synchronised first.
    uint32_t WindowPixel(Window window, int x, int y)
    {
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo needs the version field filled in, or it fails.
        SDL_VERSION(&info.version);
        // Only the window with the current GL context is synchronised. When none is current, only
        // the test's own connection is synced.
        SDL_Window* focus = SDL_GL_GetCurrentWindow();
        if (focus != nullptr && SDL_GetWindowWMInfo(focus, &info) && info.subsystem == SDL_SYSWM_X11)
            XSync(info.info.x11.display, False);
        XSync(m_x11, False);
        // Reads a 1x1 ZPixmap at (x, y); AllPlanes keeps every bit of the pixel.
        XImage* image = XGetImage(m_x11, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xDEADBEEF;
        // Only the low 24 bits are kept. The expectations put red in the top byte of those, as
        // 0xFF0000 for a red clear shows.
        uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    // The device's screenshot of its front buffer (the whole monitor), pixel at (x, y) as 0xRRGGBB.
    uint32_t ScreenshotPixel(IDirect3DDevice9* device, UINT x, UINT y)
    {
        // The surface is sized from the display mode because GetFrontBufferData captures the whole
        // monitor, not the window. Callers add the window's screen position to window coordinates.
        D3DDISPLAYMODE mode;
        EXPECT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
        IDirect3DSurface9* shot = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &shot,
                                                      nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetFrontBufferData(0, shot), D3D_OK);
        D3DLOCKED_RECT locked;
        // A null rect locks the whole surface. Row y starts y * Pitch bytes in, and Pitch can
        // exceed Width * 4, so the row is found in bytes before indexing 32-bit pixels. For
        // example, (50, 40) reads at byte 40 * Pitch + 200.
        shot->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        uint32_t pixel = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
        shot->UnlockRect();
        shot->Release();
        // The alpha byte is dropped so the value compares directly with WindowPixel's 24-bit
        // result.
        return pixel & 0xFFFFFF;
    }

    // Returns 0 when SDL cannot give the window-manager info for the window.
    static Window X11WindowOf(SDL_Window* window)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        return SDL_GetWindowWMInfo(window, &info) ? info.info.x11.window : 0;
    }

    // The test's own connection, kept apart from SDL's; it is closed in TearDown.
    Display* m_x11 = nullptr;
    IDirect3D9* m_direct3d = nullptr;
};

// Adapter 0 must report the screen size of the server the fixture started. A server of another
// geometry makes the 800x600 expectations fail.
TEST_F(WindowedDevice, AdaptersAreTheDisplaysOfTheServer)
{
    ASSERT_GE(m_direct3d->GetAdapterCount(), 1u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_direct3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(mode.Height, 600u);
}

TEST_F(WindowedDevice, SdlWindowShowsThePresentedFrameAndTheScreenshotMatches)
{
    SDL_Window* window = SDL_CreateWindow("device", 40, 30, 160, 120, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // The HWND is the SDL_Window pointer itself. RegisterWindow pairs the two so the device can
    // reach the window behind the handle; the pairing is removed only after the device's last
    // reference is gone.
    HWND handle = reinterpret_cast<HWND>(window);
    RegisterWindow(handle, window);
    IDirect3DDevice9* device = CreateDevice(handle);
    ASSERT_NE(device, nullptr);
    IDirect3DSurface9* backBuffer = nullptr;
    // GetBackBuffer adds a reference, so the surface is released once its description has been
    // read.
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    backBuffer->Release();
    EXPECT_EQ(desc.Width, 160u);  // taken from the window
    EXPECT_EQ(desc.Height, 120u);

    // Top half red, bottom half blue: the window must show it the right way up.
    D3DRECT top{0, 0, 160, 60}, bottom{0, 60, 160, 120};
    // D3D rows grow downwards, while GL framebuffers start at the bottom. If the image were not
    // turned over on presentation, blue would show at window row 10 and red at row 110.
    device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Window x11 = X11WindowOf(window);
    EXPECT_EQ(WindowPixel(x11, 10, 10), 0xFF0000u);
    EXPECT_EQ(WindowPixel(x11, 10, 110), 0x0000FFu);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // Screenshot coordinates are screen coordinates. The window's actual position is used rather
    // than the requested one: at (40, 30), window pixel (10, 10) is screenshot pixel (50, 40).
    EXPECT_EQ(ScreenshotPixel(device, UINT(x + 10), UINT(y + 10)), WindowPixel(x11, 10, 10));
    EXPECT_EQ(ScreenshotPixel(device, UINT(x + 10), UINT(y + 110)), WindowPixel(x11, 10, 110));

    // A window of another size asks for a reset; the reset takes the new size.
    SDL_SetWindowSize(window, 200, 100);
    // SDL takes in the server's events, including the new size, before the device is asked about
    // its state.
    SDL_PumpEvents();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Back buffer width and height are left at 0, so Reset takes the window's new size and writes
    // it back into the parameters. That is why the width reads 200 afterwards.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = handle;
    parameters.Windowed = TRUE;
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(parameters.BackBufferWidth, 200u);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    // A count of 0 shows the test held the only reference. The window is unregistered only after
    // that, then destroyed.
    EXPECT_EQ(device->Release(), 0u);
    UnregisterWindow(handle);
    SDL_DestroyWindow(window);
}

TEST_F(WindowedDevice, ForeignX11WindowIsAdoptedAndDrawnInto)
{
    Window host = XCreateSimpleWindow(m_x11, DefaultRootWindow(m_x11), 100, 100, 128, 96, 0, 0, 0);
    XMapWindow(m_x11, host);
    // The window is created and mapped on the test's connection. XSync makes the server carry that
    // out before the window is handed over and drawn into, possibly through another connection.
    XSync(m_x11, False);
    std::string error;
    // On failure the handle is null and error says why. The assertion prints it.
    HWND handle = AdoptForeignWindow(host, error);
    ASSERT_NE(handle, nullptr) << error;
    IDirect3DDevice9* device = CreateDevice(handle);
    ASSERT_NE(device, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // (64, 48) is the centre of the 128x96 window. On the screen that is (100 + 64, 100 + 48) from
    // the window's origin; the clear colour's alpha byte is dropped.
    EXPECT_EQ(WindowPixel(host, 64, 48), 0x20C040u);
    EXPECT_EQ(ScreenshotPixel(device, 100 + 64, 100 + 48), 0x20C040u);
    EXPECT_EQ(device->Release(), 0u);
    // The adopted handle is released after the device, and the X window is destroyed last because
    // the test's connection created it.
    ReleaseForeignWindow(handle);
    XDestroyWindow(m_x11, host);
}

TEST_F(WindowedDevice, AdditionalSwapChainPresentsIntoItsOwnWindow)
{
    SDL_Window* first = SDL_CreateWindow("first", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    // The second window starts at x = 300, clear of the first window's 64 columns, so the two
    // areas never overlap.
    SDL_Window* second = SDL_CreateWindow("second", 300, 0, 96, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_TRUE(first != nullptr && second != nullptr) << SDL_GetError();
    HWND firstHandle = reinterpret_cast<HWND>(first), secondHandle = reinterpret_cast<HWND>(second);
    RegisterWindow(firstHandle, first);
    RegisterWindow(secondHandle, second);
    IDirect3DDevice9* device = CreateDevice(firstHandle);
    ASSERT_NE(device, nullptr);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = secondHandle;
    parameters.Windowed = TRUE;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&parameters, &chain), D3D_OK);
    // The additional chain also takes its back buffer size from its window: 96 wide.
    EXPECT_EQ(parameters.BackBufferWidth, 96u);

    // Clears the device's own render target, the back buffer of the first window's swap chain.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF800000, 1.0f, 0);
    IDirect3DSurface9* original = nullptr;
    IDirect3DSurface9* other = nullptr;
    // GetRenderTarget and GetBackBuffer each add a reference. Both are dropped only after the
    // original target is set back, so the device ends the test on its own back buffer.
    device->GetRenderTarget(0, &original);
    chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &other);
    device->SetRenderTarget(0, other);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF008000, 1.0f, 0);
    device->SetRenderTarget(0, original);
    other->Release();
    original->Release();
    // The device's Present shows the first window and the chain's Present shows the second. Each
    // window must get only its own colour.
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    EXPECT_EQ(WindowPixel(X11WindowOf(first), 5, 5), 0x800000u);
    EXPECT_EQ(WindowPixel(X11WindowOf(second), 5, 5), 0x008000u);

    // The chain holds a reference to the device, so it is released first. Only then can the
    // device's count reach 0.
    chain->Release();
    EXPECT_EQ(device->Release(), 0u);
    UnregisterWindow(firstHandle);
    UnregisterWindow(secondHandle);
    SDL_DestroyWindow(first);
    SDL_DestroyWindow(second);
}

}  // namespace
}  // namespace Platform::GL
