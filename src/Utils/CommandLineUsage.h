// The programs' answer to a command line before they act on it, in one form for all of them: "--help",
// "-h" or "/?" anywhere on the line prints the usage on the standard output and the program ends with 0;
// words that the program does not take are named on the standard error with a pointer to the usage, and the
// program ends with kExitUsage. Each program decides which of its words it understands.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The exit status of a command line that was not understood.
constexpr int kExitUsage = 2;

struct SProgramUsage {
    std::string program;   // the file name the user types
    std::string synopsis;  // what follows the name in the usage line
    std::string purpose;   // what the program does, in a sentence or two
    // The forms of the command line, each with what it does.
    std::vector<std::pair<std::string, std::string>> forms;
};

// "--help", "-h" or "/?".
bool IsHelpSwitch(const std::string& argument);

// "Usage: <program> <synopsis>", the purpose, then each form with its text in a column (a text of several
// lines keeps to its column).
std::string FormatUsage(const SProgramUsage& usage);
// "<program>: not understood: <word> <word>..." and the way to the usage.
std::string FormatNotUnderstood(const std::string& program, const std::vector<std::string>& words);

using WordTest = std::function<bool(const std::string&)>;
// The arguments a program does not take, in their order: those `isKnown` refuses, where a word that
// `takesValue` accepts takes the word behind it as its value, which `isValue` must accept; a switch whose value
// is missing or refused counts as not understood with its value.
std::vector<std::string> FindArgumentsNotUnderstood(const std::vector<std::string>& arguments, const WordTest& isKnown,
                                                    const WordTest& takesValue, const WordTest& isValue);

// Prints the usage to `out` when an argument asks for help (the status is then 0), else names the words not
// understood on `errors` (the status is then kExitUsage); nothing when the program is to go on.
std::optional<int> AnswerCommandLine(const SProgramUsage& usage, const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& notUnderstood, FILE* out, FILE* errors);
