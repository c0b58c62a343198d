// A home of its own for a viewer that a test runs: its state, configuration, runtime folder and registry in a
// temporary folder, while the test's environment names them.
#pragma once

#include "Support/TempFolder.h"

namespace WallpaperTests {

struct ViewerHome : TestSupport::TempFolder {
    using TempFolder::TempFolder;

    TestSupport::ScopedEnv state{"XDG_STATE_HOME", Path().c_str()};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", Path().c_str()};
    TestSupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", Path().c_str()};
    TestSupport::ScopedEnv registry{"QUILLMERE_REGISTRY_DIR", File("registry").c_str()};
    // This program's own GNOME settings are in memory; the viewer finds the machine's (its schema and its
    // backend, dconf where installed, which reaches no service through the test's bus).
    TestSupport::ScopedEnv backend{"GSETTINGS_BACKEND", nullptr};
    TestSupport::ScopedEnv schemas{"GSETTINGS_SCHEMA_DIR", nullptr};
};

}  // namespace WallpaperTests
