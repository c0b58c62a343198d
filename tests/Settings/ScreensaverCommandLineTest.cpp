// The settings program's command line, with the forms an X11 screensaver daemon uses.
#include <gtest/gtest.h>

#include "settings/ScreensaverCommandLine.h"

namespace {

// One command line and the mode and window number it must parse to.
struct TCase {
    const char* line;
    TScreensaverMode mode;
    uint32_t window;
};

TEST(ScreensaverCommandLine, SwitchesAndWindowNumbers)
{
    // Switches start with "/" or "-" in either case; the number follows after a space or a colon,
    // a minus before it is dropped ("/p -123" gives 123), and a word that is not a number is
    // skipped ("/p /x 123"). A number before the switch is not taken ("123 /p" gives 0), and
    // 99999999999 is clamped to 2147483647. No switch means settings mode. The unquoted program
    // path with a space gives run mode where the quoted one gives settings.
    const TCase cases[] = {
        {"x.scr /s", kModeRun, 0},
        {"x.scr /S", kModeRun, 0},
        {"x.scr -s", kModeRun, 0},
        {"x.scr /p 123", kModePreview, 123},
        {"x.scr /P:123", kModePreview, 123},
        {"x.scr /p -123", kModePreview, 123},
        {"x.scr /p /x 123", kModePreview, 123},
        {"x.scr /c:0", kModeSettings, 0},
        {"x.scr /c", kModeSettings, 0},
        {"x.scr", kModeSettings, 0},
        {"x.scr /c 42", kModeSettings, 42},
        {"x.scr /t 99", kModeExit, 0},
        {"x.scr /a 77", kModeChangePassword, 77},
        {"x.scr /", kModeRun, 0},
        {"x.scr 123 /p", kModePreview, 0},
        {"x.scr /p 99999999999", kModePreview, 2147483647},
        {"\"C:\\My Dir\\my-saver.scr\" /c", kModeSettings, 0},
        {"C:\\My Dir\\my-saver.scr /c", kModeRun, 0},
        {"\"/opt/quillmere/bin/quillmere-settings\" -p 17", kModePreview, 17},
    };
    for (const TCase& c : cases) {
        const TCommandLineResult result = ParseScreensaverCommandLine(c.line);
        EXPECT_EQ(result.mode, c.mode) << c.line;
        EXPECT_EQ(result.window, c.window) << c.line;
    }
}

TEST(ScreensaverCommandLine, WindowsAnX11DaemonHandsOver)
{
    struct TX11Case {
        const char* line;
        const char* daemonWindow;
        TScreensaverMode mode;
        uint32_t window;
    };
    // `daemonWindow` is the window a daemon hands over, or null. "-window-id" takes a hex or
    // decimal number and defaults to run mode; a value that does not parse or exceeds 32 bits
    // gives 0. "-root" and "/s" take the daemon's window; settings mode and an explicit preview
    // window ignore it.
    const TX11Case cases[] = {
        {"saver -window-id 0x2a00005", nullptr, kModeRun, 0x2a00005},
        {"saver -window-id 4711", nullptr, kModeRun, 4711},
        {"saver /p -window-id 0x1c", nullptr, kModePreview, 0x1c},
        {"saver -window-id nonsense", nullptr, kModeRun, 0},
        {"saver -window-id 0x1ffffffff", nullptr, kModeRun, 0},
        {"saver -root", nullptr, kModeRun, 0},
        {"saver -root", "0x600003", kModeRun, 0x600003},
        {"saver", "0x600003", kModeSettings, 0},
        {"saver /p 5", "0x600003", kModePreview, 5},
        {"saver /s", "12", kModeRun, 12},
        {"saver /c", "0x600003", kModeSettings, 0},
    };
    for (const TX11Case& c : cases) {
        // The daemon forms are applied on top of the plain parse, given the raw line as well.
        const TCommandLineResult result =
            ApplyXScreenSaverForms(ParseScreensaverCommandLine(c.line), c.line, c.daemonWindow);
        EXPECT_EQ(result.mode, c.mode) << c.line;
        EXPECT_EQ(result.window, c.window) << c.line << " with " << (c.daemonWindow ? c.daemonWindow : "no daemon");
    }
}

TEST(ScreensaverCommandLine, WordsNotUnderstoodAreThoseOfNoModeWindowOrDaemonForm)
{
    using Words = std::vector<std::string>;
    // Each pair is the arguments and the words reported as not understood, in their order: mode
    // switches with or without numbers, "-root" and "-window-id" with a number, with one or two
    // dashes, are understood; "/x", "/", "/c:", "/c:-", "--5", "-" and "---root" are reported.
    const std::pair<Words, Words> cases[] = {
        {{}, {}},
        {{"/s"}, {}},
        {{"-S"}, {}},
        {{"/c:42"}, {}},
        {{"/P:123"}, {}},
        {{"/p", "-123"}, {}},
        {{"/t", "99"}, {}},
        {{"/a", "77"}, {}},
        {{"-root"}, {}},
        {{"--root"}, {}},
        {{"-window-id", "0x2a00005"}, {}},
        {{"--window-id", "4711", "/p"}, {}},
        {{"/x"}, {"/x"}},
        {{"/p", "/x", "123"}, {"/x"}},
        {{"/"}, {"/"}},
        {{"/settings"}, {"/settings"}},
        {{"-window-id"}, {"-window-id"}},
        {{"-window-id", "nonsense"}, {"-window-id", "nonsense"}},
        {{"-rootx", "file"}, {"-rootx", "file"}},
        {{"/c:"}, {"/c:"}},
        {{"/c:-"}, {"/c:-"}},
        {{"-c-5", "/S:-5", "-7"}, {}},
        {{"--5"}, {"--5"}},
        {{"-"}, {"-"}},
        {{"/p5x"}, {"/p5x"}},
        {{"---root"}, {"---root"}},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(FindSettingsArgumentsNotUnderstood(arguments), expected) << ::testing::PrintToString(arguments);
}

// Arguments of any length are read without recursion: a megabyte of digits costs no stack.
TEST(ScreensaverCommandLine, ArgumentsOfAMegabyteAreCheckedWithoutRunningOutOfStack)
{
    using Words = std::vector<std::string>;
    // Each string is 2^20 = 1,048,576 characters long.
    const std::string digits(size_t{1} << 20, '5');
    const std::string letters(size_t{1} << 20, 'r');
    EXPECT_EQ(FindSettingsArgumentsNotUnderstood({"/p:" + digits, "-" + digits, digits}), Words{});
    EXPECT_EQ(FindSettingsArgumentsNotUnderstood({"/p:" + digits + "x", "--" + letters}),
              (Words{"/p:" + digits + "x", "--" + letters}));
    // A megabyte of digits as the window number is clamped to 2147483647, as the eleven-digit case
    // is.
    const TCommandLineResult result = ParseScreensaverCommandLine("saver /p " + digits);
    EXPECT_EQ(result.mode, kModePreview);
    EXPECT_EQ(result.window, 2147483647u);
}

TEST(ScreensaverCommandLine, DirectoryPartEndsWithItsSeparator)
{
    // The directory part keeps its trailing separator, "/" or "\"; a name with no separator has an
    // empty directory part.
    EXPECT_EQ(GetDirectoryPart("/usr/lib/quillmere/quillmere-viewer"), "/usr/lib/quillmere/");
    EXPECT_EQ(GetDirectoryPart("C:\\Program Files\\Q\\viewer.exe"), "C:\\Program Files\\Q\\");
    EXPECT_EQ(GetDirectoryPart("viewer"), "");
}

}  // namespace
