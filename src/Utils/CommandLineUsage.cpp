/*
 * Builds the usage and error texts and decides a program's answer to its command line. A program
 * first gets its refused words from FindArgumentsNotUnderstood, using its own tests. It then
 * passes them with the raw arguments to AnswerCommandLine, which prints through FormatUsage or
 * FormatNotUnderstood and gives the exit status, or nothing when the program is to go on.
 */
#include "Utils/CommandLineUsage.h"

#include <algorithm>

namespace {

// The column where the texts of the forms start, unless a form is longer.
constexpr size_t kTextColumn = 30;

}  // namespace

bool IsHelpSwitch(const std::string& argument)
{
    return argument == "--help" || argument == "-h" || argument == "/?";
}

std::string FormatUsage(const SProgramUsage& usage)
{
    std::string text = "Usage: " + usage.program + (usage.synopsis.empty() ? "" : " " + usage.synopsis) + "\n";
    text += usage.purpose + "\n\n";
    for (const auto& [form, meaning] : usage.forms) {
        const std::string start = "  " + form;
        // Pads to column 30, or adds one space when the indented form already reaches it: "--out
        // FILE" gives a 12-character start followed by 18 spaces.
        text += start + std::string(start.size() < kTextColumn ? kTextColumn - start.size() : 1, ' ');
        // A meaning of several lines continues in its column.
        for (const char c : meaning)
            text += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
        text += "\n";
    }
    return text;
}

std::string FormatNotUnderstood(const std::string& program, const std::vector<std::string>& words)
{
    std::string text = program + ": not understood:";
    for (const std::string& word : words)
        text += " " + word;
    return text + "\nTry '" + program + " --help' for what it takes.\n";
}

std::vector<std::string> FindArgumentsNotUnderstood(const std::vector<std::string>& arguments, const WordTest& isKnown,
                                                    const WordTest& takesValue, const WordTest& isValue)
{
    std::vector<std::string> words;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!takesValue(arguments[i])) {
            if (!isKnown(arguments[i]))
                words.push_back(arguments[i]);
            continue;
        }
        // A value-taking switch at the end, or one followed by a refused word, is reported
        // together with that word: ["-o", "-x"] gives both.
        if (i + 1 == arguments.size() || !isValue(arguments[i + 1])) {
            words.push_back(arguments[i]);
            if (i + 1 < arguments.size())
                words.push_back(arguments[i + 1]);
        }
        // The following word is consumed either way, so it is never tested as a switch of its own.
        ++i;
    }
    return words;
}

std::optional<int> AnswerCommandLine(const SProgramUsage& usage, const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& notUnderstood, FILE* out, FILE* errors)
{
    // Help wins over any refused word, so "-h --bad" prints the usage and returns 0.
    if (std::any_of(arguments.begin(), arguments.end(), IsHelpSwitch)) {
        std::fputs(FormatUsage(usage).c_str(), out);
        return 0;
    }
    if (notUnderstood.empty())
        return std::nullopt;
    std::fputs(FormatNotUnderstood(usage.program, notUnderstood).c_str(), errors);
    return kExitUsage;
}
