#include "TestFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string MakeTempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-utils-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

// Points the registry store and the XDG folders into a temporary folder before anything reads them.
struct RedirectedStores {
    RedirectedStores() : root(MakeTempFolder())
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

TempFolder::TempFolder() : m_Path(MakeTempFolder())
{
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& content) const
{
    const std::filesystem::path path = File(name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
