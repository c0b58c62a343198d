/*
 * Chooses the product's log file from two values under the maker's machine-wide registry key and
 * reports failures on the standard error and in a log. ChooseLogPath makes the decision with the
 * folder test passed in, so GetProductLogPath only adds the registry reads and the ownership
 * check. ReportFailure opens the product log in append mode only when this process has no log file
 * open.
 */
#include "Utils/LogLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Platform/Registry/Registry.h"
#include "Platform/Win32/Files.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

namespace {

constexpr const char* kMakerKey = "Software\\Vantorel";

std::string ReadMakerText(const char* name)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, &value, true);
    return value;
}

// A folder the log may go to: an existing folder of this user.
bool IsOwnFolder(const std::string& windowsPath)
{
    struct stat info {};
    const std::string path = Platform::ToNativePath(windowsPath.c_str());
    // Accepts the folder only when stat succeeds on its native form, it is a folder, and its owner
    // is the real user id; another user's folder is refused.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

}  // namespace

std::string ChooseLogPath(const std::string& disableLogging, const std::string& logsRootDir,
                          const std::string& productName, const std::function<bool(const std::string&)>& isUsable)
{
    if (disableLogging == "1")
        return {};
    std::string folder = logsRootDir;
    // Trailing separators are removed, so the join below adds exactly one: "D:\Logs\" gives
    // "D:\Logs\Prod.log".
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    if (folder.empty() || !isUsable(folder))
        folder = GetDefaultLogFolder();
    return folder + "\\" + productName + ".log";
}

std::string GetProductLogPath(const std::string& productName)
{
    return ChooseLogPath(ReadMakerText("DisableLogging"), ReadMakerText("LogsRootDir"), productName, IsOwnFolder);
}

void ReportFailure(const std::string& program, const std::string& productName, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
    if (g_Log.IsFileOpen()) {
        LogPrintf(g_Log, "%s\n", text.c_str());
        return;
    }
    const std::string path = GetProductLogPath(productName);
    // An empty path means logging is off, and only the standard-error line is written.
    if (!path.empty() && OpenLogFile(path.c_str(), CLogFile::OpenMode::Append))
        LogPrintf(g_Log, "%s: %s\n", program.c_str(), text.c_str());
}
