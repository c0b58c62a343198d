/*
 * Finds another process's visible desktop-type window on a connection of its own and moves whole
 * frames of pixels between it and 0x00RRGGBB buffers. Open connects, and Prepare searches the
 * root's children and grandchildren for the largest such window, then builds one XImage of that
 * size and a drawing context, kept in SState until Close. Capture fills that image with
 * XGetSubImage and converts it out; Show converts into it and sends it with XPutImage.
 */
#include "Platform/Desktop/DesktopIconWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Desktop/XErrorTrap.h"
#include "Platform/Desktop/XWindowProperty.h"

namespace Platform::Desktop {
namespace {

// A shown window of the desktop's type that another process made; its size then.
bool IsOthersDesktopWindow(Display* display, Window window, int* width, int* height)
{
    XWindowAttributes attributes{};
    // Windows that are unmapped, that sit under an unmapped parent, or whose attributes cannot be
    // read are skipped.
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    const unsigned long desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    bool isDesktop = false;
    // A window may list several types; it counts as the desktop when any one of them is the
    // desktop atom.
    for (const unsigned long type : ReadLongProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 64))
        isDesktop = isDesktop || type == desktop;
    if (!isDesktop)
        return false;
    // The wallpaper's own desktop windows are no file manager's.
    for (const unsigned long pid : ReadLongProperty(display, window, "_NET_WM_PID", XA_CARDINAL, 64))
        if (pid == static_cast<unsigned long>(getpid()))
            return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

// The largest desktop window among the root's children and theirs (a window manager may have framed it).
Window FindDesktopWindow(Display* display, Window parent, int depth, int* width, int* height)
{
    Window root = 0, grandParent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &grandParent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count; ++i) {
        int w = 0, h = 0;
        Window candidate = IsOthersDesktopWindow(display, children[i], &w, &h) ? children[i] : 0;
        // Only a window that is not itself a desktop window is searched further, one level less
        // deep, so Prepare's depth 1 covers the root's children and their children.
        if (candidate == 0 && depth > 0)
            candidate = FindDesktopWindow(display, children[i], depth - 1, &w, &h);
        // The first candidate is taken whatever the caller's width and height held; after it only
        // a strictly larger area replaces it, so of equal sizes the one XQueryTree lists first
        // stays.
        if (candidate != 0 && (found == 0 || w * h > *width * *height)) {
            found = candidate;
            *width = w;
            *height = h;
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// One colour of a visual: where its bits sit in a pixel and how many there are.
struct SChannel {
    unsigned long mask;
    int shift;
    int bits;

    // shift is the position of the mask's lowest set bit and bits its width; a zero mask gives 0
    // for both.
    explicit SChannel(unsigned long channelMask)
        : mask(channelMask), shift(mask != 0 ? std::countr_zero(mask) : 0), bits(std::popcount(mask))
    {}
    uint32_t ToEight(unsigned long pixel) const
    {
        const unsigned long value = (pixel & mask) >> shift;
        // Scales to eight bits by dropping or adding low bits: with the 5-bit mask 0xF800 (shift
        // 11), 31 becomes 31 << 3 = 248.
        return uint32_t(bits >= 8 ? value >> (bits - 8) : value << (8 - bits)) & 0xFF;
    }
    unsigned long FromEight(uint32_t value) const
    {
        // Keeps the top bits: 255 with mask 0xF800 becomes 255 >> 3 = 31, then 31 << 11 = 0xF800,
        // so a round trip gives back 248.
        const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
        return (scaled << shift) & mask;
    }
};

}  // namespace

struct CDesktopIconWindow::SState {
    Display* display = nullptr;
    Window window = 0;
    GC context = nullptr;
    // The window's pixels as the server hands them over, in its visual's layout.
    XImage* image = nullptr;
    SChannel red{0}, green{0}, blue{0};

    // The image holds 0x00RRGGBB as it is in this machine's memory: no conversion needed.
    bool IsPlainRgb() const
    {
        // The image's byte order must match the host so that reading a uint32_t yields the masks'
        // layout.
        const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        return image->bits_per_pixel == 32 && image->byte_order == hostOrder && image->red_mask == 0xFF0000 &&
               image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    }
    // Rows are bytes_per_line apart, which can include padding past the pixels.
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytes_per_line); }
    // Any other visual's pixels, one at a time.
    uint32_t ToRgb(unsigned long pixel) const
    {
        return red.ToEight(pixel) << 16 | green.ToEight(pixel) << 8 | blue.ToEight(pixel);
    }
    unsigned long FromRgb(uint32_t rgb) const
    {
        return red.FromEight(rgb >> 16 & 0xFF) | green.FromEight(rgb >> 8 & 0xFF) | blue.FromEight(rgb & 0xFF);
    }
};

CDesktopIconWindow::CDesktopIconWindow() = default;

CDesktopIconWindow::~CDesktopIconWindow()
{
    Close();
}

unsigned long CDesktopIconWindow::Id() const
{
    return m_pState != nullptr ? m_pState->window : 0;
}

bool CDesktopIconWindow::Open()
{
    Close();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    m_pState = std::make_unique<SState>();
    m_pState->display = display;
    if (!Prepare()) {
        // Close frees whatever Prepare made before it failed, leaving the object closed with size
        // 0.
        Close();
        return false;
    }
    return true;
}

bool CDesktopIconWindow::Prepare()
{
    SState& state = *m_pState;
    CXErrorTrap trap(state.display);
    // Writes the found window's size into m_iWidth and m_iHeight, which Close left at 0.
    state.window = FindDesktopWindow(state.display, DefaultRootWindow(state.display), 1, &m_iWidth, &m_iHeight);
    XWindowAttributes attributes{};
    if (state.window == 0 || XGetWindowAttributes(state.display, state.window, &attributes) == 0)
        return false;
    state.image = XCreateImage(state.display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0, nullptr,
                               unsigned(m_iWidth), unsigned(m_iHeight), 32, 0);
    if (state.image == nullptr)
        return false;
    state.red = SChannel(state.image->red_mask);
    state.green = SChannel(state.image->green_mask);
    state.blue = SChannel(state.image->blue_mask);
    // One zeroed buffer for all rows, owned by the image and freed with it by XDestroyImage in
    // Close.
    state.image->data = static_cast<char*>(std::calloc(size_t(state.image->bytes_per_line) * size_t(m_iHeight), 1));
    // Drawn over the window's own children too, as the window's picture is read with them.
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    state.context = XCreateGC(state.display, state.window, GCSubwindowMode, &values);
    return state.image->data != nullptr && !trap.Failed();
}

void CDesktopIconWindow::Close()
{
    if (m_pState == nullptr)
        return;
    if (m_pState->context != nullptr)
        XFreeGC(m_pState->display, m_pState->context);
    if (m_pState->image != nullptr)
        XDestroyImage(m_pState->image);
    XCloseDisplay(m_pState->display);
    m_pState.reset();
    m_iWidth = 0;
    m_iHeight = 0;
}

bool CDesktopIconWindow::Capture(uint32_t* pixels)
{
    if (m_pState == nullptr)
        return false;
    SState& state = *m_pState;
    {
        CXErrorTrap trap(state.display);
        // Reads into the image made in Prepare, so a window that was destroyed or shrank since
        // makes this fail.
        if (XGetSubImage(state.display, state.window, 0, 0, unsigned(m_iWidth), unsigned(m_iHeight), AllPlanes, ZPixmap,
                         state.image, 0, 0) == nullptr ||
            trap.Failed())
            return false;
    }
    for (int y = 0; y < m_iHeight; ++y) {
        // The caller's buffer holds Width() x Height() pixels without row padding.
        uint32_t* out = pixels + size_t(y) * size_t(m_iWidth);
        if (state.IsPlainRgb()) {
            const uint32_t* row = state.Row(y);
            for (int x = 0; x < m_iWidth; ++x)
                out[x] = row[x] & 0x00FFFFFF;
        } else {
            for (int x = 0; x < m_iWidth; ++x)
                out[x] = state.ToRgb(XGetPixel(state.image, x, y));
        }
    }
    return true;
}

bool CDesktopIconWindow::Show(uint32_t* pixels)
{
    if (m_pState == nullptr)
        return false;
    SState& state = *m_pState;
    for (int y = 0; y < m_iHeight; ++y) {
        uint32_t* in = pixels + size_t(y) * size_t(m_iWidth);
        if (state.IsPlainRgb()) {
            uint32_t* row = state.Row(y);
            for (int x = 0; x < m_iWidth; ++x)
                row[x] = in[x] &= 0x00FFFFFF;
        } else {
            for (int x = 0; x < m_iWidth; ++x) {
                const unsigned long pixel = state.FromRgb(in[x]);
                XPutPixel(state.image, x, y, pixel);
                // Writes back what the visual can hold: 0xFFFFFF on a 5-6-5 visual comes back as
                // 0xF8FCF8.
                in[x] = state.ToRgb(pixel);
            }
        }
    }
    CXErrorTrap trap(state.display);
    XPutImage(state.display, state.window, state.context, state.image, 0, 0, 0, 0, unsigned(m_iWidth),
              unsigned(m_iHeight));
    // Failed waits for the server, so an error from XPutImage, such as a destroyed window, is seen
    // here.
    return !trap.Failed();
}

}  // namespace Platform::Desktop
