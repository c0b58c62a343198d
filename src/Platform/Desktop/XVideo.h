// The X server's video overlay (the XVideo extension) as a table of calls: its adaptors and their ports,
// the images a port shows and the port's attributes, among them the colour key that limits what the port
// shows on the screen to the pixels of one colour. The table over the X server is the default; tests
// install a recording one. Each call takes the connection that OpenDisplay made; nothing here needs Xlib's
// headers.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::Desktop {

// A connection to the X server of its own, kept by the table that made it.
struct SXvConnection;

// One adaptor of the screen as the server lists it: its ports are basePort .. basePort + numPorts - 1.
struct SXvAdaptor {
    unsigned long basePort = 0;
    unsigned long numPorts = 0;
    // An input adaptor that shows images the client hands it.
    bool putsImages = false;
};

enum class EXvGrab {
    kGrabbed,
    kAlreadyGrabbed,  // another client holds the port
    kFailed,
};

// An image of a port's format: its first plane starts at data + offset, rows of pitch bytes.
struct SXvImage {
    uint8_t* data = nullptr;
    int offset = 0;
    int pitch = 0;
    // The server reads the pixels from memory shared with this process.
    bool shared = false;
    // The table's own record of the image.
    void* handle = nullptr;
};

// The pixels of the screen's root window (the format of its visual and depth) or of a port's image: an
// image's format has its code and no colour masks.
struct SXvPixelFormat {
    uint32_t fourCC = 0;
    // The bits a pixel takes in memory.
    uint32_t bitsPerPixel = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
};

// The four characters of an image format's code, first character in the lowest byte.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct SXVideoCalls {
    // Null without an X server.
    SXvConnection* (*OpenDisplay)();
    void (*CloseDisplay)(SXvConnection* connection);
    // False when the server has no XVideo extension.
    bool (*QueryExtension)(SXvConnection* connection, unsigned* version, unsigned* revision);
    // The size of the default screen's root window, the window the overlay shows over; false when the
    // window cannot be read.
    bool (*RootSize)(SXvConnection* connection, int* width, int* height);
    // Makes the drawing context on the root window that the images are shown with (CloseDisplay frees it);
    // false when the server refused it.
    bool (*CreateRootContext)(SXvConnection* connection);
    // The pixel format of the root window; false when its visual or the memory layout of its depth is not
    // listed.
    bool (*RootPixelFormat)(SXvConnection* connection, SXvPixelFormat* format);
    // The adaptors of the default screen; false when the server cannot list them.
    bool (*QueryAdaptors)(SXvConnection* connection, std::vector<SXvAdaptor>* adaptors);
    // The codes of the image formats a port shows.
    std::vector<uint32_t> (*ListImageFormats)(SXvConnection* connection, unsigned long port);
    // Whether the port has an attribute of that name that can be set.
    bool (*HasAttribute)(SXvConnection* connection, unsigned long port, const char* name);
    // The size at which the port would show an image of the source size asked to fill the destination size.
    bool (*QueryBestSize)(SXvConnection* connection, unsigned long port, int sourceWidth, int sourceHeight,
                          int targetWidth, int targetHeight, int* width, int* height);
    EXvGrab (*GrabPort)(SXvConnection* connection, unsigned long port);
    void (*UngrabPort)(SXvConnection* connection, unsigned long port);
    bool (*SetPortAttribute)(SXvConnection* connection, unsigned long port, const char* name, int value);
    // The values an attribute of that name takes, when the port has it and it can be both read and set.
    bool (*AttributeRange)(SXvConnection* connection, unsigned long port, const char* name, int* minimum, int* maximum);
    bool (*GetPortAttribute)(SXvConnection* connection, unsigned long port, const char* name, int* value);
    // The screen's pixel value of a colour (0xRRGGBB).
    unsigned long (*ColourPixel)(SXvConnection* connection, uint32_t colour);
    // An image of that format and size for the port, in memory shared with the server where the server
    // offers it; null when it cannot be made.
    SXvImage* (*CreateImage)(SXvConnection* connection, unsigned long port, uint32_t format, int width, int height);
    void (*DestroyImage)(SXvConnection* connection, SXvImage* image);
    // Shows the image's source size stretched over the root window from its top left corner to the target
    // size; returns once the server has read the image, false when it refused it.
    bool (*PutImage)(SXvConnection* connection, unsigned long port, SXvImage* image, int sourceWidth, int sourceHeight,
                     int targetWidth, int targetHeight);
    // The port stops showing its image on the root window.
    void (*StopVideo)(SXvConnection* connection, unsigned long port);
};

// The calls over the X server.
const SXVideoCalls& XServerVideoCalls();
// The table in use: the X server's unless another is installed.
const SXVideoCalls& GetXVideoCalls();
// Installs a table (null: the X server's again). It must outlive every user.
void SetXVideoCalls(const SXVideoCalls* calls);

}  // namespace Platform::Desktop
