// For this area's own X11 code only: it brings Xlib's headers, whose macros (None, Bool, Status) clash with
// other code's names.
#pragma once

#include <X11/Xlib.h>

namespace Platform::Desktop {

// Xlib's error handler is the process's: while a call waits for the server, errors of this connection are
// counted instead of ending the program, and other connections' errors go to the handler that was there.
// A trap inside another counts into the outer one.
class CXErrorTrap {
public:
    explicit CXErrorTrap(Display* display) : m_display(display), m_errorsBefore(s_errors)
    {
        if (s_depth++ == 0) {
            s_display = display;
            s_previous = XSetErrorHandler(Count);
        }
    }
    ~CXErrorTrap()
    {
        XSync(m_display, False);
        if (--s_depth == 0) {
            XSetErrorHandler(s_previous);
            s_display = nullptr;
        }
    }
    CXErrorTrap(const CXErrorTrap&) = delete;
    CXErrorTrap& operator=(const CXErrorTrap&) = delete;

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

}  // namespace Platform::Desktop
