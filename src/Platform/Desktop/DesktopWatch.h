// Tells when the desktop's picture setting or its compositing manager changes: the root window's picture
// properties and the compositing manager's selection (_NET_WM_CM_S<screen>) through events on a connection
// of the watch's own, and GNOME's picture setting by reading it at each look.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace Platform::Desktop {

class DesktopWatch {
public:
    DesktopWatch();
    ~DesktopWatch();
    DesktopWatch(const DesktopWatch&) = delete;
    DesktopWatch& operator=(const DesktopWatch&) = delete;

    // True once after the picture setting was written, also when it was set to the same picture again.
    bool TakePictureChange();
    // True once after a compositing manager came, went or was replaced.
    bool TakeCompositionChange();

private:
    void TakeEvents();

    Display* m_display = nullptr;
    unsigned long m_pictureAtoms[2] = {};
    int m_fixesEventBase = -1;
    bool m_pictureChanged = false;
    bool m_compositionChanged = false;
    std::string m_gnomePicture;
};

// Whether a compositing manager runs on the X server's default screen; false without an X server.
bool IsCompositionEnabled();

}  // namespace Platform::Desktop
