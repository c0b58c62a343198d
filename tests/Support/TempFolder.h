// A temporary folder removed with everything in it, and an environment variable set for a scope, so that
// tests never touch the user's real files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace TestSupport {

// Creates a new folder below the system's temporary folder, named `prefix` and a unique suffix.
inline std::string MakeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) : m_Path(MakeTempFolder(prefix)) {}
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Native path, without a final separator.
    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }
    // Writes a file below the folder (binary, as given), creating sub-folders; gives its path.
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::filesystem::path path = File(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

private:
    std::string m_Path;
};

// Sets an environment variable (or removes it, for a null value) until the end of the scope, then puts
// back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_Name(name)
    {
        if (const char* old = std::getenv(name))
            m_Saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() { m_Saved ? setenv(m_Name.c_str(), m_Saved->c_str(), 1) : unsetenv(m_Name.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Saved;
};

}  // namespace TestSupport
