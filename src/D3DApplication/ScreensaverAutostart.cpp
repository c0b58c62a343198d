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

// Starts the program and lets it run on its own; the outcome ends the log line the caller began. The new
// process's handle goes to `kept` when the caller asks for it, else it is closed.
bool StartWithoutWaiting(const std::string& path, const std::vector<std::string>& arguments, HANDLE* kept = nullptr)
{
    PROCESS_INFORMATION process;
    if (!Platform::StartProgram(path, arguments, &process)) {
        LogPrintf(g_Log, "failed (%u)\n", unsigned(GetLastError()));
        return false;
    }
    LogPrintf(g_Log, "succeeded\n");
    CloseHandle(process.hThread);
    if (kept != nullptr)
        *kept = process.hProcess;
    else
        CloseHandle(process.hProcess);
    return true;
}

// True while the process runs; the handle of one that has ended is closed.
bool IsStillRunning(HANDLE& process)
{
    if (process == nullptr)
        return false;
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
        return true;
    CloseHandle(process);
    process = nullptr;
    return false;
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
    // Commands that were queued before the window's close would each start another wallpaper.
    if (m_bClosingFromTray)
        return;
    // The new wallpaper reads the autostart entry and the switches as this one left them.
    SaveTrayChanges();
    const std::string program = GetProgramFilePath();
    LogPrintf(g_Log, "Restarting %s ... ", (program + " /w").c_str());
    // Without a new wallpaper this one goes on.
    if (!StartWithoutWaiting(program, {program, "/w"}))
        return;
    m_bClosingFromTray = true;
    g_Log.Close();
    RequestClose();
}

void CScreensaverApp::StartSettingsProgram()
{
    // One settings window from the tray at a time, however often the menu asks for it while it is open.
    if (IsStillRunning(m_hSettingsProcess)) {
        LogPrintf(g_Log, "Settings window still open\n");
        return;
    }
    const std::string path = GetSettingsProgramPath();
    if (path.empty())
        return;
    // It reads the autostart entry and the switches: the menu's toggles of this pass are in their files first.
    SaveTrayChanges();
    LogPrintf(g_Log, "Opening settings window: %s ... ", (QuoteExecArgument(path) + " /c").c_str());
    StartWithoutWaiting(path, {path, "/c"}, &m_hSettingsProcess);
}
