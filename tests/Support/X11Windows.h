// Looking at the programs' windows on the test's X server as a user or a window manager would: by title, by
// what they show, and closing them with the close box's request. Test programs that include this link X11.
#pragma once

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>
#include <utility>

namespace TestSupport {

// A black window at that place, shown, as a screensaver daemon opens one for its hack: the window and its id
// as the hack is given it ("0x...").
inline std::pair<Window, std::string> OpenHostWindow(Display* display, int x, int y, unsigned width, unsigned height)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0,
                                              BlackPixel(display, DefaultScreen(display)));
    XMapWindow(display, window);
    XSync(display, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    return {window, id};
}

// The title a window shows: its _NET_WM_NAME (UTF-8, as GTK and SDL set it), else its WM_NAME.
inline std::string WindowTitle(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr)
        XFree(data);
    char* name = nullptr;
    if (title.empty() && XFetchName(display, window, &name) && name != nullptr)
        title = name;
    if (name != nullptr)
        XFree(name);
    return title;
}

// The top-level window whose title starts with `title`, or 0; with `shownOnly` only a mapped one.
inline Window FindTopLevelWindow(Display* display, const std::string& title, bool shownOnly = false)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (WindowTitle(display, children[i]).rfind(title, 0) == 0 &&
            (!shownOnly ||
             (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)))
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// True when some pixel of the window, right of `left` and below `top`, is clearly brighter than black.
inline bool ShowsMoreThanBlack(Display* display, Window window, int width, int height, int left = 0, int top = 0)
{
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool bright = false;
    for (int y = top; y < height && !bright; y += 2)
        for (int x = left; x < width && !bright; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned long red = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
            const unsigned long green = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
            const unsigned long blue = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
            bright = red + green + blue > 3 * 24;
        }
    XDestroyImage(image);
    return bright;
}

// The window manager's request to close a window, as a close box sends it.
inline void AskToClose(Display* display, Window window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
}

}  // namespace TestSupport
