// Small shared helpers: bounded printf-style formatting, file queries and name lists read through the
// main storage.
#pragma once

#include <string>
#include <vector>

// The longest text FormatString returns.
constexpr size_t kMaxFormattedLength = 4090;

std::string FormatStringArgs(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style formatting into a new string. A result longer than 4,090 characters, or a formatting
// error, gives an empty string (never a cut text).
template <class... Args>
std::string FormatString(const std::string& format, Args... args)
{
    return FormatStringArgs(format.c_str(), args...);
}

// True when the path names an existing file or folder.
bool FileExists(const char* path);

// The size of a file in bytes; 0, with *exists false, when it cannot be opened (exists may be null).
long GetFileLength(const char* path, bool* exists);

// Reads a text through the main storage and replaces `lines` with its pieces between runs of CR and LF
// (so no empty piece comes from a CR LF pair or an empty line; a break at the start or the end gives one
// empty piece there). A missing or empty file is logged and leaves `lines` as it was.
void ReadStringsFile(const char* name, std::vector<std::string>* lines);

// Splits a text the way ReadStringsFile does.
std::vector<std::string> SplitAtLineBreaks(const std::string& text);
