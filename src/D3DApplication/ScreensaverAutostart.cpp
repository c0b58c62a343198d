// The wallpaper's autostart entry, its restart, and the settings program started from the tray.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "D3DApplication/Autostart.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Processes.h"
#include "Utils/Log.h"

namespace {

std::string LowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Starts the program and lets it run on its own; the outcome ends the log line the caller began.
bool StartWithoutWaiting(const std::string& path, const std::vector<std::string>& arguments)
{
    PROCESS_INFORMATION process;
    if (!Platform::StartProgram(path, arguments, &process)) {
        LogPrintf(g_Log, "failed (%u)\n", unsigned(GetLastError()));
        return false;
    }
    LogPrintf(g_Log, "succeeded\n");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

std::string CScreensaverApp::GetProgramFilePath()
{
    // The system's own form of the path: the desktop session and the process start read it as it stands.
    return Platform::GetProgramPath();
}

void CScreensaverApp::ReadAutorun()
{
    SAutostartEntry entry;
    if (!ReadAutostartEntry(GetAutostartEntryPath(), &entry))
        return;
    m_bRunAtStartup = !entry.hidden && !entry.exec.empty() &&
                      LowerCase(entry.exec) == LowerCase(BuildAutorunCommandLine(GetProgramFilePath()));
}

void CScreensaverApp::WriteAutorun()
{
    if (!m_bRunAtStartupChanged)
        return;
    const std::string path = GetAutostartEntryPath();
    if (path.empty())
        return;
    // Off keeps the entry and its command, hidden from the session.
    SAutostartEntry entry;
    const bool existed = ReadAutostartEntry(path, &entry);
    if (m_bRunAtStartup || !existed)
        entry.exec = BuildAutorunCommandLine(GetProgramFilePath());
    entry.hidden = !m_bRunAtStartup;
    WriteAutostartEntry(path, entry);
}

void CScreensaverApp::RestartApplication()
{
    const std::string program = GetProgramFilePath();
    LogPrintf(g_Log, "Restarting %s ... ", (program + " /w").c_str());
    // Without a new wallpaper this one goes on.
    if (!StartWithoutWaiting(program, {program, "/w"}))
        return;
    g_Log.Close();
    RequestClose();
}

void CScreensaverApp::StartSettingsProgram()
{
    const std::string path = GetSettingsProgramPath();
    if (path.empty())
        return;
    LogPrintf(g_Log, "Opening settings window: %s ... ", (QuoteExecArgument(path) + " /c").c_str());
    StartWithoutWaiting(path, {path, "/c"});
}
