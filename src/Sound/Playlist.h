// The playlist as text: one file path a line ('\n'), empty lines and lines starting with '#' skipped,
// every other line a path used as it stands and taken only when the file exists. The settings program
// writes it, the viewer reads it; playlist files use the same form.
#pragma once

#include <string>
#include <vector>

// Appends the existing entries of `text` (each looked up after `baseFolder` first, then as it stands);
// true when `entries` is not empty afterwards. The lines that name no existing file go to `missing`, when
// given.
bool ParsePlaylistText(std::vector<std::string>& entries, const std::string& baseFolder, const std::string& text,
                       std::vector<std::string>* missing = nullptr);
// Parses a playlist file with its own folder as the base; lines of any length are read whole.
bool ReadPlaylistFile(std::vector<std::string>& entries, const std::string& path);
// Appends every entry and a line feed after it.
void JoinPlaylistLines(const std::vector<std::string>& entries, std::string& text);
// Writes the entries as a playlist file, in the text JoinPlaylistLines makes; false when the file cannot be
// written whole.
bool WritePlaylistFile(const std::vector<std::string>& entries, const std::string& path);
// Empty past the end.
std::string GetStringAt(const std::vector<std::string>& entries, size_t index);
