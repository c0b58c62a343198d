// The application clock and the small registry and text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "Platform/Registry/Registry.h"
#include "Support/TempFolder.h"
#include "Platform/Win32/Time.h"
#include "Utils/DXUtil/DXUtil.h"

namespace {

// The performance counter's reading in seconds, the count divided by ticks per second, used to
// bound what the clock may report.
double CounterSeconds()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

// The clock is process-wide, so one test follows it from before its first start. Durations are only ever
// compared with the counter read around the calls, never with fixed amounts of time.
TEST(DXUtilTimer, StartsAtZeroStandsStillWhileStoppedAndContinues)
{
    // Before the first start the time is the counter's own.
    const double before = CounterSeconds();
    const float unstarted = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    const double after = CounterSeconds();
    // Before any start the clock reports the raw counter in seconds, a large number, so the bounds
    // allow a relative 0.1% for float rounding.
    EXPECT_GE(unstarted, static_cast<float>(before) * 0.999f);
    EXPECT_LE(unstarted, static_cast<float>(after) * 1.001f);

    const double startedAt = CounterSeconds();
    // Starting answers 0, and the running time can be no more than the counter time passed since
    // just before the start, with 1 ms of slack.
    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerStart), 0.0f);
    const float running = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    EXPECT_GE(running, 0.0f);
    EXPECT_LE(running, static_cast<float>(CounterSeconds() - startedAt) + 1e-3f);

    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerStop), 0.0f);
    const float stopped = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    // A 20 ms sleep while stopped must leave the reading exactly unchanged.
    Sleep(20);
    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerGetAppTime), stopped);

    // Starting again continues from the time of the stop: the pause does not count.
    const double restartedAt = CounterSeconds();
    DXUtil::Timer(DXUtil::kTimerStart);
    const float continued = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    const double readAt = CounterSeconds();
    EXPECT_GE(continued, stopped);
    // The time gained after restarting is bounded by the counter time around the restart, so the
    // stopped stretch added nothing.
    EXPECT_LE(continued - stopped, static_cast<float>(readAt - restartedAt) + 1e-3f);

    // Each of these command values answers -1.
    for (int command : {0, 3, 4, 6, -1})
        EXPECT_EQ(DXUtil::Timer(command), -1.0f) << command;
}

class DXUtilRegistry : public testing::Test {
protected:
    void SetUp() override
    {
        // RegCreateKeyExA opens the key when it already exists, so SetUp succeeds on every run.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\DXUtilTest", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key); }

    HKEY key = nullptr;

private:
    // Members are built in declaration order, so the temporary folder exists before the
    // environment variable is pointed at it, and both are in place before SetUp creates the key;
    // destruction runs in reverse, restoring the variable before the folder goes.
    TestSupport::TempFolder m_folder{"quillmere-dxutil"};
    TestSupport::ScopedEnv m_registry{"QUILLMERE_REGISTRY_DIR", m_folder.Path()};
};

TEST_F(DXUtilRegistry, ValuesRoundTripAndMissingOnesReadAsTheDefault)
{
    // Sixteen bytes: the later 20-character text cannot fit with its terminator, so reading it
    // falls back to the default yet still answers S_OK.
    char text[16];
    EXPECT_EQ(DXUtil::ReadRegString(key, "Name", text, sizeof text, "default"), S_OK);
    EXPECT_STREQ(text, "default");
    EXPECT_EQ(DXUtil::WriteRegString(key, "Name", "a longer stored text"), S_OK);
    EXPECT_EQ(DXUtil::ReadRegString(key, "Name", text, sizeof text, "default"), S_OK);
    EXPECT_STREQ(text, "default") << "a value that does not fit is not read";
    EXPECT_EQ(DXUtil::WriteRegString(key, "Name", "stored"), S_OK);
    EXPECT_EQ(DXUtil::ReadRegString(key, "Name", text, sizeof text, "default"), S_OK);
    EXPECT_STREQ(text, "stored");

    DWORD number = 0;
    EXPECT_EQ(DXUtil::ReadRegInt(key, "Number", &number, 42), S_OK);
    EXPECT_EQ(number, 42u);
    EXPECT_EQ(DXUtil::WriteRegInt(key, "Number", 7), S_OK);
    EXPECT_EQ(DXUtil::ReadRegInt(key, "Number", &number, 42), S_OK);
    EXPECT_EQ(number, 7u);
    BOOL flag = FALSE;
    EXPECT_EQ(DXUtil::WriteRegBool(key, "Flag", TRUE), S_OK);
    EXPECT_EQ(DXUtil::ReadRegBool(key, "Flag", &flag, FALSE), S_OK);
    EXPECT_EQ(flag, TRUE);
    // A string is not a number.
    EXPECT_EQ(DXUtil::ReadRegInt(key, "Name", &number, 9), S_OK);
    EXPECT_EQ(number, 9u);

    // Reading before any write yields the default passed in; after the write a different default
    // is passed, so a match proves the stored value was read.
    const GUID stored = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID fallback = {};
    GUID read = {};
    EXPECT_EQ(DXUtil::ReadRegGuid(key, "Guid", &read, stored), S_OK);
    EXPECT_EQ(std::memcmp(&read, &stored, sizeof read), 0);
    EXPECT_EQ(DXUtil::WriteRegGuid(key, "Guid", stored), S_OK);
    EXPECT_EQ(DXUtil::ReadRegGuid(key, "Guid", &read, fallback), S_OK);
    EXPECT_EQ(std::memcmp(&read, &stored, sizeof read), 0);
}

TEST(DXUtilText, ConversionsStopAtTheCountAndAtTheTextsEnd)
{
    wchar_t wide[8];
    std::wmemset(wide, L'#', 8);
    // The count includes the terminator: 5 gives four characters and an end, so the conversion
    // stops inside the text.
    DXUtil::AnsiToWide(wide, "caf\xE9 au lait", 5);
    EXPECT_EQ(std::wstring(wide), L"caf\u00E9");
    // A count beyond the text does not read past its end.
    std::wmemset(wide, L'#', 8);
    DXUtil::AnsiToWide(wide, "ab", 8);
    EXPECT_EQ(std::wstring(wide), L"ab");
    DXUtil::AnsiToWide(wide, "whole", -1);
    EXPECT_EQ(std::wstring(wide), L"whole");
    // A null destination and a zero count write nothing; the check after them finds the buffer
    // still holding the earlier result.
    DXUtil::AnsiToWide(nullptr, "x", 2);
    DXUtil::AnsiToWide(wide, "x", 0);
    EXPECT_EQ(std::wstring(wide), L"whole");

    char text[8];
    // Wide to narrow follows the same rule: a count of 5 leaves four characters and a terminator.
    DXUtil::WideToAnsi(text, L"\u00FCber alles", 5);
    EXPECT_STREQ(text, "\xFC"
                       "ber");
    DXUtil::WideToAnsi(text, L"all", -1);
    EXPECT_STREQ(text, "all");

    char copy[8] = "#######";
    // Unlike the conversions, CopyAnsi copies exactly count characters with no terminator when the
    // count ends inside the text; -1 copies the whole text with its end.
    DXUtil::CopyAnsi(copy, "abc", 2);
    EXPECT_EQ(std::string(copy, 7), "ab#####") << "no terminator within the count";
    DXUtil::CopyAnsi(copy, "abc", -1);
    EXPECT_STREQ(copy, "abc");
    DXUtil::CopyAnsi(nullptr, "abc", -1);
}
