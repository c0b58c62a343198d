// The viewer program run headless in its testing mode, as `make run` runs it without a display, and the
// pictures it saves read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "Platform/D3DX/ImageFile.h"
#include "Platform/Registry/Registry.h"
#include "Support/TempFolder.h"
#include "Utils/RegistryHelpers.h"

namespace ViewerTest {

// Runs the viewer with `testingMode` ("/TESTINGMODE=...") in `folder`, with its settings, log and lock there
// and no display; its exit status.
inline int RunViewer(const TestSupport::TempFolder& folder, const char* testingMode)
{
    const pid_t viewer = fork();
    if (viewer == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "QUILLMERE_REGISTRY_DIR"})
            setenv(name, folder.Path().c_str(), 1);
        if (chdir(folder.Path().c_str()) == 0)
            execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, testingMode, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    waitpid(viewer, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stores integer settings in the folder's registry, where RunViewer lets the viewer find them.
inline void StoreViewerSettings(const TestSupport::TempFolder& folder,
                                std::initializer_list<std::pair<const char*, int>> settings)
{
    const TestSupport::ScopedEnv registry("QUILLMERE_REGISTRY_DIR", folder.Path());
    for (const auto& [name, value] : settings)
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Quillmere 3D Screensaver", name,
                                      "2: " + std::to_string(value), true),
                  S_OK)
            << name;
}

// A saved picture's first surface (B, G, R, A bytes); empty when it does not decode.
inline Platform::SImageSurface DecodePicture(const std::string& bytes)
{
    Platform::SImageFile image;
    EXPECT_TRUE(
        SUCCEEDED(Platform::DecodeImageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image)));
    return image.surfaces.empty() ? Platform::SImageSurface{} : image.surfaces.front();
}

}  // namespace ViewerTest
