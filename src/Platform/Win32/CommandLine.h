// Windows command lines: one string that the started program splits into its arguments. The rules are
// those of the Microsoft C runtime, which the programs started here and the ones started by them follow.
// Private to the Win32 layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The program name: up to the next double quote when the line starts with one, else up to the first
// blank or tab; no escapes. `rest` gets what follows it.
std::string SplitProgramName(std::string_view commandLine, std::string_view* rest = nullptr);

// The arguments after the program name. Blanks and tabs separate arguments except between double quotes;
// a double quote starts or ends a quoted part and is not kept; inside quotes, two double quotes give one;
// 2n backslashes before a double quote give n backslashes (and the quote acts as a quote), 2n+1 give n
// backslashes and a literal double quote; backslashes before anything else are kept as they are.
std::vector<std::string> SplitArguments(std::string_view arguments);

// The whole line: the program name, then its arguments.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The reverse: a command line that SplitCommandLine turns back into `arguments`.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace Platform
