// A recording stand-in for the X server's video overlay calls while it lives: it plays a server with the
// adaptors, formats and attributes a test sets and records every call; or, made with kToXServer, it hands
// each call on to the X server and records it. Either way it keeps count of what is held (connections,
// ports, images), so that a test sees that nothing is left behind.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Desktop/XVideo.h"

namespace TestSupport {

// The constructor sets the static s_current and installs kTable, and every static function in that
// table reaches the recorder through s_current. The destructor clears both, so a second live
// recorder takes over the hooks, and destroying either one removes them. Each function first
// appends a line to calls, then either forwards the same arguments to XServerVideoCalls() or
// answers from the public fields. Connections, grabbed ports and images are counted the same way
// in both modes, from the results returned.
class RecordingXVideo {
public:
    // Code() spells each code back low byte first, so a CreateImage line shows kYV12 as YV12.
    static constexpr uint32_t kUYVY = Platform::Desktop::FourCC('U', 'Y', 'V', 'Y');
    static constexpr uint32_t kYUY2 = Platform::Desktop::FourCC('Y', 'U', 'Y', '2');
    static constexpr uint32_t kYV12 = Platform::Desktop::FourCC('Y', 'V', '1', '2');
    // Where the played images keep their first plane, and how much a row holds beyond its pixels.
    static constexpr int kImageOffset = 16;
    // These shape only the played image: kImageOffset bytes come before the first row, and each
    // row has kRowPadding bytes after its pixel pairs.
    static constexpr int kRowPadding = 8;

    enum EMode { kPlayed, kToXServer };

    // kPlayed answers from the fields below; kToXServer passes every call through.
    explicit RecordingXVideo(EMode mode = kPlayed) : m_mode(mode)
    {
        s_current = this;
        Platform::Desktop::SetXVideoCalls(&kTable);
    }
    // Once this runs, Current() would dereference null, so no table function may run after the
    // recorder is gone.
    ~RecordingXVideo()
    {
        Platform::Desktop::SetXVideoCalls(nullptr);
        s_current = nullptr;
    }
    RecordingXVideo(const RecordingXVideo&) = delete;
    RecordingXVideo& operator=(const RecordingXVideo&) = delete;

