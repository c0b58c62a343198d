// Icons of the program: the icon resources it carries (a group directory in RT_GROUP_ICON pointing at
// RT_ICON images) read into icon handles, and the pixels of an icon for code that turns it into something
// the device shows (the hardware cursor).
//
// An icon image is a device-independent bitmap without a file header whose height counts twice: the
// colour (XOR) rows come first, then a 1-bit AND mask of the same size, both bottom-up with rows padded
// to 4 bytes. Images of 1, 4, 8, 24 and 32 bits per pixel are read; compressed (PNG) images are not.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Win32/WinTypes.h"

// The size of the icons the system uses for windows; a group gives the image closest to it.
constexpr int kSystemIconSize = 32;

// Reads the group icon `name` of the program and the image of it that best fits the system icon size;
// null when the group or its image is missing or cannot be read.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// Makes an icon (icon TRUE) or cursor (icon FALSE, whose image starts with the hot spot as two WORDs)
// from the bytes of one RT_ICON or RT_CURSOR resource. The version, wanted size and flags are accepted
// for the Win32 form and ignored: images are taken at their own size. Null when the bytes are not an
// image this reads.
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int width, int height,
                               UINT flags);
BOOL DestroyIcon(HICON icon);

// The pixels of an icon, top row first.
struct TIconImage {
    int width = 0;
    int height = 0;
    DWORD hotSpotX = 0;
    DWORD hotSpotY = 0;
    // True for a 1-bit image, which the system keeps as one mask bitmap without a colour bitmap.
    bool monochrome = false;
    // Per pixel: 1 where the AND mask is set (the screen shows through), else 0.
    std::vector<uint8_t> andMask;
    // Per pixel, 0xAARRGGBB as the image gives it (alpha 0 for images without alpha).
    std::vector<DWORD> colors;
};

// False for a null or destroyed handle.
bool GetIconImage(HICON icon, TIconImage* image);

// Every image of the program's group icon `name` that this reads, in the group's order; empty when the
// group is missing. For what shows an icon at several sizes (a tray, a window manager).
std::vector<TIconImage> LoadIconImages(HINSTANCE instance, LPCSTR name);
