/*
 * Checks the logging layer: each message's lines are stamped with one time, runs of identical
 * lines are capped, a line limit holds messages back, and a log can be mirrored to a file that
 * other writers share. Stamps differ from run to run, so most expectations first replace each one
 * by "@" through Unstamped or count them through Stamps, both built on one pattern. Most tests
 * make their own CLogFile, while the global g_Log is shared, so tests using it compare only text
 * added after a known point or search for a substring.
 */
#include "Utils/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "Platform/Win32/Diagnostics.h"
#include "Platform/Win32/Files.h"
#include "Support/Files.h"
#include "TestFolders.h"

namespace {

// Hours, minutes and seconds as two digits, milliseconds as four, then a spaced dash; for 14 h 3
// min 27 s 512 ms this is "14:03:27:0512 - ".
const char kStampPattern[] = R"(\d\d:\d\d:\d\d:\d{4} - )";

std::vector<std::string> Stamps(const std::string& text)
{
    std::vector<std::string> stamps;
    const std::regex stamp(kStampPattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), stamp); it != std::sregex_iterator(); ++it)
        stamps.push_back(it->str());
    return stamps;
}

// The text with every stamp replaced by "@", so that expectations need not know the time.
std::string Unstamped(const std::string& text)
{
    return std::regex_replace(text, std::regex(kStampPattern), "@");
}

struct StampCase {
    const char* message;
    // atLineStart is the state passed in and nowAtLineStart the state AddLogTimeStamps is expected
    // to return for the next message.
    bool atLineStart;
    const char* expected;  // "@" stands for the stamp
    bool nowAtLineStart;
};

class AddLogTimeStampsTest : public testing::TestWithParam<StampCase> {};

TEST_P(AddLogTimeStampsTest, StampsEveryLineStartWithOneTime)
{
    const StampCase& c = GetParam();
    // SYSTEMTIME orders its fields as year, month, weekday, day, hour, minute, second and
    // millisecond, so only the last four show in the stamp.
    const SYSTEMTIME time = {2024, 3, 0, 5, 14, 3, 27, 512};
    std::string message = c.message;
    const bool atLineStart = AddLogTimeStamps(message, c.atLineStart, time);

    std::string expected = c.expected;
    for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + 1))
        expected.replace(at, 1, "14:03:27:0512 - ");
    EXPECT_EQ(message, expected);
    EXPECT_EQ(atLineStart, c.nowAtLineStart);
}

// A stamp goes before the message when it starts a line, even an empty message, and after each \n
// that has text after it; a closing \n adds none but leaves the next message at a line start.
INSTANTIATE_TEST_SUITE_P(Messages, AddLogTimeStampsTest,
                         testing::Values(StampCase{"a\nb\n", true, "@a\n@b\n", true},
                                         StampCase{"abc", true, "@abc", false},
                                         StampCase{"def\n", false, "def\n", true}, StampCase{"", true, "@", false},
                                         StampCase{"\n", true, "@\n", true},
                                         StampCase{"x\r\ny\r\n", true, "@x\r\n@y\r\n", true},
                                         StampCase{"a\n\nb", false, "a\n@\n@b", false}));

TEST(LogPrintfTest, StampsLinesAndContinuesUnfinishedLines)
{
    CLogFile log;
    LogPrintf(&log, "a\nb\n");
    LogPrintf(&log, "abc");
    // The reference overload behaves like the pointer one; "def" continues the unfinished "abc"
    // line without a stamp, so there are four stamps in all.
    LogPrintf(log, "%s\n", "def");
    LogPrintf(&log, "x\r\n");

    const std::string text = log.GetText();
    EXPECT_EQ(Unstamped(text), "@a\n@b\n@abcdef\n@x\r\n");
    const std::vector<std::string> stamps = Stamps(text);
    ASSERT_EQ(stamps.size(), 4u);
    // The first message's two lines share one stamp because the time is taken once per message.
    EXPECT_EQ(stamps[0], stamps[1]) << "one message, one time";
    EXPECT_TRUE(log.IsAtLineStart());
}

TEST(LogPrintfTest, CutsLongMessagesBeforeStamping)
{
    CLogFile log;
    const std::string longText(20000, 'x');
    LogPrintf(&log, "%s", longText.c_str());
    // The cut happens before stamping, so exactly kMaxLogMessageLength characters follow the
    // stamp.
    EXPECT_EQ(Unstamped(log.GetText()), "@" + std::string(kMaxLogMessageLength, 'x'));
}

