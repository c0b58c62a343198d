// Starting other programs, and the handles of processes.
//
// Programs start from an argument vector (posix_spawn), never through a shell: the characters of a
// command line reach the program as they are. A process handle is signalled when the process has ended;
// so is the thread handle of CreateProcessA (the process's main thread). A process that died of a signal
// has the exit code 128 + the signal number, unless TerminateProcess gave it one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Win32/Sync.h"
#include "Platform/Win32/WinTypes.h"

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

// The fields of the start-up information are accepted and not used: there is no console or window
// placement to hand on.
typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program. Without lpApplicationName the program is the command line's first word (quoted, or up
// to the first blank; an unquoted name with blanks is tried at each blank in turn, as Windows does), and
// a name without a folder is looked for along PATH. The arguments follow the Windows quoting rules.
// lpEnvironment is an ANSI block ("NAME=value\0...\0\0") or NULL for this process's environment;
// lpCurrentDirectory NULL for this process's one. Of the creation flags, CREATE_SUSPENDED is refused
// (ERROR_NOT_SUPPORTED); handles of this layer are not files, so there is nothing to inherit.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);

namespace Platform {

// Starts the program at `path` with exactly this argument vector (arguments[0] is the program's own name),
// without any quoting or splitting; handles and failures as CreateProcessA.
BOOL StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                  LPPROCESS_INFORMATION processInformation);

// The program that a name stands for: a name with a folder is that file (as an absolute path), a bare name
// is looked for along PATH (empty entries skipped). Nothing when no such executable file exists.
std::optional<std::string> FindProgram(const std::string& name);

}  // namespace Platform

// Results of ShellExecuteA up to 32 are errors.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// The "open" verb (or NULL): an executable file starts with lpParameters as its arguments (Windows
// quoting rules) in lpDirectory; any other file or folder, or a URL, is handed to the desktop's opener
// (xdg-open). Returns a value above 32 on success, else one of the codes above. The show command and the
// owner window are not used.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);

// The pseudo handle of the calling process: never signalled; TerminateProcess on it ends this process.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
// STILL_ACTIVE while the process runs, then its exit code.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Kills the process (SIGKILL); its exit code becomes uExitCode. Fails with ERROR_ACCESS_DENIED when it has
// already ended.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
