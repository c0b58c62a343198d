/*
 * Reads and writes playlist text, one path per line, and keeps only the paths of files that exist.
 * ReadPlaylistFile gathers a file's lines and hands them, with the file's folder, to
 * ParsePlaylistText; WritePlaylistFile joins the entries with JoinPlaylistLines and writes them
 * out.
 */
#include "Sound/Playlist.h"

#include <fstream>
#include <sstream>

#include "Platform/Win32/Files.h"

namespace {

bool Exists(const std::string& path)
{
    // Any readable attributes mean that a file or folder exists at the path.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool ParsePlaylistText(std::vector<std::string>& entries, const std::string& baseFolder, const std::string& text,
                       std::vector<std::string>* missing)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line, '\n');) {
        if (line.empty() || line[0] == '#')
            continue;
        // With a base of "lists/", the line "a.ogg" is tried as "lists/a.ogg" first and then as
        // "a.ogg".
        if (Exists(baseFolder + line))
            entries.push_back(baseFolder + line);
        else if (Exists(line))
            entries.push_back(line);
        else if (missing)
            missing->push_back(line);
    }
    // Entries already in the vector count too, so the result is true whenever the vector was not
    // empty before.
    return !entries.empty();
}

// The folder is everything up to the last separator; both '\' and '/' separate here.
bool ReadPlaylistFile(std::vector<std::string>& entries, const std::string& path)
{
    size_t separator = path.find_last_of("\\/");
    // "lists/set.txt" gives the base "lists/"; a bare name gives an empty base, so both lookups
    // try the line as it stands.
    std::string baseFolder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    // A file that cannot be opened reads as empty text.
    std::ifstream file(path);
    std::string text;
    for (std::string line; std::getline(file, line);)
        text.append(line).push_back('\n');
    return ParsePlaylistText(entries, baseFolder, text);
}

void JoinPlaylistLines(const std::vector<std::string>& entries, std::string& text)
{
    for (const std::string& entry : entries)
        text.append(entry).push_back('\n');
}

bool WritePlaylistFile(const std::vector<std::string>& entries, const std::string& path)
{
    std::string text;
    JoinPlaylistLines(entries, text);
    std::ofstream file(path);
    file << text;
    file.close();
    // close flushes the text, so a failed write or flush shows in fail().
    return !file.fail();
}

std::string GetStringAt(const std::vector<std::string>& entries, size_t index)
{
    return index < entries.size() ? entries[index] : std::string();
}
