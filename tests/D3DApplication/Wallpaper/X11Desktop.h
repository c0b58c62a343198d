// The X server's side of the wallpaper tests, where the tests play the desktop's picture setters and its
// compositing manager. Apart from the tests' own file: Xlib's names (Font, Window) clash with the
// program's.
#pragma once

struct _XDisplay;

namespace WallpaperTests {

class X11Desktop {
public:
    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool Connected() const { return m_display != nullptr; }
    // A picture setter's work: a pixmap of the root's size in one colour (0xRRGGBB), named in both of the
    // root's picture properties and shown.
    void SetPicture(unsigned long colour);
    // The pixmap the root's picture property names; 0 without one.
    unsigned long Picture();
    // The colour of the picture the root's property names, sampled at one pixel; ~0 without one.
    unsigned long PictureColour();
    // Whether the X server still keeps that pixmap, for whichever client made it.
    bool Keeps(unsigned long pixmap);
    // A compositing manager starts (takes its selection) or ends.
    void SetCompositor(bool running);

private:
    _XDisplay* m_display = nullptr;
    unsigned long m_compositor = 0;
};

}  // namespace WallpaperTests
