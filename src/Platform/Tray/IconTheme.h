// Whether the desktop's icon themes have an icon of a name, as trays look it up.
#pragma once

#include <string>

namespace Platform {

// True when the theme every icon theme falls back to, "hicolor", has the icon in one of its folders (any size,
// any context, as PNG, SVG or XPM) below a folder where icon themes live: $XDG_DATA_HOME/icons, ~/.icons and
// the "icons" folder of each of $XDG_DATA_DIRS. A program copied alone into a folder has none there.
bool IsInIconTheme(const std::string& name);

}  // namespace Platform
