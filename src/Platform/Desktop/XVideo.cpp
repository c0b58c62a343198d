/*
 * Puts the XVideo call table on a real X server through Xlib and its XVideo and MIT-SHM
 * extensions. Each call works on an SXvConnection, which holds the display and, once
 * CreateRootContext has run, a drawing context on the root window. A caller lists adaptors,
 * formats and attributes on a port, then grabs it. It makes an image with CreateImage, writes
 * pixels through the SXvImage it gets back and shows them with PutImage. PutImage draws with the
 * connection's context, so CreateRootContext must come first. GetXVideoCalls hands out this table
 * unless SetXVideoCalls has installed another.
 */
#include "Platform/Desktop/XVideo.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xvlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Desktop/XErrorTrap.h"

namespace Platform::Desktop {

// One display connection and its root-window context, which stays null until CreateRootContext
// makes one.
struct SXvConnection {
    Display* display = nullptr;
    GC context = nullptr;
};

namespace {

Window Root(SXvConnection* connection)
{
    return DefaultRootWindow(connection->display);
}

// A null name makes Xlib open the display named by the DISPLAY environment variable.
SXvConnection* OpenDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    return new SXvConnection{display, nullptr};
}

// The context belongs to the display, so it is freed before the display closes; a null connection
// is ignored.
void CloseDisplay(SXvConnection* connection)
{
    if (connection == nullptr)
        return;
    if (connection->context != nullptr)
        XFreeGC(connection->display, connection->context);
    XCloseDisplay(connection->display);
    delete connection;
}

bool QueryExtension(SXvConnection* connection, unsigned* version, unsigned* revision)
{
    unsigned requestBase = 0, eventBase = 0, errorBase = 0;
    // The extension's request, event and error bases are read only to complete the call and are
    // then dropped.
    return XvQueryExtension(connection->display, version, revision, &requestBase, &eventBase, &errorBase) == Success;
}

bool RootSize(SXvConnection* connection, int* width, int* height)
{
    XWindowAttributes attributes{};
    // XGetWindowAttributes returns 0 when it fails, and the outputs are then left as they were.
    if (XGetWindowAttributes(connection->display, Root(connection), &attributes) == 0)
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool CreateRootContext(SXvConnection* connection)
{
    // Calling this again keeps the first context and makes no second one.
    if (connection->context != nullptr)
        return true;
    CXErrorTrap trap(connection->display);
    GC context = XCreateGC(connection->display, Root(connection), 0, nullptr);
    if (trap.Failed()) {
        XFreeGC(connection->display, context);
        return false;
    }
    connection->context = context;
    return true;
}

// The bits a pixel of that depth takes in the server's images.
int BitsPerPixel(Display* display, int depth)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    // The first listing for the depth wins; with no listing, or no list at all, count stays 0 and
    // the result is 0. For example, a depth of 24 listed at 32 bits per pixel gives 32.
    for (int i = 0; i < count && bits == 0; ++i)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    if (formats != nullptr)
        XFree(formats);
    return bits;
}

bool RootPixelFormat(SXvConnection* connection, SXvPixelFormat* format)
{
    Display* display = connection->display;
    const int screen = DefaultScreen(display);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
    wanted.screen = screen;
    int count = 0;
    // The lookup asks for the default visual's id on the default screen, so only the first entry
    // is read.
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
    if (visual == nullptr)
        return false;
    // On failure the format is left untouched; fourCC and alpha are always 0 because the root has
    // no image code.
    const int bits = BitsPerPixel(display, visual->depth);
    if (bits != 0) {
        // A visual's masks are its colours; the rest of a pixel's bits is never alpha on the root.
        *format = {
            0, uint32_t(bits), uint32_t(visual->red_mask), uint32_t(visual->green_mask), uint32_t(visual->blue_mask),
            0};
    }
    XFree(visual);
    return bits != 0;
}

bool QueryAdaptors(SXvConnection* connection, std::vector<SXvAdaptor>* adaptors)
{
    unsigned count = 0;
    XvAdaptorInfo* info = nullptr;
    if (XvQueryAdaptors(connection->display, Root(connection), &count, &info) != Success)
        return false;
    // The vector is cleared only after the server has answered, so a failed query leaves the
    // caller's old list in place.
    adaptors->clear();
    for (unsigned i = 0; i < count; ++i) {
        // Both type bits must be set: an output adaptor, or one without XvImage support, cannot
        // take client images.
        const bool putsImages = (info[i].type & XvInputMask) != 0 && (info[i].type & XvImageMask) != 0;
        adaptors->push_back({info[i].base_id, info[i].num_ports, putsImages});
    }
    if (info != nullptr)
        XvFreeAdaptorInfo(info);
    return true;
}

std::vector<uint32_t> ListImageFormats(SXvConnection* connection, unsigned long port)
{
    CXErrorTrap trap(connection->display);
    int count = 0;
    XvImageFormatValues* formats = XvListImageFormats(connection->display, port, &count);
    std::vector<uint32_t> codes;
    // When the port lists no formats, count stays 0 and the result is empty.
    for (int i = 0; i < count; ++i)
        codes.push_back(uint32_t(formats[i].id));
    if (formats != nullptr)
        XFree(formats);
    return codes;
}

// The port's attribute of that name with at least those flags; false when it has none.
bool FindAttribute(SXvConnection* connection, unsigned long port, const char* name, int flags, XvAttribute* found)
{
    CXErrorTrap trap(connection->display);
    int count = 0;
    XvAttribute* attributes = XvQueryPortAttributes(connection->display, port, &count);
    bool listed = false;
    // Every bit in flags must be present. The first attribute that matches the name is copied out.
    for (int i = 0; i < count && !listed; ++i)
        if ((attributes[i].flags & flags) == flags && std::strcmp(attributes[i].name, name) == 0) {
            listed = true;
            *found = attributes[i];
        }
    if (attributes != nullptr)
        XFree(attributes);
    return listed;
}

bool HasAttribute(SXvConnection* connection, unsigned long port, const char* name)
{
    XvAttribute attribute{};
    // Settable alone is enough here; AttributeRange also needs the attribute to be readable.
    return FindAttribute(connection, port, name, XvSettable, &attribute);
}

bool AttributeRange(SXvConnection* connection, unsigned long port, const char* name, int* minimum, int* maximum)
{
    XvAttribute attribute{};
    if (!FindAttribute(connection, port, name, XvGettable | XvSettable, &attribute))
        return false;
    *minimum = attribute.min_value;
    *maximum = attribute.max_value;
    return true;
}

bool GetPortAttribute(SXvConnection* connection, unsigned long port, const char* name, int* value)
{
    // Passing True means the atom is only looked up, never made; an atom no client has interned
    // cannot name any port's attribute, so the call fails without a request. The value is left
    // untouched on any failure.
    const Atom attribute = XInternAtom(connection->display, name, True);
    if (attribute == None)
        return false;
    CXErrorTrap trap(connection->display);
    int read = 0;
    if (XvGetPortAttribute(connection->display, port, attribute, &read) != Success || trap.Failed())
        return false;
    *value = read;
    return true;
}

bool QueryBestSize(SXvConnection* connection, unsigned long port, int sourceWidth, int sourceHeight, int targetWidth,
                   int targetHeight, int* width, int* height)
{
    CXErrorTrap trap(connection->display);
    unsigned shownWidth = 0, shownHeight = 0;
    // False for motion asks about a still image; the int sizes are passed on as unsigned.
    if (XvQueryBestSize(connection->display, port, False, unsigned(sourceWidth), unsigned(sourceHeight),
                        unsigned(targetWidth), unsigned(targetHeight), &shownWidth, &shownHeight) != Success)
        return false;
    *width = int(shownWidth);
    *height = int(shownHeight);
    return true;
}

EXvGrab GrabPort(SXvConnection* connection, unsigned long port)
{
    CXErrorTrap trap(connection->display);
    const int result = XvGrabPort(connection->display, port, CurrentTime);
    // A protocol error counts as failure before the reply code is looked at. Only XvAlreadyGrabbed
    // is told apart from other failures.
    if (trap.Failed())
        return EXvGrab::kFailed;
    return result == Success            ? EXvGrab::kGrabbed
           : result == XvAlreadyGrabbed ? EXvGrab::kAlreadyGrabbed
                                        : EXvGrab::kFailed;
}

void UngrabPort(SXvConnection* connection, unsigned long port)
{
    CXErrorTrap trap(connection->display);
    XvUngrabPort(connection->display, port, CurrentTime);
}

bool SetPortAttribute(SXvConnection* connection, unsigned long port, const char* name, int value)
{
    const Atom attribute = XInternAtom(connection->display, name, True);
    if (attribute == None)
        return false;
    CXErrorTrap trap(connection->display);
    // The set call gives no useful status of its own, so the trap alone decides the result.
    XvSetPortAttribute(connection->display, port, attribute, value);
    return !trap.Failed();
}

unsigned long ColourPixel(SXvConnection* connection, uint32_t colour)
{
    XColor shade{};
    // Multiplying by 257 widens 8 bits to 16: 0xFF gives 0xFFFF and 0x80 gives 0x8080.
    shade.red = static_cast<unsigned short>(((colour >> 16) & 0xFF) * 257);
    shade.green = static_cast<unsigned short>(((colour >> 8) & 0xFF) * 257);
    shade.blue = static_cast<unsigned short>((colour & 0xFF) * 257);
    if (XAllocColor(connection->display, DefaultColormap(connection->display, DefaultScreen(connection->display)),
                    &shade) == 0)
        return colour;
    return shade.pixel;
}

// The image's pixels in a segment of shared memory that the server attaches; null when the server cannot
// (another machine's server, or no segment to spare). Only this user may attach the segment, and it goes
// away once both sides have let go of it.
XvImage* CreateSharedImage(SXvConnection* connection, unsigned long port, uint32_t format, int width, int height,
                           XShmSegmentInfo* segment)
{
    // The image is made before the segment exists so that data_size can size the segment.
    XvImage* image = XvShmCreateImage(connection->display, port, int(format), nullptr, width, height, segment);
    if (image == nullptr)
        return nullptr;
    segment->shmid = shmget(IPC_PRIVATE, size_t(image->data_size), IPC_CREAT | 0600);
    if (segment->shmid < 0) {
        XFree(image);
        return nullptr;
    }
    segment->shmaddr = static_cast<char*>(shmat(segment->shmid, nullptr, 0));
    segment->readOnly = False;
    // shmat returns (void*)-1, not null, on failure.
    bool attached = segment->shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
        CXErrorTrap trap(connection->display);
        XShmAttach(connection->display, segment);
        attached = !trap.Failed();
        if (!attached)
            shmdt(segment->shmaddr);
    }
    // Marked for removal on every path once the segment exists, so a failed attach leaves no
    // segment behind.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (!attached) {
        XFree(image);
        return nullptr;
    }
    image->data = segment->shmaddr;
    return image;
}

