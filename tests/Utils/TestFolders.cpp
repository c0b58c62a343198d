#include "TestFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

// Points the registry store and the XDG folders into a temporary folder before anything reads them.
struct RedirectedStores {
    RedirectedStores() : root(TestSupport::MakeTempFolder("quillmere-utils"))
    {
        setenv("QUILLMERE_REGISTRY_DIR", (root + "/registry").c_str(), 1);
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    }
    ~RedirectedStores()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
} g_RedirectedStores;

}  // namespace
