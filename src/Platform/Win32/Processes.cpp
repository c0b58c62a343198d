/*
 * Starts other programs and tracks them as handles. CreateProcessA, StartProgram and ShellExecuteA
 * each build a Launch (program path, full argument vector, optional folder and environment). Start
 * spawns the Launch and passes the new ProcessObject to Watch, whose detached thread waits for the
 * child, records its exit code under StateLock and reaps it. GetExitCodeProcess and
 * TerminateProcess read and write the same fields under that lock; the code TerminateProcess
 * stores before SIGKILL is what Watch reports for the killed process. ShellExecuteA hands URLs and
 * non-executable files to xdg-open.
 */
#include "Platform/Win32/Processes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Win32/CommandLine.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/KernelObjects.h"
#include "Platform/Win32/SignalStacks.h"

// Given to the child when a Launch carries no environment of its own.
extern char** environ;

using namespace Platform::Kernel;

namespace {

// Signalled, and given a real exit code, only once Watch has set `exited`; until then ExitCode
// reports STILL_ACTIVE.
class ProcessObject final : public Object {
public:
    explicit ProcessObject(pid_t id) : pid(id) {}
    bool IsReady(DWORD) const override { return exited; }
    std::optional<DWORD> ExitCode() const override { return exited ? exitCode : STILL_ACTIVE; }

