/*
 * Checks the general helpers against exact expectations: formatting into a text of bounded size,
 * the fast square root and angle functions, splitting text at line breaks, and reading string
 * lists and file facts. The string-list fixture writes two files into a temporary folder and
 * mounts that folder on the main storage in SetUp, removing it in TearDown, so files can be found
 * by name only while a test runs. The file queries instead use plain paths into their own
 * temporary folder.
 */
#include "Utils/Helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "TestFolders.h"
#include "Utils/FastMath.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

using testing::ElementsAre;

namespace {

TEST(FormatStringTest, ReturnsWholeTextsUpTo4090Characters)
{
    EXPECT_EQ(FormatString("%s=%d, %.2f", "speed", 3, 0.5f), "speed=3, 0.50");
    const std::string format = "%s";
    EXPECT_EQ(FormatString(format, "text"), "text");
    EXPECT_EQ(FormatString("plain"), "plain");

    // Texts of up to 4090 characters come back whole; from 4091 on, the result is empty rather
    // than cut, and a field width alone can push the output over.
    for (size_t length : {4089u, 4090u}) {
        const std::string text(length, 'q');
        EXPECT_EQ(FormatString("%s", text.c_str()), text) << length;
    }
    for (size_t length : {4091u, 4096u, 10000u}) {
        const std::string text(length, 'q');
        EXPECT_EQ(FormatString("%s", text.c_str()), "") << "never a cut text: " << length;
    }
    EXPECT_EQ(FormatString("%4091d", 7), "");
}

TEST(FastSqrtTest, ExactWhereTheTableHoldsTheValue)
{
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(FastSqrt(2.0f), std::sqrt(2.0f));
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);

    // Every number whose 8 lowest mantissa bits are zero is looked up exactly, at any exponent.
    for (uint32_t entry = 0; entry < 65536; entry += 7) {
        for (uint32_t exponent : {0x3F800000u, 0x30000000u, 0x4E000000u}) {
            // Keeping the top byte of the exponent pattern and moving the 16-bit entry to bits 8
            // to 23 covers the lowest exponent bit and the top 15 mantissa bits; for instance
            // (0x3F800000 & 0xFF000000) | (0x8000 << 8) gives 0x3F800000 again. Clearing the sign
            // bit keeps every value positive.
            const uint32_t bits = ((exponent & 0xFF000000u) | (entry << 8)) & 0x7FFFFFFFu;
            const float value = std::bit_cast<float>(bits);
            ASSERT_EQ(FastSqrt(value), static_cast<float>(std::sqrt(double(value)))) << value;
        }
    }
}

TEST(FastSqrtTest, KeepsAbout15BitsElsewhere)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> distribution(0.0f, 1e6f);
    for (int i = 0; i < 10000; ++i) {
        const float value = distribution(random);
        const double exact = std::sqrt(double(value));
        // The allowed error is relative, the exact root times 2^-15, so large and small values are
        // held to the same number of bits.
        EXPECT_NEAR(FastSqrt(value), exact, exact * std::ldexp(1.0, -15)) << value;
    }
}

TEST(Atan2fTest, QuadrantsAndAxes)
{
    const float pi = std::numbers::pi_v<float>;
    EXPECT_EQ(Atan2f(1, 0), pi / 2);
    EXPECT_EQ(Atan2f(0, -1), pi);
    EXPECT_EQ(Atan2f(-1, -1), -3 * pi / 4);
    EXPECT_EQ(Atan2f(0, 1), 0.0f);
    // A negative zero y with a negative x gives -pi rather than pi, so the sign of zero is kept.
    EXPECT_EQ(Atan2f(-0.0f, -1), -pi);
}

TEST(WrapAngleTest, ResultLiesInZeroToTwoPi)
{
    const float twoPi = 2 * std::numbers::pi_v<float>;
    struct {
        float angle;
        float expected;
    } cases[] = {{0, 0}, {1, 1}, {twoPi + 1, 1}, {-1, twoPi - 1}, {-1e-9f, 0}};
    for (const auto& c : cases) {
        const float wrapped = WrapAngle(c.angle);
        EXPECT_NEAR(wrapped, c.expected, 1e-5f) << c.angle;
        EXPECT_GE(wrapped, 0.0f);
        EXPECT_LT(wrapped, twoPi);
    }
}

