#include "TestStores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class CRedirectedStores : public testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/quillmere-settings-tests-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        setenv("QUILLMERE_REGISTRY_DIR", (m_Folder + "/registry").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_Folder + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Folder + "/config").c_str(), 1);
        std::filesystem::create_directories(m_Folder + "/registry");
    }

    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    const std::string& Folder() const { return m_Folder; }

private:
    std::string m_Folder;
};

CRedirectedStores* const g_pStores =
    static_cast<CRedirectedStores*>(testing::AddGlobalTestEnvironment(new CRedirectedStores));

}  // namespace

const std::string& TestStoreFolder()
{
    return g_pStores->Folder();
}