size_t CountCopies(const std::string& text, const std::string& line)
{
    size_t copies = 0;
    // The search resumes one character after each hit, so overlapping copies would also count.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++copies;
    return copies;
}

TEST(LogPrintfTest, RunsOfRepeatedLinesAreCappedWithANoticeAndACount)
{
    CLogFile log;
    for (int i = 0; i < 250; ++i)
        LogPrintf(&log, "Error in %s, line %u\n", "Water.cpp", 42u);
    LogPrintf(&log, "next\n");
    const std::string text = log.GetText();
    // Of 250 copies only kMaxRepeats are written, and the notice says 100; it follows the last
    // kept copy, and the next different message first brings the count of the other 150.
    EXPECT_EQ(CountCopies(text, "Error in Water.cpp, line 42\n"), CLog::kMaxRepeats);
    EXPECT_EQ(Stamps(text).size(), CLog::kMaxRepeats + 3) << "the notice, the count and the next line";
    EXPECT_THAT(Unstamped(text), testing::EndsWith("@The message above was logged 100 times in a row; further "
                                                   "copies of it are left out.\n"
                                                   "@150 further copies of that message were left out.\n@next\n"));
}

// A message that recurs for good reason, with others between, is never left out.
TEST(LogPrintfTest, RepeatsWithOtherMessagesBetweenAreAllWritten)
{
    CLogFile log;
    for (int i = 0; i < 250; ++i) {
        LogPrintf(&log, "Error in %s, line %u\n", "Water.cpp", 42u);
        LogPrintf(&log, "frame %d\n", i);
    }
    const std::string text = log.GetText();
    EXPECT_EQ(CountCopies(text, "Error in Water.cpp, line 42\n"), 250u);
    // 500 stamps, since each of the 500 messages is a single line.
    EXPECT_EQ(Stamps(text).size(), 500u);
}

// A line that completes an earlier fragment is never swallowed, so the next message starts its own line.
TEST(LogPrintfTest, LinesCompletingAFragmentAreNeverLeftOut)
{
    CLogFile log;
    for (unsigned i = 0; i < CLog::kMaxRepeats + 5; ++i)
        LogPrintf(&log, "same\n");
    // The held count of 5 is written before this fragment; "same\n" then finishes the "start of "
    // line, so it is not taken as a sixth repeat.
    LogPrintf(&log, "start of ");
    LogPrintf(&log, "same\n");
    LogPrintf(&log, "after\n");
    EXPECT_THAT(Unstamped(log.GetText()), testing::EndsWith("@5 further copies of that message were left out.\n"
                                                            "@start of same\n@after\n"));
}

TEST(LogPrintfTest, UnfinishedLinesAreNotCapped)
{
    CLogFile log;
    // No message ends a line, so nothing counts as a repeated line and all 150 dots stay on one
    // stamped line.
    for (int i = 0; i < 150; ++i)
        LogPrintf(&log, ".");
    EXPECT_EQ(Unstamped(log.GetText()), "@" + std::string(150, '.'));
}

TEST(LogPrintfTest, ThreadsNeverMixWithinAMessage)
{
    CLogFile log;
    constexpr int kMessages = 400;
    auto writer = [&log](int thread) {
        for (int i = 0; i < kMessages; ++i)
            LogPrintf(&log, "begin %d-%d\n%s\nend %d-%d\n", thread, i, std::string(200, 'a' + thread).c_str(), thread,
                      i);
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();

    const std::string text = Unstamped(log.GetText());
    // Each message has three stamped lines; the groups tie the thread and index of begin and end
    // together and the letter run to the thread.
    const std::regex message(R"(@begin (\d)-(\d+)\n@([a-z]+)\n@end (\d)-(\d+)\n)");
    size_t count = 0;
    size_t position = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), message), end; it != end; ++it, ++count) {
        const std::smatch& m = *it;
        // Matches must follow each other with no gap, so any line of the other thread inside a
        // message breaks the chain here.
        ASSERT_EQ(static_cast<size_t>(m.position()), position) << "a message was broken up";
        EXPECT_EQ(m[1], m[4]);
        EXPECT_EQ(m[2], m[5]);
        EXPECT_EQ(m[3], std::string(200, 'a' + std::stoi(m[1])));
        position += m.length();
    }
    EXPECT_EQ(count, 2u * kMessages);
    // The whole text is covered by complete messages, 800 of them.
    EXPECT_EQ(position, text.size());
}

TEST(LogPrintfTest, ReportsOfThePlatformLayerReachTheLog)
{
    // The report carries no line break of its own; the log adds one.
    Platform::ReportDiagnostic("Registry store \"%s\" is corrupt (%s)", "/tmp/x.json", "cut short");
    EXPECT_THAT(g_Log.GetText(), testing::HasSubstr("Registry store \"/tmp/x.json\" is corrupt (cut short)\n"));
}