struct SplitCase {
    const char* text;
    std::vector<std::string> pieces;
};

class SplitAtLineBreaksTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtLineBreaksTest, RunsOfBreaksSeparateOnce)
{
    EXPECT_EQ(SplitAtLineBreaks(GetParam().text), GetParam().pieces);
}

// One break of any kind (\r\n, \n or \r) separates pieces, a run of breaks separates only once,
// and a break at the very start or end adds an empty piece there.
INSTANTIATE_TEST_SUITE_P(Texts, SplitAtLineBreaksTest,
                         testing::Values(SplitCase{"a\r\nb\r\nc", {"a", "b", "c"}},
                                         SplitCase{"a\r\nb\r\nc\r\n", {"a", "b", "c", ""}},
                                         SplitCase{"a\r\nb\r\n\r\nc", {"a", "b", "c"}},
                                         SplitCase{"\r\na\nb\rc", {"", "a", "b", "c"}},
                                         SplitCase{"single", {"single"}}));

class ReadStringsFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected lines show the blank line inside dropped and the final break giving an
        // empty last line.
        folder.Write("List.txt", "Oak\r\nBirch\r\n\r\nPine\r\n");
        folder.Write("Empty.txt", "");
        disk.SetRoot(folder.Path().c_str());
        Storage::CMainStorage::GetInstance()->AddStorage(&disk, false);
    }
    void TearDown() override { Storage::CMainStorage::GetInstance()->RemoveStorage(&disk); }

    TempFolder folder;
    Storage::CDiskStorage disk;
};

TEST_F(ReadStringsFileTest, ReadsResourcesAndMountedFiles)
{
    // The vector starts with a line that must be replaced, not appended to; names.txt is not in
    // the temporary folder, and list.TXT finds List.txt despite the different letter case.
    std::vector<std::string> lines = {"old"};
    ReadStringsFile("names.txt", &lines);
    EXPECT_THAT(lines, ElementsAre("alpha", "beta", "gamma"));
    ReadStringsFile("list.TXT", &lines);
    EXPECT_THAT(lines, ElementsAre("Oak", "Birch", "Pine", ""));
}

TEST_F(ReadStringsFileTest, MissingOrEmptyFilesAreLoggedAndChangeNothing)
{
    // A missing file and an empty one are treated alike: the vector keeps its content and an error
    // line naming the file is logged.
    for (const char* name : {"Missing.txt", "Empty.txt"}) {
        std::vector<std::string> lines = {"kept"};
        ReadStringsFile(name, &lines);
        EXPECT_THAT(lines, ElementsAre("kept"));
        EXPECT_THAT(g_Log.GetText(),
                    testing::HasSubstr("Error: Failed to open strings file name \"" + std::string(name) + "\".\n"));
    }
}

TEST(FileQueryTest, ExistenceAndLength)
{
    TempFolder folder;
    folder.Write("five.bin", "12345");
    bool exists = false;
    EXPECT_EQ(GetFileLength(folder.File("five.bin").c_str(), &exists), 5);
    EXPECT_TRUE(exists);
    EXPECT_EQ(GetFileLength(folder.File("none.bin").c_str(), &exists), 0);
    EXPECT_FALSE(exists);
    // The exists pointer may be null when only the length is wanted; for a missing file the length
    // is 0.
    EXPECT_EQ(GetFileLength(folder.File("five.bin").c_str(), nullptr), 5);

    EXPECT_TRUE(FileExists(folder.File("five.bin").c_str()));
    EXPECT_TRUE(FileExists(folder.Path().c_str())) << "a folder counts";
    EXPECT_FALSE(FileExists(folder.File("none.bin").c_str()));
}

}  // namespace