    const pid_t pid;
    // Under StateLock().
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    // Set by TerminateProcess just before SIGKILL. It replaces 128 + signal only when the child
    // did not exit normally, so a child that exits on its own before the kill lands keeps its own
    // code.
    std::optional<DWORD> terminatedWith;
};

// Waits for the process in a thread of its own, then records its exit code and reaps it.
void Watch(const std::shared_ptr<ProcessObject>& process)
{
    Platform::StartThread([process] {
        siginfo_t info{};
        int result = 0;
        do {
            // WNOWAIT leaves the child a zombie, which keeps its pid reserved; a wait cut short by
            // a signal is retried.
            result = waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        std::lock_guard lock(StateLock());
        // A normal exit gives its status; a death by signal gives the code TerminateProcess
        // stored, else 128 + the signal, so SIGKILL (9) gives 137.
        if (result != 0)
            process->exitCode = static_cast<DWORD>(-1);  // reaped by someone else: the code is lost
        else if (info.si_code == CLD_EXITED)
            process->exitCode = static_cast<DWORD>(info.si_status);
        else
            process->exitCode = process->terminatedWith.value_or(128 + static_cast<DWORD>(info.si_status));
        process->exited = true;
        // Reaped only now, under the lock: until then the id cannot be reused, so TerminateProcess cannot
        // hit another process.
        waitpid(process->pid, nullptr, 0);
        // Called with the lock held and after `exited` is set, so anything it notifies sees the
        // final state.
        NotifyStateChanged();
    }).detach();
}

// `arguments` is the whole argv, its first entry included. With no `directory` the child keeps
// this process's folder, and with no `environment` it gets environ.
struct Launch {
    std::string program;  // a path
    std::vector<std::string> arguments;
    std::optional<std::string> directory;
    std::optional<std::vector<std::string>> environment;
};

// Starts the program; 0 or the errno of the failure.
int Spawn(const Launch& launch, bool searchPath, pid_t& pid)
{
    // The pointers point into `launch`'s strings, which must stay alive until the spawn call
    // returns. The const_cast is only there to fit the char* array that posix_spawn takes.
    std::vector<char*> argv;
    for (const std::string& argument : launch.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (launch.environment) {
        for (const std::string& variable : *launch.environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
    }

    // The change of folder happens in the child before the program is loaded; the parent's folder
    // is not touched.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.directory)
        posix_spawn_file_actions_addchdir_np(&actions, launch.directory->c_str());
    // The new program starts with no blocked signals and every signal at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and the default set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char** environment = launch.environment ? envp.data() : environ;
    // posix_spawnp searches PATH for a name without a slash; posix_spawn takes the program as a
    // path. Both return the error number instead of setting errno.
    const int result = searchPath
                           ? posix_spawnp(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), environment)
                           : posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

std::shared_ptr<ProcessObject> Start(const Launch& launch, bool searchPath, int& error)
{
    pid_t pid = 0;
    error = Spawn(launch, searchPath, pid);
    if (error != 0)
        return nullptr;
    auto process = std::make_shared<ProcessObject>(pid);
    // The watcher starts at once, so the child is reaped even if the caller drops every handle.
    Watch(process);
    return process;
}

// Declared ahead because StartAndDescribe uses it before its definition.
DWORD WindowsError(int error);

// Starts the launch and fills the caller's handles; the error of a failed start goes to GetLastError.
BOOL StartAndDescribe(const Launch& launch, LPPROCESS_INFORMATION information)
{
    int error = 0;
    const std::shared_ptr<ProcessObject> process = Start(launch, false, error);
    if (!process) {
        SetLastError(WindowsError(error));
        return FALSE;
    }
    information->hProcess = AddHandle(process);
    // Both handles share one object, so the thread handle is signalled when the process ends.
    information->hThread = AddHandle(process);
    information->dwProcessId = static_cast<DWORD>(process->pid);
    information->dwThreadId = static_cast<DWORD>(process->pid);  // the main thread's id is the pid
    return TRUE;
}

DWORD WindowsError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        // Any error number not listed becomes ERROR_INVALID_PARAMETER.
        return ERROR_INVALID_PARAMETER;
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    // S_ISREG rules out folders, whose x bit access() would accept.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // On failure the path comes back unchanged; existence is not checked and links are not
    // resolved.
    return error ? path : absolute.string();
}

// The program and its arguments from a command line without an application name. An unquoted name
// that holds blanks is ambiguous; as on Windows, it is tried up to each blank in turn, shortest first.
Launch FromCommandLine(std::string_view commandLine)
{
    std::string_view rest;
    const std::string firstWord = Platform::SplitProgramName(commandLine, &rest);
    std::optional<std::string> program;
    if (commandLine.empty() || commandLine.front() != '"') {
        // Example: for `/opt/my tools/run -x`, the name is tried as "/opt/my", then "/opt/my
        // tools/run", which is found, so `rest` becomes " -x". If no prefix is found, the last try
        // is the whole line (end == size). Because of `end > 0`, a blank at the very start is
        // never a cut point.
        for (size_t end = 0; end <= commandLine.size() && !program; ++end) {
            if (end == commandLine.size() || ((commandLine[end] == ' ' || commandLine[end] == '\t') && end > 0)) {
                program = Platform::FindProgram(std::string(commandLine.substr(0, end)));
                if (program)
                    rest = commandLine.substr(end);
            }
        }
    } else {
        // A quoted name is taken as SplitProgramName returns it, and `rest` stays as it set it.
        program = Platform::FindProgram(firstWord);
    }
    Launch launch;
    // A program that is not found is still tried as written, to fail with the system's reason.
    launch.program = program.value_or(Absolute(Platform::ToNativePath(firstWord.c_str())));
    // argv[0] is the resolved path, not the word as typed.
    launch.arguments.push_back(launch.program);
    for (std::string& argument : Platform::SplitArguments(rest))
        launch.arguments.push_back(std::move(argument));
    return launch;
}

std::vector<std::string> EnvironmentBlock(const char* block)
{
    std::vector<std::string> variables;
    // Stops at the first empty entry, so a block of only "\0" gives an empty environment, not the
    // inherited one.
    for (const char* entry = block; *entry; entry += strlen(entry) + 1)
        variables.emplace_back(entry);
    return variables;
}

std::optional<std::string> Folder(LPCSTR windowsPath)
{
    // NULL or an empty string keeps this process's folder.
    if (!windowsPath || !*windowsPath)
        return std::nullopt;
    return Absolute(Platform::ToNativePath(windowsPath));
}

bool IsUrl(const char* text)
{
    // A scheme of two or more characters, so that a drive letter ("C:") is no scheme.
    size_t length = 0;
    while (isalnum(static_cast<unsigned char>(text[length])) || (length > 0 && strchr("+.-", text[length])))
        ++length;
    return length >= 2 && isalpha(static_cast<unsigned char>(text[0])) && text[length] == ':';
}

HINSTANCE ShellResult(int code)
{
    // Codes up to 32 are errors and also go to the last error; 42 is the success value used above
    // 32.
    if (code <= 32)
        SetLastError(static_cast<DWORD>(code));
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code));
}

// Hands a file, folder or URL to the desktop's opener. The target is a single argument, and a path is
// absolute, so that it cannot be taken for an option.
HINSTANCE OpenWithDesktop(const std::string& target)
{
    Launch launch{"xdg-open", {"xdg-open", target}, std::nullopt, std::nullopt};
    int error = 0;
    // Success only means xdg-open started, not that it opened the target; ENOENT means no opener
    // was found along PATH.
    if (!Start(launch, true, error))
        return ShellResult(error == ENOENT ? SE_ERR_NOASSOC : SE_ERR_OOM);
    return ShellResult(42);
}

}  // namespace

