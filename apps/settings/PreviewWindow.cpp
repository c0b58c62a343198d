#include "settings/PreviewWindow.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <cstdlib>

#include "Platform/Resources/Resources.h"

namespace {

constexpr int kPictureResource = 150;
constexpr const char* kPictureType = "JPEGFILE";

// The host may destroy its window at any moment, so a request on a window already gone is no fault.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

// A host that closes the display ends the preview as the loss of its window does.
int EndOnLostDisplay(Display*)
{
    std::_Exit(0);
}

// The program's preview picture; null when it is missing or cannot be decoded.
GdkPixbuf* LoadPicture()
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCE(kPictureResource), kPictureType);
    const void* bytes = found ? LockResource(LoadResource(nullptr, found)) : nullptr;
    if (bytes == nullptr)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(bytes), SizeofResource(nullptr, found), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* picture = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (picture != nullptr)
        g_object_ref(picture);
    g_object_unref(loader);
    return picture;
}

class CPreviewWnd {
public:
    explicit CPreviewWnd(Display* display) : m_display(display), m_picture(LoadPicture()) {}
    ~CPreviewWnd()
    {
        if (m_picture != nullptr)
            g_object_unref(m_picture);
    }
    CPreviewWnd(const CPreviewWnd&) = delete;
    CPreviewWnd& operator=(const CPreviewWnd&) = delete;

    // A child covering the parent, shown; false when the parent names no window.
    bool Create(Window parent)
    {
        XWindowAttributes host{};
        if (XGetWindowAttributes(m_display, parent, &host) == 0)
            return false;
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, parent, 0, 0, unsigned(host.width), unsigned(host.height), 0,
                                       BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        XSelectInput(m_display, m_window, ExposureMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
        return true;
    }

    // Paints on every exposure until the window is destroyed.
    void Run()
    {
        for (XEvent event{};;) {
            XNextEvent(m_display, &event);
            if (event.type == Expose && event.xexpose.count == 0)
                OnPaint();
            else if (event.type == DestroyNotify && event.xdestroywindow.window == m_window)
                return;
        }
    }

private:
    // The whole picture stretched over the window.
    void OnPaint()
    {
        XWindowAttributes attributes{};
        if (m_picture == nullptr || XGetWindowAttributes(m_display, m_window, &attributes) == 0)
            return;
        GdkPixbuf* scaled =
            gdk_pixbuf_scale_simple(m_picture, attributes.width, attributes.height, GDK_INTERP_BILINEAR);
        if (scaled == nullptr)
            return;
        cairo_surface_t* surface =
            cairo_xlib_surface_create(m_display, m_window, attributes.visual, attributes.width, attributes.height);
        cairo_t* context = cairo_create(surface);
        gdk_cairo_set_source_pixbuf(context, scaled, 0, 0);
        cairo_paint(context);
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        g_object_unref(scaled);
        XFlush(m_display);
    }

    Display* m_display;
    Window m_window = 0;
    GdkPixbuf* m_picture;
};

}  // namespace

bool RunPreview(unsigned long parent)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(EndOnLostDisplay);
    bool created = false;
    {
        CPreviewWnd preview(display);
        created = preview.Create(Window(parent));
        if (created)
            preview.Run();
    }
    XCloseDisplay(display);
    return created;
}
