// The desktop's icon window: the window in which the file manager shows the icons on the desktop (its window
// type is the desktop's), reached on a connection of its own. Its pixels are read and written as 0x00RRGGBB,
// rows of its width, top row first, whatever the window's visual.
#pragma once

#include <cstdint>
#include <memory>

namespace Platform::Desktop {

class CDesktopIconWindow {
public:
    CDesktopIconWindow();
    ~CDesktopIconWindow();
    CDesktopIconWindow(const CDesktopIconWindow&) = delete;
    CDesktopIconWindow& operator=(const CDesktopIconWindow&) = delete;

    // Finds a shown desktop window of another process (never one of this program's own); false without an
    // X server or without such a window, holding nothing then.
    bool Open();
    void Close();
    bool IsOpen() const { return m_pState != nullptr; }
    // The window's size when it was found.
    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }
    // The window's X id, 0 while closed.
    unsigned long Id() const;

    // Reads what the window shows into Width() x Height() pixels; false when it cannot be read (it is gone,
    // or no longer where it was).
    bool Capture(uint32_t* pixels);
    // Shows the pixels in the window, and leaves each as the window now holds it (a visual with fewer bits
    // per colour drops the low ones), so that a later capture reads the same; false when the window is gone.
    bool Show(uint32_t* pixels);

private:
    struct SState;
    // Open's steps on the connection: the window, the image its pixels pass through and the drawing context.
    bool Prepare();

    std::unique_ptr<SState> m_pState;
    int m_iWidth = 0;
    int m_iHeight = 0;
};

}  // namespace Platform::Desktop
