// GSettings for a test program whatever environment it runs in: GLib's memory backend, so that no test
// writes to the machine's settings database (dconf) or reaches it through a session bus, and the schemas in
// `schemaFolder` before the machine's. Called before the program's first use of GSettings (a global's
// initialiser is).
#pragma once

#include <cstdlib>

namespace TestSupport {

inline bool KeepSettingsInMemory(const char* schemaFolder)
{
    return setenv("GSETTINGS_BACKEND", "memory", 1) == 0 && setenv("GSETTINGS_SCHEMA_DIR", schemaFolder, 1) == 0;
}

}  // namespace TestSupport