// Pairs the Xv image with its segment; the segment stays zeroed for an image in client memory.
struct SImageRecord {
    XvImage* image = nullptr;
    XShmSegmentInfo segment{};
};

SXvImage* CreateImage(SXvConnection* connection, unsigned long port, uint32_t format, int width, int height)
{
    CXErrorTrap trap(connection->display);
    auto* record = new SImageRecord;
    bool shared = false;
    // Shared memory is tried only when the server has MIT-SHM. Otherwise, or when that fails, the
    // pixels go in zeroed heap memory that XvPutImage copies over the connection.
    if (XShmQueryExtension(connection->display) != 0) {
        record->image = CreateSharedImage(connection, port, format, width, height, &record->segment);
        shared = record->image != nullptr;
    }
    if (record->image == nullptr) {
        record->image = XvCreateImage(connection->display, port, int(format), nullptr, width, height);
        if (record->image != nullptr)
            record->image->data = static_cast<char*>(std::calloc(size_t(record->image->data_size), 1));
    }
    // A shared image always has its pixels.
    if (record->image == nullptr || record->image->data == nullptr) {
        if (record->image != nullptr)
            XFree(record->image);
        delete record;
        return nullptr;
    }
    auto* image = new SXvImage;
    image->data = reinterpret_cast<uint8_t*>(record->image->data);
    // Only plane 0 is exposed; a planar format's other planes are reached from data through the Xv
    // image's own offsets.
    image->offset = record->image->offsets[0];
    image->pitch = record->image->pitches[0];
    image->shared = shared;
    // The SXvImage owns the record; DestroyImage frees both.
    image->handle = record;
    return image;
}

