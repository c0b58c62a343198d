/*
 * Gives every window the program opens from now on the program's icon at each size that icon group
 * 100 in the running module carries. Each image's packed colors are unpacked into a GDK pixbuf,
 * the pixbufs are collected in a list, and GTK takes that list as its default icon list.
 */
#include "settings/ProgramIcon.h"

#include <gtk/gtk.h>

#include "Graphics/Icons.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/Modules.h"

namespace {

// An icon image as GDK keeps pictures: R, G, B, A bytes, top row first.
GdkPixbuf* ToPixbuf(const TIconImage& image)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height);
    // A pixbuf that cannot be made, as for a zero-sized image, leaves that image out instead of
    // failing the whole icon.
    if (pixbuf == nullptr)
        return nullptr;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Each color is packed with alpha in the top byte and red, green and blue below it:
            // 0x80FF0000 becomes R 255, G 0, B 0, A 128.
            const DWORD color = image.colors[size_t(y) * image.width + x];
            // Rows are reached through the row stride, because a pixbuf row may be longer than
            // width x 4 bytes.
            guchar* pixel = pixels + y * stride + x * 4;
            pixel[0] = guchar(color >> 16);
            pixel[1] = guchar(color >> 8);
            pixel[2] = guchar(color);
            pixel[3] = guchar(color >> 24);
        }
    return pixbuf;
}

}  // namespace

bool SetProgramIcon()
{
    GList* pictures = nullptr;
    for (const TIconImage& image : LoadIconImages(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)))
        if (GdkPixbuf* pixbuf = ToPixbuf(image))
            pictures = g_list_append(pictures, pixbuf);
    if (pictures == nullptr)
        return false;
    gtk_window_set_default_icon_list(pictures);
    // GTK holds its own references to the icons, so the list and the references made here are
    // released.
    g_list_free_full(pictures, g_object_unref);
    return true;
}
