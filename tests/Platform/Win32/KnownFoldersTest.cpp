/*
 * Checks the folder lookups built on XDG variables, each set for one scope by a ScopedEnv. A
 * variable counts only when it holds an absolute path. Otherwise the config and state folders fall
 * back under HOME, while the runtime folder has no fallback and comes back empty. CreateFolders is
 * expected to build every missing parent and to succeed again on a folder that already exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Win32/KnownFolders.h"
#include "Support/TempFolder.h"

using TestSupport::ScopedEnv;

TEST(KnownFolders, XdgVariablesWinOnlyWhenAbsolute)
{
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(Platform::XdgConfigHome(), "/cfg");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(Platform::XdgConfigHome(), "/home/tester/.config");
    }
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    // With XDG_STATE_HOME unset, the state folder becomes HOME plus .local/state, and
    // ProductFolder adds the program's own folder name to it.
    EXPECT_EQ(Platform::ProductFolder(Platform::XdgStateHome()), "/home/tester/.local/state/quillmere");
}

TEST(KnownFolders, RuntimeFolderHasNoSharedFallback)
{
    ScopedEnv temp("TMPDIR", "/var/tmp");
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/run"}) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(Platform::XdgRuntimeDir(), "") << (value ? value : "(unset)");
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(Platform::XdgRuntimeDir(), "/run/user/1000");
}

TEST(KnownFolders, CreateFoldersMakesMissingParents)
{
    const TestSupport::TempFolder root("qm-folders");
    const std::string deep = root.File("a/b/c");
    EXPECT_TRUE(Platform::CreateFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(Platform::CreateFolders(deep));
}
