// The registry calls of the Windows API the program uses, over durable per-user and per-machine stores.
//
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/quillmere, HKEY_LOCAL_MACHINE in /var/lib/quillmere when
// that folder exists and is writable, else beside the user's store; QUILLMERE_REGISTRY_DIR, when set,
// holds both. Every change is committed atomically under a file lock, so that several processes can
// read and write the same store; a reader sees another process's committed changes on its next call.
// KEY_WOW64_32KEY and KEY_WOW64_64KEY are accepted; there is one view only.
#pragma once

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

#include <string>
#include <vector>

typedef ACCESS_MASK REGSAM;

// The predefined keys, with their documented values (sign-extended as on a 64-bit system).
#define QUILLMERE_PREDEFINED_HKEY(value) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(value))))
#define HKEY_CLASSES_ROOT QUILLMERE_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER QUILLMERE_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE QUILLMERE_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS QUILLMERE_PREDEFINED_HKEY(0x80000003u)

// Access rights of keys (the standard rights are in WinTypes.h).
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                                 \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |            \
      KEY_NOTIFY | KEY_CREATE_LINK) &                                                                                  \
     ~SYNCHRONIZE)

// Value types. Data of any type is kept byte for byte as it was set.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Key creation options (volatile keys are not supported: every key is kept on disk) and dispositions.
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Subkey paths use '\' between names; names of keys and values compare without regard to case and
// keep the case they were created with. The calls return a Win32 error code and leave GetLastError
// alone.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
LONG RegFlushKey(HKEY hKey);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                      LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor, LPFILETIME lpftLastWriteTime);
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

namespace Platform {

// What the error codes leave out, for the program to tell its user.

// Why this thread's last registry call failed on its store: the store's file and, in the system's words,
// the reason ("Permission denied"). Both are empty when that call did not fail on its store.
struct RegistryStoreFailure {
    std::string file;
    std::string reason;
};
RegistryStoreFailure LastRegistryStoreFailure();

// A store that could not be read and was moved aside (a new one begins): its file, and the file that
// keeps its bytes.
struct RegistryStoreSetAside {
    std::string store;
    std::string keptAs;
};
// The stores this process moved aside since it last asked, oldest first.
std::vector<RegistryStoreSetAside> TakeRegistryStoresSetAside();

}  // namespace Platform
