// Temporary folders for the tests, and the redirection of every per-user store (registry, state and
// configuration folders) into one temporary folder for the whole test program.
#pragma once

#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Native path, without a final separator.
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }
    // Writes a file below the folder (binary, as given), creating sub-folders.
    void Write(const std::string& name, const std::string& content) const;

private:
    std::string m_Path;
};

// Reads a whole file as it is stored; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
