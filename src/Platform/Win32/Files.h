// Files, folders and paths with the Windows calls' meaning, on the native file system.
//
// Every path taken here may use '\' or '/' as separator; a leading drive ("C:\") stands for the root.
// Where a name does not exist exactly, the existing entry that equals it whatever its ASCII case is used,
// component by component, as Windows file names are case-insensitive. Paths handed back are absolute
// native paths written with '\' (e.g. "\home\user\quillmere\quillmere-viewer"), so that code splitting at
// the last backslash works unchanged. Failures set the Win32 last error as Windows does.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "Platform/Win32/ResultCodes.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_DEVICE 0x00000040
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES static_cast<DWORD>(-1)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

// The absolute form of a path, with "." and ".." resolved by text alone (the file need not exist).
// Returns the length without the terminator, or, when the buffer is too small, the size it needs with
// the terminator. *filePart, when asked for, points at the last component (null for a trailing '\').
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for a plain file, READONLY when nobody may
// write it; INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD GetFileAttributesA(LPCSTR fileName);

// Lists a folder: the pattern is a folder, a separator and a file name that may hold '*' (any run of
// characters) and '?' (one character), matched without regard to ASCII case; "*.*" matches every name,
// "*." the names without an extension. Entries come in name order, "." and ".." first. A search handle
// is released with FindClose.
HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE findFile);

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
BOOL DeleteFileA(LPCSTR fileName);
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
// Copies contents, permissions and modification time. Fails with ERROR_FILE_EXISTS when failIfExists is
// set and the target exists, and never copies a file onto itself.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);

// The folder for temporary files ($TMPDIR, else /tmp), ending with '\'. Buffer rules as GetFullPathNameA.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR pathName);
// The folder of the program's executable: the programs are installed side by side there.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

// The C runtime's counterparts, with errno and -1 on failure.
#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

struct _stat {
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode;  // _S_IFDIR or _S_IFREG, and the owner's _S_IREAD, _S_IWRITE, _S_IEXEC
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    long long st_size;
// <sys/stat.h> spells the time members as macros naming a timespec; follow it so both spellings agree.
#ifdef st_mtime
    struct timespec st_atim;
    struct timespec st_mtim;
    struct timespec st_ctim;
#else
    time_t st_atime;
    time_t st_mtime;
    time_t st_ctime;
#endif
};

int _stat(const char* path, struct _stat* buffer);
// mode: 0 exists, 2 writable, 4 readable, 6 both.
int _access(const char* path, int mode);
int _mkdir(const char* path);
int _unlink(const char* path);

namespace Platform {

// fopen with a Windows path and mode: "t" (text) is accepted and, as on every Linux stream, line ends
// are not translated. The file is not inherited by programs this one starts.
FILE* OpenFile(const char* path, const char* mode);

// The whole of a regular file of at most `maxBytes` at the native path `path`, for files that other programs
// write: a FIFO, a device or a folder there is refused without waiting on it, as is a larger file. False
// when nothing was read.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string* contents);

// The native form of a Windows path, each component matched to the existing entry whatever its case;
// components that do not exist are kept as written. An empty string for a null path.
std::string ToNativePath(const char* windowsPath);
// The reverse: '/' becomes '\'.
std::string ToWindowsPath(const std::string& nativePath);

}  // namespace Platform
