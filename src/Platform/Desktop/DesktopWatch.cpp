/*
 * Reports changes of the root's picture properties and of the compositing manager's selection,
 * collected as events on the watch's own connection, plus changes of GNOME's picture setting,
 * found by comparing it with the last reading. Each Take method first drains pending events into
 * flags, then returns its flag and clears it.
 */
#include "Platform/Desktop/DesktopWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

#include "Platform/Desktop/DesktopPicture.h"

namespace Platform::Desktop {
namespace {

Atom CompositingSelection(Display* display)
{
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XInternAtom(display, name.c_str(), False);
}

}  // namespace

// The setting is read once here, so the first TakePictureChange compares against its value at
// construction.
DesktopWatch::DesktopWatch() : m_display(XOpenDisplay(nullptr)), m_gnomePicture(ReadGnomePictureUri())
{
    if (m_display == nullptr)
        return;
    const Window root = DefaultRootWindow(m_display);
    m_pictureAtoms[0] = XInternAtom(m_display, "_XROOTPMAP_ID", False);
    m_pictureAtoms[1] = XInternAtom(m_display, "ESETROOT_PMAP_ID", False);
    // Our own connection's mask on the root: nobody else's changes.
    XSelectInput(m_display, root, PropertyChangeMask);
    int errorBase = 0;
    // Without XFixes, m_fixesEventBase stays -1 and TakeEvents never sets m_compositionChanged.
    if (XFixesQueryExtension(m_display, &m_fixesEventBase, &errorBase))
        XFixesSelectSelectionInput(m_display, root, CompositingSelection(m_display),
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    else
        m_fixesEventBase = -1;
    // Sends the selections to the server now, so changes made from here on are reported.
    XFlush(m_display);
}

DesktopWatch::~DesktopWatch()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

void DesktopWatch::TakeEvents()
{
    if (m_display == nullptr)
        return;
    // XPending never blocks, so only events already queued or arriving on this check are taken.
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == PropertyNotify &&
            (event.xproperty.atom == m_pictureAtoms[0] || event.xproperty.atom == m_pictureAtoms[1]))
            m_pictureChanged = true;
        else if (m_fixesEventBase >= 0 && event.type == m_fixesEventBase + XFixesSelectionNotify)
            m_compositionChanged = true;
    }
}

bool DesktopWatch::TakePictureChange()
{
    TakeEvents();
    std::string gnomePicture = ReadGnomePictureUri();
    const bool changed = m_pictureChanged || gnomePicture != m_gnomePicture;
    m_pictureChanged = false;
    m_gnomePicture = std::move(gnomePicture);
    return changed;
}

bool DesktopWatch::TakeCompositionChange()
{
    TakeEvents();
    const bool changed = m_compositionChanged;
    m_compositionChanged = false;
    return changed;
}

bool IsCompositionEnabled()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // Owning the screen's _NET_WM_CM_S selection is what marks a running compositing manager.
    const bool owned = XGetSelectionOwner(display, CompositingSelection(display)) != None;
    XCloseDisplay(display);
    return owned;
}

}  // namespace Platform::Desktop
