// The programs' common answer to a command line: the usage on request, the words not understood named.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Utils/CommandLineUsage.h"

namespace {

using Words = std::vector<std::string>;

// The first text has two lines, and the second entry lists three spellings of help as one form.
const SProgramUsage kUsage{"tool", "[/x]", "Does things.", {{"/x", "one\nand two"}, {"--help, -h, /?", "help"}}};

TEST(CommandLineUsage, TheUsageListsEachFormWithItsTextInOneColumn)
{
    // Each form is indented by two spaces and its text starts at one shared column, where the
    // text's further lines also start.
    EXPECT_EQ(FormatUsage(kUsage), "Usage: tool [/x]\n"
                                   "Does things.\n"
                                   "\n"
                                   "  /x                          one\n"
                                   "                              and two\n"
                                   "  --help, -h, /?              help\n");
    EXPECT_EQ(FormatNotUnderstood("tool", {"/q", "zz"}),
              "tool: not understood: /q zz\nTry 'tool --help' for what it takes.\n");
}

TEST(CommandLineUsage, AWordTakingAValueNeedsOneTheProgramAccepts)
{
    const auto known = [](const std::string& word) { return word == "/x"; };
    const auto takesValue = [](const std::string& word) { return word == "-id"; };
    const auto isValue = [](const std::string& word) { return word == "7"; };
    // A word taking a value swallows the next word even when that is a known switch like /x; if
    // the value is refused both words are reported, and a -id with nothing after it is reported
    // alone.
    const std::pair<Words, Words> cases[] = {
        {{}, {}},
        {{"/x", "-id", "7"}, {}},
        {{"/y", "/x", "z"}, {"/y", "z"}},
        {{"-id"}, {"-id"}},
        {{"-id", "8", "/x"}, {"-id", "8"}},
        {{"-id", "/x"}, {"-id", "/x"}},
        // A value is taken as the value, not as a switch of its own.
        {{"-id", "7", "7"}, {"7"}},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(FindArgumentsNotUnderstood(arguments, known, takesValue, isValue), expected)
            << ::testing::PrintToString(arguments);
}

// What the answer printed on each stream, and the status it gave.
struct SAnswer {
    std::optional<int> status;
    std::string out;
    std::string errors;
};

// Reads a temporary stream from its start and closes it, so each stream is read back once.
std::string ReadBack(FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    std::fclose(file);
    return text;
}

SAnswer Answer(const Words& arguments, const Words& notUnderstood)
{
    FILE* out = std::tmpfile();
    FILE* errors = std::tmpfile();
    SAnswer answer;
    answer.status = AnswerCommandLine(kUsage, arguments, notUnderstood, out, errors);
    answer.out = ReadBack(out);
    answer.errors = ReadBack(errors);
    return answer;
}

TEST(CommandLineUsage, HelpAnywhereWinsOverWordsNotUnderstood)
{
    // Help counts anywhere, even beside words not understood: the usage goes to the output,
    // nothing goes to errors, and the status is 0.
    for (const char* help : {"--help", "-h", "/?"}) {
        const SAnswer answer = Answer({"/q", help}, {"/q"});
        EXPECT_EQ(answer.status, 0) << help;
        EXPECT_EQ(answer.out, FormatUsage(kUsage)) << help;
        EXPECT_EQ(answer.errors, "") << help;
    }
    // Only the exact spellings are help; with nothing refused the status stays empty.
    for (const char* notHelp : {"-help", "/h", "--HELP", "?"})
        EXPECT_EQ(Answer({notHelp}, {}).status, std::nullopt) << notHelp;

    // Without help, refused words give kExitUsage and the not-understood text on the errors stream
    // only.
    const SAnswer refused = Answer({"/q"}, {"/q"});
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.errors, FormatNotUnderstood("tool", {"/q"}));
}

}  // namespace