// Security attributes, handle inheritance and start-up information are accepted and ignored.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation)
{
    const bool haveName = lpApplicationName && *lpApplicationName;
    if (!lpProcessInformation || (!haveName && (!lpCommandLine || !*lpCommandLine))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwCreationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Launch launch;
    if (haveName) {
        launch.program = Absolute(Platform::ToNativePath(lpApplicationName));
        // With both a name and a command line, the whole command line is split into argv, its
        // first word included. With a name alone, argv is just the program.
        launch.arguments = lpCommandLine ? Platform::SplitCommandLine(lpCommandLine) : std::vector{launch.program};
    } else {
        launch = FromCommandLine(lpCommandLine);
    }
    launch.directory = Folder(lpCurrentDirectory);
    // Checked here, so a missing folder fails with ERROR_DIRECTORY and not with the spawn's chdir
    // error.
    if (launch.directory && !std::filesystem::is_directory(*launch.directory)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (lpEnvironment)
        launch.environment = EnvironmentBlock(static_cast<const char*>(lpEnvironment));

    return StartAndDescribe(launch, lpProcessInformation);
}

namespace Platform {

std::optional<std::string> FindProgram(const std::string& name)
{
    // A backslash counts as a folder separator, as on Windows, so the name is taken as a path and
    // PATH is not searched.
    if (name.find_first_of("\\/") != std::string::npos) {
        const std::string native = Absolute(Platform::ToNativePath(name.c_str()));
        return IsExecutableFile(native) ? std::optional(native) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // An empty name skips the loop. With PATH "/usr/bin::/bin:" and name "ls", "/usr/bin/ls" and
    // then "/bin/ls" are tried, and both empty entries are skipped. An unset PATH yields a single
    // empty entry.
    for (std::string_view folders = path ? path : ""; !name.empty();) {
        const size_t end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        // An empty entry would mean the current folder, or the root for a trailing colon: neither is taken.
        const std::string candidate = std::string(folder) + "/" + name;
        if (!folder.empty() && IsExecutableFile(candidate))
            return candidate;
        if (end == std::string_view::npos)
            break;
        folders.remove_prefix(end + 1);
    }
    return std::nullopt;
}

BOOL StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                  LPPROCESS_INFORMATION processInformation)
{
    // Unlike CreateProcessA, the path is used exactly as given: it is neither made absolute nor
    // searched along PATH.
    if (path.empty() || arguments.empty() || !processInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Launch launch;
    launch.program = path;
    launch.arguments = arguments;
    return StartAndDescribe(launch, processInformation);
}

}  // namespace Platform

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory, INT)
{
    // Only "open", or no verb at all, is handled.
    if (lpOperation && *lpOperation && strcasecmp(lpOperation, "open") != 0)
        return ShellResult(SE_ERR_NOASSOC);
    if (!lpFile || !*lpFile)
        return ShellResult(SE_ERR_FNF);
    if (IsUrl(lpFile))
        return OpenWithDesktop(lpFile);
    const std::string path = Absolute(Platform::ToNativePath(lpFile));
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return ShellResult(SE_ERR_FNF);
    // Anything that exists but is not an executable regular file, folders included, goes to the
    // opener as an absolute path.
    if (!IsExecutableFile(path))
        return OpenWithDesktop(path);

    Launch launch{path, {path}, Folder(lpDirectory), std::nullopt};
    for (std::string& argument : Platform::SplitArguments(lpParameters ? lpParameters : ""))
        launch.arguments.push_back(std::move(argument));
    // A missing folder is reported as SE_ERR_PNF before any spawn is tried.
    if (launch.directory && !std::filesystem::is_directory(*launch.directory))
        return ShellResult(SE_ERR_PNF);
    int error = 0;
    if (Start(launch, false, error))
        return ShellResult(42);
    // Spawn errors go through the Windows codes to shell codes; anything unmatched reads as file
    // not found.
    switch (WindowsError(error)) {
    case ERROR_ACCESS_DENIED:
        return ShellResult(SE_ERR_ACCESSDENIED);
    case ERROR_BAD_EXE_FORMAT:
        return ShellResult(ERROR_BAD_FORMAT);
    case ERROR_NOT_ENOUGH_MEMORY:
        return ShellResult(SE_ERR_OOM);
    default:
        return ShellResult(SE_ERR_FNF);
    }
}

HANDLE GetCurrentProcess()
{
    return CurrentProcessPseudoHandle();
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hProcess == CurrentProcessPseudoHandle()) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    const std::shared_ptr<ProcessObject> process = FindHandleOf<ProcessObject>(hProcess);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Taken so that `exited` and `exitCode` are read as one state and not halfway through Watch's
    // update.
    std::lock_guard lock(StateLock());
    *lpExitCode = *process->ExitCode();
    return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    if (hProcess == CurrentProcessPseudoHandle())
        _exit(static_cast<int>(uExitCode));
    const std::shared_ptr<ProcessObject> process = FindHandleOf<ProcessObject>(hProcess);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(StateLock());
    // Once `exited` is set the pid may have been reaped and reused, so no signal is sent.
    if (process->exited) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Stored under the lock before the kill, so Watch, which takes the same lock after its wait
    // returns, is sure to see it.
    process->terminatedWith = uExitCode;
    kill(process->pid, SIGKILL);
    return TRUE;
}
