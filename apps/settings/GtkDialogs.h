// What the settings program's GTK windows share: texts in the interface language as GTK takes them
// (UTF-8), and message boxes owned by a window.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "Platform/Win32/WinTypes.h"

// The translation of `source` by the program's table, in UTF-8; `source` itself when there is none.
std::string TranslateUtf8(const std::string& source);

// A modal message box over `owner` with the icon and buttons of the MB_ flags; gives IDOK, IDCANCEL,
// IDYES or IDNO.
int ShowMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, UINT type);
