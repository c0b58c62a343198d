/*
 * Small shared helpers: bounded printf-style formatting, file existence and length checks, and
 * reading a text file from the main storage as a list of lines. ReadStringsFile reads the whole
 * file into one string and hands it to SplitAtLineBreaks.
 */
#include "Utils/Helpers.h"

#include <cstdarg>
#include <cstdio>

#include "Platform/Win32/Files.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

std::string FormatStringArgs(const char* format, ...)
{
    char buffer[kMaxFormattedLength + 6] = {};
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The buffer holds more than kMaxFormattedLength characters, so any accepted result is whole.
    // A longer result or an encoding error gives an empty string rather than a cut one.
    if (length < 0 || static_cast<size_t>(length) > kMaxFormattedLength)
        return std::string();
    return std::string(buffer);
}

bool FileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

long GetFileLength(const char* path, bool* exists)
{
    FILE* file = Platform::OpenFile(path, "rb");
    if (exists != nullptr)
        *exists = file != nullptr;
    if (file == nullptr)
        return 0;
    fseek(file, 0, SEEK_END);
    const long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    fclose(file);
    return length;
}

std::vector<std::string> SplitAtLineBreaks(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t lineBreak = text.find_first_of("\r\n", start);
        pieces.push_back(text.substr(start, lineBreak - start));
        if (lineBreak == std::string::npos)
            return pieces;
        // Any run of CR and LF characters counts as one break, so blank lines vanish.
        // "a\r\n\r\nb\n" splits into "a", "b" and a last empty piece; an empty text gives one
        // empty piece.
        start = text.find_first_not_of("\r\n", lineBreak);
        if (start == std::string::npos) {
            pieces.emplace_back();
            return pieces;
        }
    }
}

void ReadStringsFile(const char* name, std::vector<std::string>* lines)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name);
    const DWORD size = file != nullptr ? file->GetSize() : 0;
    // An empty file is reported and handled like a missing one, and `lines` keeps its old content.
    if (size == 0) {
        LogPrintf(&g_Log, "Error: Failed to open strings file name \"%s\".\n", name != nullptr ? name : "");
        storage->CloseFile(file);
        return;
    }
    std::string text(size, '\0');
    file->Read(text.data(), size);
    storage->CloseFile(file);
    if (lines != nullptr)
        *lines = SplitAtLineBreaks(text);
}
