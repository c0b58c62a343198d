#include "Platform/Desktop/DesktopPicture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Platform/Desktop/XWindowProperty.h"
#include "Platform/Win32/SessionBus.h"

namespace Platform::Desktop {
namespace {

constexpr const char* kPictureProperty = "_XROOTPMAP_ID";
constexpr const char* kSetterProperty = "ESETROOT_PMAP_ID";

int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// A connection of its own for one task: a pixmap that another program freed meanwhile is no error worth
// ending the program for.
class CConnection {
public:
    CConnection() : m_display(XOpenDisplay(nullptr))
    {
        if (m_display != nullptr)
            m_previousHandler = XSetErrorHandler(IgnoreErrors);
    }
    ~CConnection()
    {
        if (m_display == nullptr)
            return;
        XSync(m_display, False);
        XSetErrorHandler(m_previousHandler);
        XCloseDisplay(m_display);
    }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    Display* Get() const { return m_display; }
    Window Root() const { return DefaultRootWindow(m_display); }

private:
    Display* m_display;
    XErrorHandler m_previousHandler = nullptr;
};

unsigned long ReadPixmapProperty(Display* display, Window root, const char* name)
{
    const std::vector<unsigned long> pixmap = ReadLongProperty(display, root, name, XA_PIXMAP, 1);
    return pixmap.empty() ? 0 : pixmap[0];
}

void WritePixmapProperty(Display* display, Window root, const char* name, unsigned long pixmap)
{
    const Atom property = XInternAtom(display, name, False);
    if (pixmap == 0) {
        XDeleteProperty(display, root, property);
        return;
    }
    const long value = long(pixmap);
    XChangeProperty(display, root, property, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

bool PixmapSize(Display* display, unsigned long pixmap, unsigned* width, unsigned* height)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    return pixmap != 0 && XGetGeometry(display, pixmap, &root, &x, &y, width, height, &border, &depth) != 0;
}

// What one description reads of a pixmap at most: any client can name a picture of 32767 x 32767 pixels
// (4 GiB) on the root, and the description is made again on every change of it.
constexpr size_t kReadBytes = size_t{4} << 20;
constexpr unsigned kReadColumns = 8192;
// A picture larger than the bytes above is read in this many bands of rows spread over its height.
constexpr unsigned kBands = 64;

// FNV-1a over the pixels of each row of the image, leaving out the padding at the rows' ends.
void AddToDigest(const XImage& image, uint64_t& digest)
{
    const size_t rowBytes = (size_t(image.width) * size_t(image.bits_per_pixel) + 7) / 8;
    for (int row = 0; row < image.height; ++row) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.data) + size_t(row) * image.bytes_per_line;
        for (size_t i = 0; i < rowBytes; ++i)
            digest = (digest ^ bytes[i]) * 1099511628211ull;
    }
}

// The rows [top, top + rows) of the pixmap's first `columns` columns into the digest; false when they
// cannot be read.
bool DigestRows(Display* display, unsigned long pixmap, unsigned top, unsigned rows, unsigned columns, uint64_t& digest)
{
    XImage* image = XGetImage(display, pixmap, 0, int(top), columns, rows, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    AddToDigest(*image, digest);
    XDestroyImage(image);
    return true;
}

// The pixmap's size and a digest of its pixels, of all of them up to a bounded size, else of bands of rows
// spread over the picture (two different pictures differ there); empty when it does not exist.
std::string DescribePixmap(Display* display, unsigned long pixmap)
{
    unsigned width = 0, height = 0;
    if (!PixmapSize(display, pixmap, &width, &height))
        return {};
    const unsigned columns = std::min(width, kReadColumns);
    // Four bytes a pixel at most, as the X server keeps pictures of any depth up to 32 bits.
    const unsigned readableRows = unsigned(std::max<size_t>(kReadBytes / (size_t(columns) * 4), 1));
    uint64_t digest = 14695981039346656037ull;
    if (height <= readableRows) {
        if (!DigestRows(display, pixmap, 0, height, columns, digest))
            return {};
    } else {
        const unsigned bandRows = std::max(readableRows / kBands, 1u);
        for (unsigned band = 0; band < kBands; ++band) {
            const unsigned top = unsigned(uint64_t(height - bandRows) * band / (kBands - 1));
            if (!DigestRows(display, pixmap, top, bandRows, columns, digest))
                return {};
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%ux%u:%016llx", width, height, static_cast<unsigned long long>(digest));
    return text;
}

}  // namespace

std::string ReadGnomePictureUri()
{
    // Only where the desktop serves its settings: without a session bus there is no GNOME desktop.
    static GSettings* settings = []() -> GSettings* {
        if (!HasDesktopSettings())
            return nullptr;
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source != nullptr ? g_settings_schema_source_lookup(source, "org.gnome.desktop.background", TRUE) : nullptr;
        GSettings* opened = nullptr;
        if (schema != nullptr && g_settings_schema_has_key(schema, "picture-uri"))
            opened = g_settings_new_full(schema, nullptr, nullptr);
        if (schema != nullptr)
            g_settings_schema_unref(schema);
        return opened;
    }();
    if (settings == nullptr)
        return {};
    gchar* uri = g_settings_get_string(settings, "picture-uri");
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    return text;
}

bool ReadRootPicture(SRootPicture* picture)
{
    CConnection connection;
    if (connection.Get() == nullptr || picture == nullptr)
        return false;
    picture->pixmap = ReadPixmapProperty(connection.Get(), connection.Root(), kPictureProperty);
    picture->setterPixmap = ReadPixmapProperty(connection.Get(), connection.Root(), kSetterProperty);
    return true;
}

bool ReadRootPictureColour(uint32_t* colour)
{
    CConnection connection;
    Display* display = connection.Get();
    if (display == nullptr)
        return false;
    const unsigned long pixmap = ReadPixmapProperty(display, connection.Root(), kPictureProperty);
    unsigned width = 0, height = 0;
    if (!PixmapSize(display, pixmap, &width, &height))
        return false;
    XImage* image = XGetImage(display, pixmap, 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    XColor shade{};
    shade.pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    XQueryColor(display, DefaultColormap(display, DefaultScreen(display)), &shade);
    *colour = uint32_t(shade.red >> 8) << 16 | uint32_t(shade.green >> 8) << 8 | uint32_t(shade.blue >> 8);
    return true;
}

std::string DescribeDesktopPicture()
{
    std::string text = "root ";
    CConnection connection;
    if (connection.Get() != nullptr)
        text +=
            DescribePixmap(connection.Get(), ReadPixmapProperty(connection.Get(), connection.Root(), kPictureProperty));
    return text + "\nuri " + ReadGnomePictureUri();
}

unsigned long ShowColourOnRoot(uint32_t colour)
{
    CConnection connection;
    Display* display = connection.Get();
    if (display == nullptr)
        return 0;
    // The picture outlives this connection, as a setter's does, until the one who replaces it frees it.
    XSetCloseDownMode(display, RetainPermanent);
    const int screen = DefaultScreen(display);
    const unsigned width = unsigned(DisplayWidth(display, screen)), height = unsigned(DisplayHeight(display, screen));
    const Pixmap pixmap =
        XCreatePixmap(display, connection.Root(), width, height, unsigned(DefaultDepth(display, screen)));
    XColor shade{};
    shade.red = static_cast<unsigned short>(((colour >> 16) & 0xFF) * 257);
    shade.green = static_cast<unsigned short>(((colour >> 8) & 0xFF) * 257);
    shade.blue = static_cast<unsigned short>((colour & 0xFF) * 257);
    XAllocColor(display, DefaultColormap(display, screen), &shade);
    GC context = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, context, shade.pixel);
    XFillRectangle(display, pixmap, context, 0, 0, width, height);
    XFreeGC(display, context);
    XSetWindowBackgroundPixmap(display, connection.Root(), pixmap);
    WritePixmapProperty(display, connection.Root(), kPictureProperty, pixmap);
    WritePixmapProperty(display, connection.Root(), kSetterProperty, pixmap);
    XClearWindow(display, connection.Root());
    return pixmap;
}

void ShowRootPicture(const SRootPicture& picture)
{
    CConnection connection;
    Display* display = connection.Get();
    if (display == nullptr)
        return;
    unsigned width = 0, height = 0;
    const bool exists = PixmapSize(display, picture.pixmap, &width, &height);
    // None on the root brings back the server's own background.
    XSetWindowBackgroundPixmap(display, connection.Root(), exists ? picture.pixmap : None);
    WritePixmapProperty(display, connection.Root(), kPictureProperty, exists ? picture.pixmap : 0);
    WritePixmapProperty(display, connection.Root(), kSetterProperty, exists ? picture.setterPixmap : 0);
    XClearWindow(display, connection.Root());
}

void FreeRootPicture(unsigned long pixmap)
{
    CConnection connection;
    if (connection.Get() != nullptr && pixmap != 0)
        XKillClient(connection.Get(), pixmap);
}

void RedrawDesktop()
{
    CConnection connection;
    if (connection.Get() != nullptr)
        XClearArea(connection.Get(), connection.Root(), 0, 0, 0, 0, True);
}

}  // namespace Platform::Desktop
