// Start and end of the screensaver: the diagnostic switches, one instance per user and mode, the log, the
// crash handler, the settings, and the settings program after the loop.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "D3DApplication/DesktopWallpaper.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/ScreensaverStartup.h"
#include "Diagnostics/CrashHandler.h"
#include "Diagnostics/CrashReport.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/InstanceChannel.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Processes.h"
#include "Platform/Win32/SessionBus.h"
#include "Platform/Win32/Time.h"
#include "Platform/Window/MessageBox.h"
#include "Platform/Window/Messages.h"
#include "Utils/InstallFolders.h"
#include "Utils/Log.h"
#include "Utils/LogLocation.h"
#include "Utils/Random.h"
#include "Platform/Registry/Registry.h"
#include "Utils/RegistryHelpers.h"
#include "Utils/TextTable.h"

namespace {

// Wallpaper runs of every product share this one instance name; the other modes use the product
// title, as GetInstanceName chooses.
constexpr const char* kWallpaperInstanceName = "Vantorel Animated Wallpaper";
// How often a new wallpaper instance asks the running one to stop, and after how long it says it waits.
constexpr DWORD kStopRequestInterval = 100;
// Milliseconds after which one notice, and only one, goes to the error stream while the running
// wallpaper is still being asked to stop.
constexpr DWORD kStillWaitingNotice = 5000;

// Falls back to "unknown" when the account lookup fails or gives no name; the crash report carries
// this name.
std::string UserName()
{
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "unknown";
}

// Starts the program by its full path, without a shell, with the arguments after its quoted path.
bool StartProgramByPath(const std::string& path, const std::string& arguments, PROCESS_INFORMATION* process)
{
    // The path is quoted so a path with spaces stays one argument, and a single space joins the
    // arguments only when there are any: "/opt/x" with "/SHOWNORES" gives "\"/opt/x\" /SHOWNORES".
    std::string commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    *process = {};
    // No handles are inherited and the environment and working folder are the caller's; on success
    // the caller owns both handles in process and must close them.
    return CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          process) != FALSE;
}

}  // namespace

bool HasCommandSwitch(const std::string& commandLine, const char* name)
{
    // A plain substring search with no word boundaries, so "/SHOWNORES" is also found inside any
    // longer text that contains it.
    return commandLine.find(name) != std::string::npos;
}

bool IsParentProcessNamed(const std::vector<SProcessEntry>& snapshot, DWORD ownId, const std::string& name)
{
    // Equal length, then letters compared ignoring case; the mask keeps negative chars out of
    // tolower's range.
    const auto sameName = [&name](const std::string& other) {
        return other.size() == name.size() && std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
                   return std::tolower(a & 0xFF) == std::tolower(b & 0xFF);
               });
    };
    // Whichever of the two entries comes first is remembered, and the other decides. With [shell
    // 10, own 20 with parent 10], the shell is noted, then the own entry returns 10 == 10, true.
    // Each same-named entry before the own one overwrites shellId, so the last one counts.
    bool parentKnown = false;
    DWORD parentId = 0;
    bool shellSeen = false;
    DWORD shellId = 0;
    for (const SProcessEntry& entry : snapshot) {
        if (entry.processId == ownId) {
            if (shellSeen)
                return entry.parentId == shellId;
            parentKnown = true;
            parentId = entry.parentId;
        }
        if (sameName(entry.name)) {
            if (parentKnown)
                return parentId == entry.processId;
            shellSeen = true;
            shellId = entry.processId;
        }
    }
    // Reached when the own id is not listed, or when no process of that name is.
    return false;
}

bool IsStartedByExplorer(const std::string& commandLine)
{
    // An empty autostart id counts as unset.
    const char* autostartId = std::getenv("DESKTOP_AUTOSTART_ID");
    return (autostartId != nullptr && autostartId[0] != '\0') || HasCommandSwitch(commandLine, kAutostartSwitch);
}

std::string CScreensaverApp::GetLogPath()
{
    return GetProductLogPath(m_strProductName);
}

std::string CScreensaverApp::GetInstanceName() const
{
    return m_bWallpaperMode ? kWallpaperInstanceName : m_strProductTitle;
}

HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    // Crash reporting is set up before anything else, so a crash in any later step carries the
    // product title.
    SetCrashProductTitle(m_strProductTitle);
    CrashReportSentCallback = StoreCrashReportTime;

    const std::string& commandLine = m_strCommandLine;
    // The mode in which FindExternalScenePack starts the program again: only the error box, then
    // exit code 0.
    if (HasCommandSwitch(commandLine, "/SHOWNORES")) {
        MessageBoxA(nullptr, TranslateString("Can't find the resource file! Please reinstall screensaver.").c_str(),
                    TranslateString("Error!").c_str(), MB_ICONERROR);
        std::exit(0);
    }
    // The log and the crash record are sent, the log only when it has a path, and the start then
    // goes on as usual.
    if (HasCommandSwitch(commandLine, "/SHOWEXCEPTION")) {
        const std::string logPath = GetLogPath();
        ReadSettings();
        std::vector<std::string> files;
        if (!logPath.empty())
            files.push_back(Platform::ToNativePath(logPath.c_str()));
        files.push_back(CrashRecordPath());
        SendCrashReport(files, UserName());
    }

    // A failure returns before the seed, the log and the crash handler; for a second non-wallpaper
    // run the exit code has been set to 1.
    const HRESULT instanceResult = TakeInstance();
    if (FAILED(instanceResult))
        return instanceResult;

    // The generator is seeded from the clock only outside testing mode.
    if (!m_bTestingMode)
        SeedRand(uint32_t(time(nullptr)));

    SYSTEMTIME now{};
    GetSystemTime(&now);
    // The year comes from the current UTC time; m_strWindowTitle points into this string's buffer,
    // so the string must not change while that pointer is used.
    m_strWindowTitleText = GetModeTitle() + " (c) " + std::to_string(now.wYear) + " Vantorel";
    m_strWindowTitle = m_strWindowTitleText.c_str();

    const std::string logPath = GetLogPath();
    if (!logPath.empty())
        OpenLogFile(logPath.c_str());
    LogPrintf(g_Log, "%s %s (%s %s)\n", GetModeTitle().c_str(), m_strVersion.c_str(), __DATE__, __TIME__);
    LogPrintf(g_Log, "Build Hash: %s\n", GetBuildHash().c_str());
    // A null lock means TakeInstance could not open one and went on without exclusion.
    if (!m_hInstanceMutex)
        LogPrintf(g_Log, "Warning: no private runtime folder; other instances are not kept out\n");
    if (!Platform::HasSessionBus())
        LogPrintf(g_Log, "No session bus: running without the tray icon, notifications and the desktop's settings\n");
    // Nonzero only after this run waited for a running wallpaper to quit.
    if (m_dwTakeOverMilliseconds > 0)
        LogPrintf(g_Log, "Took over from the running wallpaper after %u ms\n", unsigned(m_dwTakeOverMilliseconds));

    if (!InstallCrashHandler())
        LogPrintf(g_Log, "Warning: the crash handler could not be installed\n");

    m_Tuning.LoadFromResource();
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath", &appPath, true);
    LogPrintf(g_Log, "Installation directory: %s\n", appPath.c_str());
    m_Tuning.SetChangeHandler(this);

    ReadStartupSettings();

    // A wallpaper started at logon waits five seconds before the framework creates its windows.
    if (m_bWallpaperMode && IsStartedByExplorer(m_strCommandLine)) {
        LogPrintf(g_Log, "Autorun\n");
        SleepWithTimerResolution(5000);
    }

    const HRESULT result = CD3DApplication::Create(instance);
    // Any success code from the framework is reported as S_OK.
    return FAILED(result) ? result : S_OK;
}

