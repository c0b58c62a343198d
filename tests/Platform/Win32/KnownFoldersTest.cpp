#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include "Platform/Win32/KnownFolders.h"

namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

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
    EXPECT_EQ(Platform::ProductFolder(Platform::XdgStateHome()), "/home/tester/.local/state/quillmere");
}

TEST(KnownFolders, CreateFoldersMakesMissingParents)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qm-folders-" + std::to_string(getpid()));
    const std::string deep = (root / "a" / "b" / "c").string();
    EXPECT_TRUE(Platform::CreateFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(Platform::CreateFolders(deep));
    std::filesystem::remove_all(root);
}