    // The played server.
    bool serverRunning = true;
    // When extension is false, QueryExtension still writes version and revision before it fails.
    bool extension = true;
    unsigned version = 2, revision = 2;
    // RootSize writes these even when rootReadable is false.
    int rootWidth = 1280, rootHeight = 1024;
    bool rootReadable = true;
    bool rootContextMade = true;
    // The root's format: a 24-bit visual by default.
    bool rootFormatListed = true;
    // RootPixelFormat copies this out whatever rootFormatListed says; only its return value
    // follows the flag.
    Platform::Desktop::SXvPixelFormat rootFormat = {0, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
    // adaptors starts empty, so a played server lists no adaptors until a test adds some. The
    // vector is copied out even when adaptorsListed is false.
    bool adaptorsListed = true;
    std::vector<Platform::Desktop::SXvAdaptor> adaptors;
    // Of every port.
    std::vector<uint32_t> formats = {kYV12, kYUY2, kUYVY};
    // A port found in portAttributes uses its own list in full instead of this one; the two lists
    // are never merged.
    std::vector<std::string> attributes = {"XV_COLORKEY", "XV_AUTOPAINT_COLORKEY"};
    // Ports with attributes of their own in place of those.
    std::map<unsigned long, std::vector<std::string>> portAttributes;
    // Attributes that can be read as well as set, with their range and value; setting one stores the value.
    struct SReadable {
        // minimum and maximum feed only AttributeRange. value is what GetPortAttribute returns and
        // what SetPortAttribute overwrites.
        int minimum, maximum, value;
    };
    // Keyed by name alone, so all ports share one value per attribute. A name listed here can be
    // set on any port, even one that Offers would refuse.
    std::map<std::string, SReadable> readable;
    // QueryBestSize answers with the target size when true and the source size when false.
    bool stretches = true;
    // Ports that another client holds.
    std::set<unsigned long> grabbedElsewhere;
    // When false, played CreateImage returns null and nothing is counted.
    bool imagesMade = true;

    // Every call, one line each.
    std::vector<std::string> calls;

    // The bytes of a played image's first plane at (row, byte); the image made last.
    uint8_t Byte(int row, int column) const { return m_pixels[size_t(kImageOffset + row * m_pitch + column)]; }
    // Reads from m_pixels, which only a played CreateImage fills. With pitch 20, Row(2, 4) returns
    // bytes 56 to 59. The row and bytes must lie within that image.
    std::vector<uint8_t> Row(int row, int bytes) const
    {
        const auto start = m_pixels.begin() + kImageOffset + row * m_pitch;
        return {start, start + bytes};
    }

    // Nothing held: every connection closed, every port let go, every image destroyed.
    bool HoldsNothing() const { return m_connections == 0 && m_ports.empty() && m_images == 0; }
    // True only between a successful GrabPort and the UngrabPort of that port.
    bool Holds(unsigned long port) const { return m_ports.count(port) != 0; }

private:
    using SXvConnection = Platform::Desktop::SXvConnection;
    using SXvImage = Platform::Desktop::SXvImage;

    static const Platform::Desktop::SXVideoCalls& XServer() { return Platform::Desktop::XServerVideoCalls(); }
    // Valid only while a recorder is alive.
    static RecordingXVideo& Current() { return *s_current; }
    static bool Forwarded() { return s_current->m_mode == kToXServer; }
    // snprintf cuts lines longer than 159 characters short. form and args must agree as they would
    // for printf.
    template <typename... Args>
    static void Record(const char* form, Args... args)
    {
        char line[160];
        std::snprintf(line, sizeof line, form, args...);
        s_current->calls.emplace_back(line);
    }
    static std::string Code(uint32_t format)
    {
        return {char(format), char(format >> 8), char(format >> 16), char(format >> 24)};
    }
    // Names are compared exactly, including case.
    bool Offers(unsigned long port, const std::string& name) const
    {
        const auto own = portAttributes.find(port);
        for (const std::string& attribute : own != portAttributes.end() ? own->second : attributes)
            if (attribute == name)
                return true;
        return false;
    }
    // A played connection: any address of the recorder's own stands for it.
    SXvConnection* PlayedConnection() { return reinterpret_cast<SXvConnection*>(&m_connections); }

    // A played connection is a non-null pointer into this recorder that no played function reads;
    // serverRunning false yields null instead. Only a non-null result adds to m_connections.
    static SXvConnection* OpenDisplay()
    {
        RecordingXVideo& self = Current();
        self.calls.emplace_back("OpenDisplay");
        SXvConnection* connection = Forwarded()          ? XServer().OpenDisplay()
                                    : self.serverRunning ? self.PlayedConnection()
                                                         : nullptr;
        self.m_connections += connection != nullptr;
        return connection;
    }
    // The count drops for any non-null pointer, whether or not OpenDisplay returned it, and the
    // line is recorded before forwarding.
    static void CloseDisplay(SXvConnection* connection)
    {
        Current().calls.emplace_back("CloseDisplay");
        Current().m_connections -= connection != nullptr;
        if (Forwarded())
            XServer().CloseDisplay(connection);
    }
    static bool QueryExtension(SXvConnection* connection, unsigned* version, unsigned* revision)
    {
        RecordingXVideo& self = Current();
        self.calls.emplace_back("QueryExtension");
        if (Forwarded())
            return XServer().QueryExtension(connection, version, revision);
        *version = self.version;
        *revision = self.revision;
        return self.extension;
    }
    static bool RootSize(SXvConnection* connection, int* width, int* height)
    {
        Current().calls.emplace_back("RootSize");
        if (Forwarded())
            return XServer().RootSize(connection, width, height);
        *width = Current().rootWidth;
        *height = Current().rootHeight;
        return Current().rootReadable;
    }
    static bool CreateRootContext(SXvConnection* connection)
    {
        Current().calls.emplace_back("CreateRootContext");
        return Forwarded() ? XServer().CreateRootContext(connection) : Current().rootContextMade;
    }
    static bool RootPixelFormat(SXvConnection* connection, Platform::Desktop::SXvPixelFormat* format)
    {
        Current().calls.emplace_back("RootPixelFormat");
        if (Forwarded())
            return XServer().RootPixelFormat(connection, format);
        *format = Current().rootFormat;
        return Current().rootFormatListed;
    }
    static bool QueryAdaptors(SXvConnection* connection, std::vector<Platform::Desktop::SXvAdaptor>* adaptors)
    {
        Current().calls.emplace_back("QueryAdaptors");
        if (Forwarded())
            return XServer().QueryAdaptors(connection, adaptors);
        *adaptors = Current().adaptors;
        return Current().adaptorsListed;
    }
    // Played mode offers the same formats on every port.
    static std::vector<uint32_t> ListImageFormats(SXvConnection* connection, unsigned long port)
    {
        Record("ListImageFormats %lu", port);
        return Forwarded() ? XServer().ListImageFormats(connection, port) : Current().formats;
    }
    static bool HasAttribute(SXvConnection* connection, unsigned long port, const char* name)
    {
        Record("HasAttribute %lu %s", port, name);
        return Forwarded() ? XServer().HasAttribute(connection, port, name) : Current().Offers(port, name);
    }
    // Played mode always succeeds.
    static bool QueryBestSize(SXvConnection* connection, unsigned long port, int sourceWidth, int sourceHeight,
                              int targetWidth, int targetHeight, int* width, int* height)
    {
        Record("QueryBestSize %lu %dx%d %dx%d", port, sourceWidth, sourceHeight, targetWidth, targetHeight);
        if (Forwarded())
            return XServer().QueryBestSize(connection, port, sourceWidth, sourceHeight, targetWidth, targetHeight,
                                           width, height);
        *width = Current().stretches ? targetWidth : sourceWidth;
        *height = Current().stretches ? targetHeight : sourceHeight;
        return true;
    }
    // Only kGrabbed adds the port, in either mode; kAlreadyGrabbed or any other result leaves
    // m_ports unchanged.
    static Platform::Desktop::EXvGrab GrabPort(SXvConnection* connection, unsigned long port)
    {
        Record("GrabPort %lu", port);
        const auto result = Forwarded()                                   ? XServer().GrabPort(connection, port)
                            : Current().grabbedElsewhere.count(port) != 0 ? Platform::Desktop::EXvGrab::kAlreadyGrabbed
                                                                          : Platform::Desktop::EXvGrab::kGrabbed;
        if (result == Platform::Desktop::EXvGrab::kGrabbed)
            Current().m_ports.insert(port);
        return result;
    }
    // Erasing a port that is not held does nothing.
    static void UngrabPort(SXvConnection* connection, unsigned long port)
    {
        Record("UngrabPort %lu", port);
        Current().m_ports.erase(port);
        if (Forwarded())
            XServer().UngrabPort(connection, port);
    }
    // In played mode, a name found in readable has its value stored and returns true. Any other
    // name returns whether the port offers it, and nothing is stored.
    static bool SetPortAttribute(SXvConnection* connection, unsigned long port, const char* name, int value)
    {
        Record("SetPortAttribute %lu %s %d", port, name, value);
        if (Forwarded())
            return XServer().SetPortAttribute(connection, port, name, value);
        const auto found = Current().readable.find(name);
        if (found == Current().readable.end())
            return Current().Offers(port, name);
        found->second.value = value;
        return true;
    }
    // Played ranges exist only for names in readable; other names fail and the outputs are left
    // untouched.
    static bool AttributeRange(SXvConnection* connection, unsigned long port, const char* name, int* minimum,
                               int* maximum)
    {
        Record("AttributeRange %lu %s", port, name);
        if (Forwarded())
            return XServer().AttributeRange(connection, port, name, minimum, maximum);
        const auto found = Current().readable.find(name);
        if (found == Current().readable.end())
            return false;
        *minimum = found->second.minimum;
        *maximum = found->second.maximum;
        return true;
    }
    // Returns the value last stored by SetPortAttribute, or the one the test put in readable.
    static bool GetPortAttribute(SXvConnection* connection, unsigned long port, const char* name, int* value)
    {
        Record("GetPortAttribute %lu %s", port, name);
        if (Forwarded())
            return XServer().GetPortAttribute(connection, port, name, value);
        const auto found = Current().readable.find(name);
        if (found == Current().readable.end())
            return false;
        *value = found->second.value;
        return true;
    }
    // Played mode returns the colour unchanged, so 0x00FF00 comes back as pixel 0x00FF00.
    static unsigned long ColourPixel(SXvConnection* connection, uint32_t colour)
    {
        Record("ColourPixel %06x", colour);
        return Forwarded() ? XServer().ColourPixel(connection, colour) : colour;
    }
    // Forwarded images come from the X server. Played ones all share m_image and m_pixels, so a
    // second played CreateImage replaces the bytes the first pointed at, while m_images counts
    // both.
    static SXvImage* CreateImage(SXvConnection* connection, unsigned long port, uint32_t format, int width, int height)
    {
        RecordingXVideo& self = Current();
        Record("CreateImage %lu %s %dx%d", port, Code(format).c_str(), width, height);
        SXvImage* image = nullptr;
        if (Forwarded()) {
            image = XServer().CreateImage(connection, port, format, width, height);
        } else if (self.imagesMade) {
            // Allows two bytes a pixel, rounds odd widths up to a pair, then adds the padding:
            // width 5 gives 3*4+8 = 20 bytes a row. The formula does not look at format.
            self.m_pitch = (width + 1) / 2 * 4 + kRowPadding;
            // The 0xEE fill marks the bytes that the code under test never wrote.
            self.m_pixels.assign(size_t(kImageOffset + self.m_pitch * height), 0xEE);
            self.m_image = {self.m_pixels.data(), kImageOffset, self.m_pitch, false, nullptr};
            image = &self.m_image;
        }
        // The bool adds one only for a non-null image.
        self.m_images += image != nullptr;
        return image;
    }
    static void DestroyImage(SXvConnection* connection, SXvImage* image)
    {
        Current().calls.emplace_back("DestroyImage");
        Current().m_images -= image != nullptr;
        if (Forwarded())
            XServer().DestroyImage(connection, image);
    }
    // Played mode reads none of the image's bytes and always succeeds.
    static bool PutImage(SXvConnection* connection, unsigned long port, SXvImage* image, int sourceWidth,
                         int sourceHeight, int targetWidth, int targetHeight)
    {
        Record("PutImage %lu %dx%d %dx%d", port, sourceWidth, sourceHeight, targetWidth, targetHeight);
        return Forwarded()
                   ? XServer().PutImage(connection, port, image, sourceWidth, sourceHeight, targetWidth, targetHeight)
                   : true;
    }
    static void StopVideo(SXvConnection* connection, unsigned long port)
    {
        Record("StopVideo %lu", port);
        if (Forwarded())
            XServer().StopVideo(connection, port);
    }

    // These are assigned by aggregate initialisation, so they must follow the member order of
    // SXVideoCalls.
    static constexpr Platform::Desktop::SXVideoCalls kTable = {
        OpenDisplay,     CloseDisplay,  QueryExtension,   RootSize,       CreateRootContext,
        RootPixelFormat, QueryAdaptors, ListImageFormats, HasAttribute,   QueryBestSize,
        GrabPort,        UngrabPort,    SetPortAttribute, AttributeRange, GetPortAttribute,
        ColourPixel,     CreateImage,   DestroyImage,     PutImage,       StopVideo,
    };
    // Shared by every static call, and null while no recorder is alive.
    static inline RecordingXVideo* s_current = nullptr;

    // Set once, at construction.
    EMode m_mode;
    // Non-null connections opened, minus non-null connections closed.
    int m_connections = 0;
    // Ports grabbed and not yet let go.
    std::set<unsigned long> m_ports;
    int m_images = 0;
    std::vector<uint8_t> m_pixels;
    // The row stride of the last played image, used by Byte and Row.
    int m_pitch = 0;
    // The single image that every played CreateImage hands out.
    SXvImage m_image;
};

}  // namespace TestSupport