// The settings the framework starts with: the monitor, the screens, antialiasing and the monitor's sleep,
// and the message by which the settings program has them read again.
void CScreensaverApp::ReadStartupSettings()
{
    // The settings are read first, so every GetIntSetting below sees the stored values.
    ReadSettings();
    m_dwCurrentAdapter = DWORD(GetIntSetting("CurMonitor"));
    m_bMultiMonitor = BOOL(GetIntSetting("EnableMultiMonitorMode"));
    m_bBlankOtherMonitors = BOOL(GetIntSetting("ShowBlackScreens"));
    m_bMultiSample = GetIntSetting("EnableAntialiasing") != 0;
    m_dwMaxMultiSampleQuality = DWORD(GetIntSetting("AntialiasingQualityLevel"));
    // The same string gives the same message id in every process, so the settings program can post
    // it; a "reload" line from another instance is turned into it too.
    m_uReloadMessage = RegisterWindowMessageA("VantorelReloadRegInfoMessage");
    // Only switches the monitor's sleep off; a zero setting leaves the current value.
    if (GetIntSetting("DisableMonitorSleep") != 0)
        m_bKeepMonitorOn = TRUE;
}

HRESULT CScreensaverApp::TakeInstance()
{
    const std::string name = GetInstanceName();
    // No lock (no private runtime folder) means running without exclusion, which still counts as
    // success.
    m_hInstanceMutex = Platform::InstanceLock::Open(name);
    if (!m_hInstanceMutex)
        return S_OK;
    // Failing here means another process holds the lock under the same name.
    if (!m_hInstanceMutex->TryTake()) {
        if (!m_bWallpaperMode) {
            // The running one writes the log: the line joins its lines there.
            ReportFailure(m_strProductTitle + " runs already for this user; this one ends (process " +
                          std::to_string(getpid()) + ").");
            m_nCreateFailureExitCode = 1;
            return E_FAIL;
        }
        // The log is not open yet (the running wallpaper still writes it): the wait shows on the error
        // stream, and the log tells how long it lasted.
        const DWORD start = timeGetTime();
        bool noticeWritten = false;
        // A "stop" line every 100 ms for as long as the running instance keeps the lock.
        do {
            Platform::SendInstanceLine(name, "stop");
            SleepWithTimerResolution(kStopRequestInterval);
            // Unsigned subtraction keeps the elapsed time right even when the millisecond counter
            // wraps.
            if (!noticeWritten && timeGetTime() - start >= kStillWaitingNotice) {
                std::fprintf(stderr, "Still waiting for the running wallpaper to quit\n");
                noticeWritten = true;
            }
        } while (!m_hInstanceMutex->TryTake());
        m_dwTakeOverMilliseconds = timeGetTime() - start;
    }
    // Listening starts only once the lock is held, so lines from a later instance reach the
    // instance that owns the name.
    m_hStopEvent = Platform::InstanceChannel::Listen(name);
    return S_OK;
}

