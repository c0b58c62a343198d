#include "D3DApplication/Autostart.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Platform/Win32/Files.h"

namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct SKeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, SKeyFileDeleter>;

// Larger than any desktop entry a session writes.
constexpr size_t kLargestEntry = 1 << 20;

// The entry file into `file`, when a regular file stands at the path: the session and other programs write
// it, and whatever else stands there (a FIFO that would block the read, a device) is no entry.
bool LoadEntryFile(GKeyFile* file, const std::string& path, GKeyFileFlags flags)
{
    std::string text;
    return Platform::ReadRegularFile(path, kLargestEntry, &text) &&
           g_key_file_load_from_data(file, text.data(), text.size(), flags, nullptr);
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    return quoted + "\"";
}

std::string BuildAutorunCommandLine(const std::string& programPath)
{
    return QuoteExecArgument(programPath) + " /w " + kAutostartSwitch;
}

std::string GetAutostartEntryPath()
{
    std::string config;
    if (const char* home = std::getenv("XDG_CONFIG_HOME"); home != nullptr && home[0] == '/')
        config = home;
    else if (const char* user = std::getenv("HOME"); user != nullptr && user[0] != '\0')
        config = std::string(user) + "/.config";
    else
        return {};
    return config + "/autostart/" + kAutostartEntryName + ".desktop";
}

bool ReadAutostartEntry(const std::string& path, SAutostartEntry* entry)
{
    KeyFile file(g_key_file_new());
    if (!LoadEntryFile(file.get(), path, G_KEY_FILE_NONE))
        return false;
    gchar* exec = g_key_file_get_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    if (exec == nullptr)
        return false;
    entry->exec = exec;
    g_free(exec);
    entry->hidden = g_key_file_get_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr) != FALSE;
    return true;
}

bool WriteAutostartEntry(const std::string& path, const SAutostartEntry& entry)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // Keys another tool added to the entry stay as they are.
    KeyFile file(g_key_file_new());
    LoadEntryFile(file.get(), path, G_KEY_FILE_KEEP_COMMENTS);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, kAutostartEntryTitle);
    g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, entry.exec.c_str());
    g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, entry.hidden);
    return g_key_file_save_to_file(file.get(), path.c_str(), nullptr) != FALSE;
}
