/*
 * Registers one gtest global environment during static initialization, so its SetUp runs before
 * any test. SetUp makes a temporary folder, points the registry and the XDG state and
 * configuration variables into subfolders of it, and creates the registry subfolder.
 * TestStoreFolder hands tests that path, and TearDown drops the folder after all tests.
 */
#include "TestStores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Support/TempFolder.h"

namespace {

class CRedirectedStores : public testing::Environment {
public:
    void SetUp() override
    {
        m_Temp.emplace("quillmere-settings-tests");
        m_Folder = m_Temp->Path();
        setenv("QUILLMERE_REGISTRY_DIR", (m_Folder + "/registry").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_Folder + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Folder + "/config").c_str(), 1);
        std::filesystem::create_directories(m_Folder + "/registry");
    }

    void TearDown() override { m_Temp.reset(); }

    const std::string& Folder() const { return m_Folder; }

private:
    std::optional<TestSupport::TempFolder> m_Temp;
    std::string m_Folder;
};

// gtest takes ownership of the environment and returns the same pointer, so the cast back recovers
// its type.
CRedirectedStores* const g_pStores =
    static_cast<CRedirectedStores*>(testing::AddGlobalTestEnvironment(new CRedirectedStores));

}  // namespace

const std::string& TestStoreFolder()
{
    return g_pStores->Folder();
}
