// A picture setter's work on the X server's root window, for tests that play one: a picture of the root's
// size in one colour, named in both of the root's picture properties and shown; and taking it away again.
// Include after the test framework (Xlib's macros).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <initializer_list>

namespace TestSupport {

inline void NameRootPicture(Display* display, Pixmap pixmap)
{
    const Window root = DefaultRootWindow(display);
    const long value = long(pixmap);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XSync(display, False);
}

inline Pixmap SetRootPicture(Display* display, unsigned long colour)
{
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const Pixmap pixmap =
        XCreatePixmap(display, root, unsigned(DisplayWidth(display, screen)), unsigned(DisplayHeight(display, screen)),
                      unsigned(DefaultDepth(display, screen)));
    GC context = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, context, colour);
    XFillRectangle(display, pixmap, context, 0, 0, unsigned(DisplayWidth(display, screen)),
                   unsigned(DisplayHeight(display, screen)));
    XFreeGC(display, context);
    NameRootPicture(display, pixmap);
    return pixmap;
}

inline void ClearRootPicture(Display* display)
{
    const Window root = DefaultRootWindow(display);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XDeleteProperty(display, root, XInternAtom(display, name, False));
    XSetWindowBackgroundPixmap(display, root, None);
}

}  // namespace TestSupport