TEST(CLogFileTest, LineLimitSuspendsAndHoldsBackTheLastTenMessages)
{
    CLogFile log;
    log.SetMaxLines(3);
    for (int i = 1; i <= 18; ++i)
        log.Write(("m" + std::to_string(i) + "\n").c_str());
    const std::string warning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
    // With a limit of 3, m1 to m3 are written and the warning follows; m4 to m8 are lost and only
    // the last ten, m9 to m18, are held back.
    EXPECT_EQ(log.GetText(), "m1\nm2\nm3\n" + warning);

    // A limit of -1 lifts it and writes the held messages after the warning; later writes go
    // straight through.
    log.SetMaxLines(-1);
    std::string expected = "m1\nm2\nm3\n" + warning;
    for (int i = 9; i <= 18; ++i)
        expected += "m" + std::to_string(i) + "\n";
    EXPECT_EQ(log.GetText(), expected);

    log.Write("after\n");
    EXPECT_EQ(log.GetText(), expected + "after\n");
}

TEST(CLogFileTest, APositiveLimitKeepsTheBacklogHeld)
{
    CLogFile log;
    log.SetMaxLines(0);
    log.Write("held 1\n");
    log.Write("held 2\n");
    // A positive limit lets new writes through but does not release the held messages; only -1
    // does, and they then follow what was written meanwhile.
    log.SetMaxLines(5);
    log.Write("written\n");
    EXPECT_EQ(log.GetText(), "written\n");
    log.SetMaxLines(-1);
    EXPECT_EQ(log.GetText(), "written\nheld 1\nheld 2\n");
}

class LogFileTest : public testing::Test {
protected:
    TempFolder folder;
    // Each test gets a fresh temporary folder and a log path inside it.
    std::string path = folder.File("Quillmere.log");
};

TEST_F(LogFileTest, FileHoldsOnlyWhatWasWrittenWhileOpenWithCrLfLineEnds)
{
    CLogFile log;
    LogPrintf(&log, "before\n");
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_TRUE(log.IsFileOpen());
    LogPrintf(&log, "one\ntwo\n");
    log.Write("plain\r\n");
    log.Close();
    LogPrintf(&log, "after\n");

    // The file gets only what was written between Open and Close, with each \n written as \r\n
    // even after an \r already there; the memory text keeps everything with its own line ends, and
    // Write adds no stamp.
    EXPECT_EQ(Unstamped(TestSupport::ReadFile(path)), "@one\r\n@two\r\nplain\r\r\n");
    EXPECT_EQ(Unstamped(log.GetText()), "@before\n@one\n@two\nplain\r\n@after\n");
    EXPECT_FALSE(log.IsFileOpen());
    EXPECT_EQ(log.GetFileName(), Platform::ToWindowsPath(path)) << "the full path, kept after the close";
}

TEST_F(LogFileTest, AMessageWithManyLinesReachesTheFileWhole)
{
    CLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    std::string message;
    for (int i = 0; i < 3000; ++i)
        message += std::to_string(i % 10) + "\n";
    // Under kMaxLogMessageLength the message is not cut, yet stamped it is far longer, so the file
    // must take a text beyond that length whole.
    ASSERT_LT(message.size(), kMaxLogMessageLength) << "stamped, it is more than three times as long";
    LogPrintf(&log, "%s", message.c_str());
    log.Close();

    const std::string file = TestSupport::ReadFile(path);
    // 3000 lines with one stamp each, ending with the last digits of 2997 to 2999.
    EXPECT_EQ(Stamps(file).size(), 3000u);
    EXPECT_THAT(Unstamped(file), testing::EndsWith("@7\r\n@8\r\n@9\r\n"));
}

// The product's programs share its log: the lines another adds while this one writes stay, after the older
// lines of the file were dropped when this one opened it afresh.
TEST_F(LogFileTest, ALogStartedAfreshKeepsTheLinesAnotherWriterAdds)
{
    {
        // This scope writes one line and closes the file; the plain Open that follows starts the
        // file afresh and drops that line.
        CLogFile earlier;
        ASSERT_TRUE(earlier.Open(path.c_str()));
        LogPrintf(&earlier, "an earlier run\n");
    }
    CLogFile log;
    ASSERT_TRUE(log.Open(path.c_str()));
    LogPrintf(&log, "one\n");
    CLogFile other;
    // Opened in Append mode, the second writer keeps what is there, and the lines of both reach
    // the file in the order of the calls.
    ASSERT_TRUE(other.Open(path.c_str(), CLogFile::OpenMode::Append));
    LogPrintf(&other, "another program\n");
    LogPrintf(&log, "two\n");
    log.Close();
    other.Close();
    EXPECT_EQ(Unstamped(TestSupport::ReadFile(path)), "@one\r\n@another program\r\n@two\r\n");
}