void DestroyImage(SXvConnection* connection, SXvImage* image)
{
    if (image == nullptr)
        return;
    auto* record = static_cast<SImageRecord*>(image->handle);
    if (image->shared) {
        {
            CXErrorTrap trap(connection->display);
            // The server detaches first. The local detach then drops the last hold, and the
            // segment, already marked for removal, goes away.
            XShmDetach(connection->display, &record->segment);
        }
        shmdt(record->segment.shmaddr);
    } else {
        // An unshared image's pixels came from calloc in CreateImage.
        std::free(record->image->data);
    }
    XFree(record->image);
    delete record;
    delete image;
}

bool PutImage(SXvConnection* connection, unsigned long port, SXvImage* image, int sourceWidth, int sourceHeight,
              int targetWidth, int targetHeight)
{
    auto* record = static_cast<SImageRecord*>(image->handle);
    CXErrorTrap trap(connection->display);
    // The shared pixels are written again for the next frame: the error trap's wait lets the server read
    // them first.
    if (image->shared)
        XvShmPutImage(connection->display, port, Root(connection), connection->context, record->image, 0, 0,
                      unsigned(sourceWidth), unsigned(sourceHeight), 0, 0, unsigned(targetWidth),
                      unsigned(targetHeight), False);
    else
        XvPutImage(connection->display, port, Root(connection), connection->context, record->image, 0, 0,
                   unsigned(sourceWidth), unsigned(sourceHeight), 0, 0, unsigned(targetWidth), unsigned(targetHeight));
    return !trap.Failed();
}

void StopVideo(SXvConnection* connection, unsigned long port)
{
    CXErrorTrap trap(connection->display);
    XvStopVideo(connection->display, port, Root(connection));
}

// Entries are positional, so their order must match SXVideoCalls member by member: 20 in each.
constexpr SXVideoCalls kXServerCalls = {
    OpenDisplay,      CloseDisplay, QueryExtension, RootSize,     CreateRootContext, RootPixelFormat,  QueryAdaptors,
    ListImageFormats, HasAttribute, QueryBestSize,  GrabPort,     UngrabPort,        SetPortAttribute, AttributeRange,
    GetPortAttribute, ColourPixel,  CreateImage,    DestroyImage, PutImage,          StopVideo,
};

// Null while no table is installed; GetXVideoCalls reads it on every call.
const SXVideoCalls* g_installed = nullptr;

}  // namespace

const SXVideoCalls& XServerVideoCalls()
{
    // Always the X server's table, even while another is installed.
    return kXServerCalls;
}

const SXVideoCalls& GetXVideoCalls()
{
    return g_installed != nullptr ? *g_installed : kXServerCalls;
}

void SetXVideoCalls(const SXVideoCalls* calls)
{
    g_installed = calls;
}

}  // namespace Platform::Desktop