void CScreensaverApp::CheckStopEvent()
{
    // The messages of the pass are all taken: the menu's toggles among them reach their files once, before
    // the frame.
    SaveTrayChanges();
    // The tray's requests are answered on the same idle passes, and the desktop's compositing manager
    // looked at.
    if (m_pTrayIcon)
        m_pTrayIcon->Process();
    // A compositing change is posted to the own window, so it is handled on the window's message
    // path like the system message.
    if (m_hWallpaperChangeEvent && m_hWallpaperChangeEvent->TakeCompositionChange())
        PostMessageA(m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    // Without a channel only the tray and the desktop are serviced.
    if (!m_hStopEvent)
        return;
    // Lines other than "stop" and "reload" are ignored.
    for (const std::string& line : m_hStopEvent->TakeLines()) {
        if (line == "stop")
            RequestClose();
        else if (line == "reload")
            PostMessageA(m_hWnd, m_uReloadMessage, 0, 0);
    }
}

INT CScreensaverApp::RunMessageLoop()
{
    const INT result = CD3DApplication::RunMessageLoop();
    // Runs only after the framework's loop has ended.
    if (m_bWallpaperMode && m_bWallpaperActive) {
        // The toggles of the last pass are written, and the autostart entry again whenever this run changed it.
        m_bAutorunWritePending = m_bRunAtStartupChanged;
        SaveTrayChanges();
        EndWallpaperOutput();
    }
    // The settings the user asked for with the S key that do not open make the run a failure.
    if (m_bOpenSettingsAfterExit && !OpenSettingsProgram() && result == 0)
        return 1;
    return result;
}

void CScreensaverApp::EndWallpaperOutput()
{
    // The tray icon goes first; the user's picture is restored only if the wallpaper object was
    // initialized, while its renderers are released whenever it exists.
    m_pTrayIcon.reset();
    if (m_pDesktopWallpaper != nullptr && m_pDesktopWallpaper->IsInitialized())
        m_pDesktopWallpaper->RestoreSavedWallpaper();
    if (m_pDesktopWallpaper != nullptr)
        m_pDesktopWallpaper->ReleaseRenderers();
}

std::string CScreensaverApp::GetSettingsProgramPath()
{
    const std::string found =
        FindInstalledProgram(kSettingsProgramName, GetInstallPlaces(GetSettingsKey(), m_strProductTitle));
    if (found.empty())
        ReportFailure(DescribeMissingSettingsProgram());
    return found;
}

std::string CScreensaverApp::DescribeMissingSettingsProgram()
{
    const SInstallPlaces places = GetInstallPlaces(GetSettingsKey(), m_strProductTitle);
    // Gives "The settings cannot be opened: " followed by the searched places and ", and it is in
    // none of them."
    return "The settings cannot be opened: " + DescribeProgramSearch(kSettingsProgramName, places) +
           ", and it is in none of them.";
}

bool CScreensaverApp::OpenSettingsProgram()
{
    const std::string path = GetSettingsProgramPath();
    if (path.empty()) {
        // As the start's errors are shown; the window, and the title it held, are gone by now.
        MessageBoxA(nullptr, DescribeMissingSettingsProgram().c_str(), m_strWindowTitleText.c_str(), MB_ICONERROR);
        return false;
    }
    // The line is finished by "failed" or "succeeded".
    LogPrintf(g_Log, "Opening settings window: %s ... ", path.c_str());
    PROCESS_INFORMATION process;
    if (!StartProgramByPath(path, "", &process)) {
        LogPrintf(g_Log, "failed (%u)\n", unsigned(GetLastError()));
        return false;
    }
    LogPrintf(g_Log, "succeeded\n");
    // Waits up to 60 s on the new process's main thread and ignores the outcome, so a started
    // program always counts as opened.
    WaitForSingleObject(process.hThread, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string CScreensaverApp::GetInstallDirectory(const std::string& name)
{
    // Candidates in order: the program's own folder, then AppPath or the two uninstall entries,
    // then the shared data folder; the first that exists wins. Registry folders are joined with a
    // backslash, the others with a slash.
    std::vector<std::string> candidates{Platform::GetProgramFolder() + "/" + name};
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "AppPath", &appPath, true);
    if (!appPath.empty()) {
        candidates.push_back(appPath + "\\" + name);
    } else {
        // The uninstall entries are read only when AppPath is empty.
        const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_strProductTitle;
        for (const std::string& entry : {uninstall + "_is1", uninstall + " and Animated Wallpaper_is1"}) {
            std::string location;
            ReadRegistryString(HKEY_LOCAL_MACHINE, entry, "InstallLocation", &location, false);
            if (!location.empty())
                candidates.push_back(location + "\\" + name);
        }
    }
    candidates.push_back(std::string(kSharedDataFolder) + "/" + m_strProductKey + "/" + name);
    // An empty string when no candidate exists.
    for (const std::string& candidate : candidates)
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
    return {};
}

std::string CScreensaverApp::FindExternalScenePack()
{
    const std::string path = GetInstallDirectory(m_strProductKey + ".sss");
    if (!path.empty())
        return path.substr(0, path.find_last_of("\\/") + 1);
    LogPrintf(g_Log, "ERROR: Can't find external SSS file\n");
    // The log is closed here because, once the helper has started, this process exits at once.
    g_Log.Close();
    PROCESS_INFORMATION process;
    // The program is started again with /SHOWNORES to show the error, and this one exits with 1
    // without waiting for it; if that start fails, an empty folder is returned instead.
    if (!StartProgramByPath(Platform::GetProgramPath(), "/SHOWNORES", &process))
        return {};
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::exit(1);
}