TEST_F(LogFileTest, AFailedOpenLeavesTheLogInMemory)
{
    CLogFile log;
    // Opening in a folder that does not exist fails, leaves no file name, and the log goes on in
    // memory.
    EXPECT_FALSE(log.Open(folder.File("missing/folder/x.log").c_str()));
    EXPECT_FALSE(log.IsFileOpen());
    EXPECT_EQ(log.GetFileName(), "");
    LogPrintf(&log, "kept\n");
    EXPECT_EQ(Unstamped(log.GetText()), "@kept\n");
}

TEST_F(LogFileTest, PlatformReportsMadeBeforeTheFileOpensReachIt)
{
    // Ordinary messages written before the file opens stay out of it, but a platform report made
    // then is written once OpenLogFile opens the file.
    LogPrintf(g_Log, "a notice before the file\n");
    Platform::ReportDiagnostic("Registry store \"%s\" is corrupt (%s)", "/tmp/early.json", "cut short");
    ASSERT_TRUE(OpenLogFile(path.c_str()));
    LogPrintf(g_Log, "opened\n");
    g_Log.Close();

    const std::string file = Unstamped(TestSupport::ReadFile(path));
    EXPECT_THAT(file, testing::HasSubstr("@Registry store \"/tmp/early.json\" is corrupt (cut short)\r\n@opened\r\n"));
    EXPECT_THAT(file, testing::Not(testing::HasSubstr("a notice before the file")));
    // Opening again starts the file empty, and the report is not written a second time.
    ASSERT_TRUE(OpenLogFile(path.c_str()));
    g_Log.Close();
    EXPECT_EQ(TestSupport::ReadFile(path), "") << "each report reaches one file only";
}

TEST(CExternLogTest, PrintLogsTheTextAsItStands)
{
    CLogFile target;
    CExternLog extern_(&target);
    // Print writes its text as it stands: the percent signs are not a format and the three numbers
    // do not appear. The text goes to the target log, not to the CExternLog's own.
    extern_.Print(1, 2, 3, "50% done %s %n\n");
    EXPECT_EQ(Unstamped(target.GetText()), "@50% done %s %n\n");
    EXPECT_EQ(extern_.GetText(), "");
}

TEST(LogErrorTest, NamesTheGivenPlaceOrTheCallersRelativePath)
{
    // g_Log is shared, so only the text added from here on is compared.
    const size_t before = g_Log.GetText().size();
    LogErrorAt("src/Graphics/BlurRender", 612);
    // The call is on the next line, so __LINE__ + 1 is the line LogErrorHere reports.
    const unsigned here = __LINE__ + 1;
    LogErrorHere();
    const std::string expected =
        "@Error in src/Graphics/BlurRender, line 612\n@Error in tests/Utils/LogTest.cpp, line " + std::to_string(here) +
        "\n";
    EXPECT_EQ(Unstamped(g_Log.GetText().substr(before)), expected);
}

TEST(LogFolderTest, DefaultFolderIsBelowTheStateFolder)
{
    const std::string folder = GetDefaultLogFolder();
    // The expected folder is XDG_STATE_HOME with the program's folder appended and every / turned
    // into \, the form GetDefaultLogFolder returns.
    const std::string state = getenv("XDG_STATE_HOME");
    std::string expected = state + "/quillmere";
    for (char& c : expected)
        c = c == '/' ? '\\' : c;
    EXPECT_EQ(folder, expected);
}

TEST(FormatTempStringTest, TextsStayValidForTenCalls)
{
    std::vector<const char*> texts;
    for (int i = 0; i < 10; ++i)
        texts.push_back(FormatTempString("text %d", i));
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(texts[i], ("text " + std::to_string(i)).c_str());
    // Ten texts stay valid together; the eleventh call reuses the first buffer, so it returns the
    // same pointer.
    EXPECT_EQ(FormatTempString("again"), texts[0]) << "the ring wraps after ten buffers";

    const int position = NextTempStringBuffer();
    // Each call moves to the next of the ten buffers, wrapping after the last.
    EXPECT_EQ(NextTempStringBuffer(), (position + 1) % 10);
}

}  // namespace
