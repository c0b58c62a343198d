// Message boxes of the settings program's GTK windows.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "Platform/Win32/WinTypes.h"

// A modal message box over `owner` with the icon and buttons of the MB_ flags; gives IDOK, IDCANCEL,
// IDYES or IDNO.
int ShowMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, UINT type);
