// The compile cache on disk: off until switched on, an outcome only for exactly the input that made it,
// and a damaged or foreign file read as a miss.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "Platform/D3DX/CompileCache.h"
#include "Support/TempFolder.h"

namespace {

using namespace Platform::D3DX;

class CompileCacheTest : public ::testing::Test {
protected:
    void TearDown() override { EnableCompileCache(""); }

    // The one file in the cache folder.
    std::filesystem::path OnlyFile() const
    {
        std::filesystem::path found;
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            found = entry.path();
            ++count;
        }
        EXPECT_EQ(count, 1);
        return found;
    }

    TestSupport::TempFolder folder{"compile-cache"};
};

TEST_F(CompileCacheTest, IsOffUntilAProgramSwitchesItOn)
{
    std::string outcome;
    StoreCompiled("hlsl", "input", "outcome");
    EXPECT_FALSE(LookUpCompiled("hlsl", "input", outcome));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(CompileCacheTest, GivesAnOutcomeForExactlyTheInputAndKindThatMadeIt)
{
    EnableCompileCache(folder.Path() + "/shaders/build");
    const std::string input("float4 main() : COLOR { return 1; }\0with a zero", 46);
    StoreCompiled("hlsl", input, std::string("code\0bytes", 10));
    std::string outcome;
    ASSERT_TRUE(LookUpCompiled("hlsl", input, outcome));
    EXPECT_EQ(outcome, std::string("code\0bytes", 10));
    EXPECT_FALSE(LookUpCompiled("glsl", input, outcome)) << "another kind";
    EXPECT_FALSE(LookUpCompiled("hlsl", input + " ", outcome)) << "another input";
    EnableCompileCache(folder.Path() + "/shaders/other build");
    EXPECT_FALSE(LookUpCompiled("hlsl", input, outcome)) << "another build's folder";
}

TEST_F(CompileCacheTest, ADamagedOrForeignFileIsAMiss)
{
    EnableCompileCache(folder.Path());
    StoreCompiled("glsl", "input", "outcome");
    const std::filesystem::path file = OnlyFile();
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string other = [&] {
        std::string changed = bytes;
        changed[changed.find("input")] = 'I';
        return changed;
    }();
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), bytes + "x", other, std::string("QMSC1\n")}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        std::string outcome;
        EXPECT_FALSE(LookUpCompiled("glsl", "input", outcome)) << damaged.size() << " bytes";
    }
}

TEST_F(CompileCacheTest, TheDefaultFolderIsPerBuildInTheUsersCacheFolder)
{
    TestSupport::ScopedEnv cache("XDG_CACHE_HOME", folder.Path().c_str());
    EXPECT_TRUE(
        std::regex_match(DefaultCompileCacheFolder(),
                         std::regex(std::regex_replace(folder.Path(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                    "/quillmere/shaders/[0-9a-f]{40}")));
}

}  // namespace
