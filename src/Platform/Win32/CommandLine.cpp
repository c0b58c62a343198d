/*
 * Splits a Windows command line into strings and joins strings back into one. SplitCommandLine
 * takes the program name with SplitProgramName, skips the blanks after it and hands the rest to
 * SplitArguments, so the name is always the first element, even when empty. JoinCommandLine goes
 * the other way: each argument passes through QuoteArgument, but the program name is only wrapped
 * in quotes, since SplitProgramName reads it without escapes.
 */
#include "Platform/Win32/CommandLine.h"

namespace Platform {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// An argument quoted so that SplitArguments gives it back unchanged.
std::string QuoteArgument(const std::string& argument)
{
    // An empty argument must be quoted, or it would vanish between two blanks when split again.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; before anything else they stay.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');  // they come before the closing quote
    return quoted + '"';
}

}  // namespace

std::string SplitProgramName(std::string_view commandLine, std::string_view* rest)
{
    size_t end = 0;
    std::string name;
    if (!commandLine.empty() && commandLine.front() == '"') {
        const size_t close = commandLine.find('"', 1);
        // An unclosed quote makes the whole rest of the line the name, and end then points past
        // the line.
        name = commandLine.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        end = close == std::string_view::npos ? commandLine.size() : close + 1;
    } else {
        while (end < commandLine.size() && !IsBlank(commandLine[end]))
            ++end;
        name = commandLine.substr(0, end);
    }
    if (rest)
        *rest = commandLine.substr(end);
    return name;
}

std::vector<std::string> SplitArguments(std::string_view arguments)
{
    std::vector<std::string> result;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const char c = arguments[i];
        // A blank inside quotes falls through and is kept as part of the argument.
        if (IsBlank(c) && !quoted) {
            if (inArgument)
                result.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        // Set before anything is appended, so a lone pair of quotes still yields one empty
        // argument.
        inArgument = true;
        if (c == '\\') {
            size_t count = 1;
            while (i + count < arguments.size() && arguments[i + count] == '\\')
                ++count;
            // Example: three backslashes then a quote give count 3, so one backslash is kept, and
            // since 3 is odd the quote is literal and consumed; two backslashes then a quote keep
            // one backslash and leave the quote to toggle quoting.
            const bool beforeQuote = i + count < arguments.size() && arguments[i + count] == '"';
            current.append(beforeQuote ? count / 2 : count, '\\');
            i += count - 1;
            if (beforeQuote && count % 2 == 1) {
                current += '"';
                ++i;
            }
        } else if (c == '"') {
            // Only inside quotes does a doubled quote give a literal quote; outside, each quote
            // just toggles the quoted state.
            if (quoted && i + 1 < arguments.size() && arguments[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            current += c;
        }
    }
    if (inArgument)
        result.push_back(std::move(current));
    return result;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine)
{
    std::string_view rest;
    std::vector<std::string> result{SplitProgramName(commandLine, &rest)};
    for (std::string& argument : SplitArguments(SkipBlanks(rest)))
        result.push_back(std::move(argument));
    return result;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        // The program name knows no escapes: it is quoted when it holds a blank, and that is all.
        const bool plainName = !arguments[i].empty() && arguments[i].find_first_of(" \t") == std::string::npos;
        // Arguments after the first get full quoting; the name gets bare quotes only when it is
        // empty or holds a blank or tab.
        line += i > 0 ? QuoteArgument(arguments[i]) : plainName ? arguments[i] : '"' + arguments[i] + '"';
    }
    return line;
}

}  // namespace Platform
