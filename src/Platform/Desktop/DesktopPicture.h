// The desktop's picture as the running desktop keeps it: the X root window's picture, which every X11
// desktop and picture setter names in the root's _XROOTPMAP_ID and ESETROOT_PMAP_ID properties, and GNOME's
// "picture-uri" setting where its schema is installed. The root's picture can be replaced and put back;
// GNOME's setting is only read.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::Desktop {

// The root's picture: the pixmap _XROOTPMAP_ID names, and the one ESETROOT_PMAP_ID names (the setter's own,
// which the next setter frees); 0 where a property is missing.
struct SRootPicture {
    unsigned long pixmap = 0;
    unsigned long setterPixmap = 0;
};

// False without an X server.
bool ReadRootPicture(SRootPicture* picture);

// A text that stays the same exactly while the desktop shows the same picture: the root picture's size and
// pixels (a setter makes a new pixmap each time, also for the same picture) and GNOME's picture setting.
// Of a picture larger than 4 MiB only bands of rows spread over it are read (and of a row its first 8192
// pixels), so that what another client names on the root costs a bounded read.
std::string DescribeDesktopPicture();

// Makes a picture of the root's size in one colour (0xRRGGBB) that the X server keeps after this program
// ends, as setters keep theirs, shows it on the root and names it in both properties. Its pixmap, or 0
// without an X server.
unsigned long ShowColourOnRoot(uint32_t colour);
// Shows `picture` on the root again and names it in the properties (a pixmap 0 removes the property); a
// pixmap that no longer exists gives the server's own background.
void ShowRootPicture(const SRootPicture& picture);
// Lets the X server free a picture that ShowColourOnRoot made.
void FreeRootPicture(unsigned long pixmap);
// Has the desktop draw its picture again where no window covers it.
void RedrawDesktop();
// The colour (0xRRGGBB) of the root picture's top left pixel; false without a picture or an X server.
bool ReadRootPictureColour(uint32_t* colour);
// GNOME's "picture-uri", read afresh; empty where the schema is not installed or the desktop serves no
// settings (HasDesktopSettings).
std::string ReadGnomePictureUri();

}  // namespace Platform::Desktop
