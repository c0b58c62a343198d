/*
 * Plays the desktop side for the wallpaper tests over one Xlib connection: it sets and reads the
 * root's picture pixmap, samples its colour, asks whether a pixmap still exists, and claims or
 * drops the compositing manager's selection. Every call uses the display opened by the
 * constructor, so each method needs Connected() to be true.
 */
#include "X11Desktop.h"

#include "Support/RootPicture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace WallpaperTests {
namespace {

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

X11Desktop::X11Desktop()
{
    // X errors are ignored so that Keeps asking about a freed pixmap only gets 0 back from
    // XGetGeometry, instead of Xlib's default handler ending the process.
    XSetErrorHandler(IgnoreXError);
    m_display = XOpenDisplay(nullptr);
}

X11Desktop::~X11Desktop()
{
    if (m_display == nullptr)
        return;
    SetCompositor(false);
    TestSupport::ClearRootPicture(m_display);
    XCloseDisplay(m_display);
}

void X11Desktop::SetPicture(unsigned long colour)
{
    TestSupport::SetRootPicture(m_display, colour);
}

unsigned long X11Desktop::Picture()
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_XROOTPMAP_ID", False), 0, 1,
                       False, XA_PIXMAP, &type, &format, &items, &after, &data);
    // Only one item is asked for, and a property of any other length reads as no picture.
    const Pixmap pixmap = items == 1 ? Pixmap(*reinterpret_cast<unsigned long*>(data)) : 0;
    if (data != nullptr)
        XFree(data);
    return pixmap;
}

unsigned long X11Desktop::PictureColour()
{
    const Pixmap pixmap = Picture();
    XImage* image = pixmap != 0 ? XGetImage(m_display, pixmap, 5, 5, 1, 1, AllPlanes, ZPixmap) : nullptr;
    // The pixel at (5, 5) is masked to 0xRRGGBB, and ~0 stands for no picture or an unreadable
    // one.
    const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) & 0xFFFFFF : ~0ul;
    if (image != nullptr)
        XDestroyImage(image);
    return pixel;
}

bool X11Desktop::Keeps(unsigned long pixmap)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    return pixmap != 0 && XGetGeometry(m_display, pixmap, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

void X11Desktop::SetCompositor(bool running)
{
    if (running && m_compositor == 0) {
        m_compositor = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        // Owning _NET_WM_CM_S0 is how a compositing manager announces itself on screen 0.
        XSetSelectionOwner(m_display, XInternAtom(m_display, "_NET_WM_CM_S0", False), m_compositor, CurrentTime);
    } else if (!running && m_compositor != 0) {
        XDestroyWindow(m_display, m_compositor);
        m_compositor = 0;
    }
    // The sync makes the server apply the change before the test's next step looks for it.
    XSync(m_display, False);
}

}  // namespace WallpaperTests
