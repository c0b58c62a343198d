#include "Platform/Desktop/XVideo.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xvlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace Platform::Desktop {

struct SXvConnection {
    Display* display = nullptr;
    GC context = nullptr;
};

namespace {

// Xlib's error handler is the process's: while a call waits for the server, errors of this connection are
// counted instead of ending the program, and other connections' errors go to the handler that was there.
// A trap inside another counts into the outer one.
class CErrorTrap {
public:
    explicit CErrorTrap(Display* display) : m_display(display), m_errorsBefore(s_errors)
    {
        if (s_depth++ == 0) {
            s_display = display;
            s_previous = XSetErrorHandler(Count);
        }
    }
    ~CErrorTrap()
    {
        XSync(m_display, False);
        if (--s_depth == 0) {
            XSetErrorHandler(s_previous);
            s_display = nullptr;
        }
    }
    CErrorTrap(const CErrorTrap&) = delete;
    CErrorTrap& operator=(const CErrorTrap&) = delete;

    // Waits until the server has handled every request so far; whether one of them failed since the trap
    // was set.
    bool Failed()
    {
        XSync(m_display, False);
        return s_errors != m_errorsBefore;
    }

private:
    static int Count(Display* display, XErrorEvent* error)
    {
        if (display == s_display) {
            ++s_errors;
            return 0;
        }
        return s_previous != nullptr ? s_previous(display, error) : 0;
    }

    Display* m_display;
    unsigned m_errorsBefore;
    static inline int s_depth = 0;
    static inline Display* s_display = nullptr;
    static inline unsigned s_errors = 0;
    static inline XErrorHandler s_previous = nullptr;
};

Window Root(SXvConnection* connection)
{
    return DefaultRootWindow(connection->display);
}

SXvConnection* OpenDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    auto* connection = new SXvConnection{display, nullptr};
    connection->context = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    return connection;
}

void CloseDisplay(SXvConnection* connection)
{
    if (connection == nullptr)
        return;
    XFreeGC(connection->display, connection->context);
    XCloseDisplay(connection->display);
    delete connection;
}

bool QueryExtension(SXvConnection* connection, unsigned* version, unsigned* revision)
{
    unsigned requestBase = 0, eventBase = 0, errorBase = 0;
    return XvQueryExtension(connection->display, version, revision, &requestBase, &eventBase, &errorBase) == Success;
}

void RootSize(SXvConnection* connection, int* width, int* height)
{
    const int screen = DefaultScreen(connection->display);
    *width = DisplayWidth(connection->display, screen);
    *height = DisplayHeight(connection->display, screen);
}

bool QueryAdaptors(SXvConnection* connection, std::vector<SXvAdaptor>* adaptors)
{
    unsigned count = 0;
    XvAdaptorInfo* info = nullptr;
    if (XvQueryAdaptors(connection->display, Root(connection), &count, &info) != Success)
        return false;
    adaptors->clear();
    for (unsigned i = 0; i < count; ++i) {
        const bool putsImages = (info[i].type & XvInputMask) != 0 && (info[i].type & XvImageMask) != 0;
        adaptors->push_back({info[i].base_id, info[i].num_ports, putsImages});
    }
    if (info != nullptr)
        XvFreeAdaptorInfo(info);
    return true;
}

std::vector<uint32_t> ListImageFormats(SXvConnection* connection, unsigned long port)
{
    CErrorTrap trap(connection->display);
    int count = 0;
    XvImageFormatValues* formats = XvListImageFormats(connection->display, port, &count);
    std::vector<uint32_t> codes;
    for (int i = 0; i < count; ++i)
        codes.push_back(uint32_t(formats[i].id));
    if (formats != nullptr)
        XFree(formats);
    return codes;
}

bool HasAttribute(SXvConnection* connection, unsigned long port, const char* name)
{
    CErrorTrap trap(connection->display);
    int count = 0;
    XvAttribute* attributes = XvQueryPortAttributes(connection->display, port, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = (attributes[i].flags & XvSettable) != 0 && std::strcmp(attributes[i].name, name) == 0;
    if (attributes != nullptr)
        XFree(attributes);
    return found;
}

bool QueryBestSize(SXvConnection* connection, unsigned long port, int sourceWidth, int sourceHeight, int targetWidth,
                   int targetHeight, int* width, int* height)
{
    CErrorTrap trap(connection->display);
    unsigned shownWidth = 0, shownHeight = 0;
    if (XvQueryBestSize(connection->display, port, False, unsigned(sourceWidth), unsigned(sourceHeight),
                        unsigned(targetWidth), unsigned(targetHeight), &shownWidth, &shownHeight) != Success)
        return false;
    *width = int(shownWidth);
    *height = int(shownHeight);
    return true;
}

EXvGrab GrabPort(SXvConnection* connection, unsigned long port)
{
    CErrorTrap trap(connection->display);
    const int result = XvGrabPort(connection->display, port, CurrentTime);
    if (trap.Failed())
        return EXvGrab::kFailed;
    return result == Success            ? EXvGrab::kGrabbed
           : result == XvAlreadyGrabbed ? EXvGrab::kAlreadyGrabbed
                                        : EXvGrab::kFailed;
}

void UngrabPort(SXvConnection* connection, unsigned long port)
{
    CErrorTrap trap(connection->display);
    XvUngrabPort(connection->display, port, CurrentTime);
}

bool SetPortAttribute(SXvConnection* connection, unsigned long port, const char* name, int value)
{
    const Atom attribute = XInternAtom(connection->display, name, True);
    if (attribute == None)
        return false;
    CErrorTrap trap(connection->display);
    XvSetPortAttribute(connection->display, port, attribute, value);
    return !trap.Failed();
}

unsigned long ColourPixel(SXvConnection* connection, uint32_t colour)
{
    XColor shade{};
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
    bool attached = segment->shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
        CErrorTrap trap(connection->display);
        XShmAttach(connection->display, segment);
        attached = !trap.Failed();
        if (!attached)
            shmdt(segment->shmaddr);
    }
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (!attached) {
        XFree(image);
        return nullptr;
    }
    image->data = segment->shmaddr;
    return image;
}

struct SImageRecord {
    XvImage* image = nullptr;
    XShmSegmentInfo segment{};
};

SXvImage* CreateImage(SXvConnection* connection, unsigned long port, uint32_t format, int width, int height)
{
    CErrorTrap trap(connection->display);
    auto* record = new SImageRecord;
    bool shared = false;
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
    image->offset = record->image->offsets[0];
    image->pitch = record->image->pitches[0];
    image->shared = shared;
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
            CErrorTrap trap(connection->display);
            XShmDetach(connection->display, &record->segment);
        }
        shmdt(record->segment.shmaddr);
    } else {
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
    CErrorTrap trap(connection->display);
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
    CErrorTrap trap(connection->display);
    XvStopVideo(connection->display, port, Root(connection));
}

constexpr SXVideoCalls kXServerCalls = {
    OpenDisplay,  CloseDisplay,  QueryExtension, RootSize,   QueryAdaptors,    ListImageFormats,
    HasAttribute, QueryBestSize, GrabPort,       UngrabPort, SetPortAttribute, ColourPixel,
    CreateImage,  DestroyImage,  PutImage,       StopVideo,
};

const SXVideoCalls* g_installed = nullptr;

}  // namespace

const SXVideoCalls& XServerVideoCalls()
{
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
