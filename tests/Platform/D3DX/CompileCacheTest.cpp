// The compile cache on disk: off until switched on, an outcome only for exactly the input that made it,
// and a damaged or foreign file, or an outcome the caller finds unsound, read as a miss, reported once and
// removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "Platform/D3DX/CompileCache.h"
#include "Support/DiagnosticsWatch.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

namespace {

using namespace Platform::D3DX;

bool Any(std::string_view)
{
    return true;
}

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
    EXPECT_FALSE(LookUpCompiled("hlsl", "input", Any, outcome));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(CompileCacheTest, GivesAnOutcomeForExactlyTheInputAndKindThatMadeIt)
{
    EnableCompileCache(folder.Path() + "/shaders/build");
    const std::string input("float4 main() : COLOR { return 1; }\0with a zero", 46);
    StoreCompiled("hlsl", input, std::string("code\0bytes", 10));
    std::string outcome;
    ASSERT_TRUE(LookUpCompiled("hlsl", input, Any, outcome));
    EXPECT_EQ(outcome, std::string("code\0bytes", 10));
    EXPECT_FALSE(LookUpCompiled("glsl", input, Any, outcome)) << "another kind";
    EXPECT_FALSE(LookUpCompiled("hlsl", input + " ", Any, outcome)) << "another input";
    EnableCompileCache(folder.Path() + "/shaders/other build");
    EXPECT_FALSE(LookUpCompiled("hlsl", input, Any, outcome)) << "another build's folder";
}

TEST_F(CompileCacheTest, ADamagedOrForeignFileIsAMissReportedOnceAndRemoved)
{
    EnableCompileCache(folder.Path());
    StoreCompiled("glsl", "input", "outcome");
    const std::filesystem::path file = OnlyFile();
    EXPECT_EQ(file.string(), CompiledEntryPath("glsl", "input"));
    const std::string genuine = TestSupport::ReadFile(file);
    std::vector<std::pair<std::string, std::string>> damages = {
        {"cut short", genuine.substr(0, genuine.size() - 1)},
        {"one byte more", genuine + "x"},
        {"the magic alone", "QMSC2\n"},
        {"empty", ""},
    };
    // One bit flipped anywhere: in the magic, the digest, the framing, the key or the outcome.
    for (size_t bit = 0; bit < genuine.size() * 8; ++bit) {
        std::string flipped = genuine;
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << bit % 8));
        damages.emplace_back("bit " + std::to_string(bit) + " flipped", flipped);
    }
    const TestSupport::DiagnosticsWatch diagnostics;
    for (const auto& [what, damaged] : damages) {
        TestSupport::WriteFile(file, damaged);
        std::string outcome;
        EXPECT_FALSE(LookUpCompiled("glsl", "input", Any, outcome)) << what;
        EXPECT_FALSE(std::filesystem::exists(file)) << what << ": the damaged file is removed";
    }
    ASSERT_EQ(diagnostics.Lines().size(), 1u) << "reported once";
    EXPECT_NE(diagnostics.Lines()[0].find(file.filename().string()), std::string::npos) << diagnostics.Lines()[0];

    // The compilation that follows stores a sound file in its place.
    StoreCompiled("glsl", "input", "outcome");
    std::string outcome;
    EXPECT_TRUE(LookUpCompiled("glsl", "input", Any, outcome));
    EXPECT_EQ(outcome, "outcome");
}

// A whole file whose outcome the compilation could not have given (a writer other than this cache, or a
// damage the digest was made over) is no more trusted than a damaged one.
TEST_F(CompileCacheTest, AnOutcomeTheCallerFindsUnsoundIsAMissAndRemoved)
{
    EnableCompileCache(folder.Path());
    StoreCompiled("hlsl", "input", "unsound");
    const auto sound = [](std::string_view outcome) { return outcome != "unsound"; };
    const TestSupport::DiagnosticsWatch diagnostics;
    std::string outcome;
    EXPECT_FALSE(LookUpCompiled("hlsl", "input", sound, outcome));
    EXPECT_TRUE(outcome.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_EQ(diagnostics.Lines().size(), 1u);
    StoreCompiled("hlsl", "input", "sound");
    EXPECT_TRUE(LookUpCompiled("hlsl", "input", sound, outcome));
    EXPECT_EQ(outcome, "sound");
    EXPECT_EQ(diagnostics.Lines().size(), 1u) << "a missing file is a plain miss";
    EXPECT_FALSE(LookUpCompiled("hlsl", "other input", sound, outcome));
    EXPECT_EQ(diagnostics.Lines().size(), 1u);
}

// Whatever else stands at an entry's path is read without waiting on it: a FIFO there is a miss at once.
TEST_F(CompileCacheTest, AFifoInPlaceOfAFileIsAMissWithoutWaiting)
{
    EnableCompileCache(folder.Path());
    ASSERT_EQ(mkfifo(CompiledEntryPath("glsl", "input").c_str(), 0600), 0);
    std::string outcome;
    EXPECT_FALSE(LookUpCompiled("glsl", "input", Any, outcome));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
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
