// For this area's own X11 code only: it brings Xlib's headers, whose macros (None, Bool, Status) clash with
// other code's names.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace Platform::Desktop {

// The first `limit` items of a window's property of 32-bit items (longs in Xlib's hands) of that type; empty
// when the window has no such property.
inline std::vector<unsigned long> ReadLongProperty(Display* display, Window window, const char* name, Atom type,
                                                   long limit)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, limit, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && actualType == type && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr)
        XFree(data);
    return values;
}

}  // namespace Platform::Desktop
