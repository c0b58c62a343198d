/*
 * Maps the Windows module calls onto the dynamic loader. The program's module is the address of a
 * private byte; any other module handle is a dlopen handle recorded in a process-wide table with
 * its count of unfreed LoadLibraryA calls. GetModuleHandleA records handles with count 0, so
 * GetProcAddress and GetModuleFileNameA accept them while FreeLibrary refuses them. Paths come
 * from /proc/self/exe and the loader's link map.
 */
#include "Platform/Win32/Modules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "Platform/Win32/CommandLine.h"
#include "Platform/Win32/Files.h"

namespace {

// Its address is the program's module handle.
const char g_programModule = 0;

HMODULE ProgramModule()
{
    // A fixed value for the whole run, compared by the other functions to tell the program's
    // module from a library handle.
    return reinterpret_cast<HMODULE>(const_cast<char*>(&g_programModule));
}

// The libraries handed out as module handles, with the LoadLibraryA calls not yet freed.
struct Libraries {
    std::mutex lock;
    // Count 0 marks a handle that was seen only through GetModuleHandleA.
    std::unordered_map<void*, int> loads;

    static Libraries& Get()
    {
        // Allocated and never deleted, so the table stays usable for calls made during static
        // destruction.
        static Libraries* libraries = new Libraries;
        return *libraries;
    }
};

bool IsKnownLibrary(HMODULE module)
{
    Libraries& libraries = Libraries::Get();
    std::lock_guard lock(libraries.lock);
    return libraries.loads.count(module) != 0;
}

std::string LibraryPath(const char* name)
{
    // A name containing either separator is a path and is converted to native form; a bare name is
    // left to the loader's search.
    return std::strchr(name, '\\') || std::strchr(name, '/') ? Platform::ToNativePath(name) : std::string(name);
}

std::string ProgramPath()
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A result that fills the whole buffer may be cut off, so it is rejected like an error.
    if (length <= 0 || size_t(length) == buffer.size())
        return {};
    std::string path(buffer.data(), static_cast<size_t>(length));
    // A program file replaced while it runs (an update) keeps its old path.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

std::string ModulePath(HMODULE module)
{
    if (!module || module == ProgramModule())
        return ProgramPath();
    // Only handles in the table reach dlinfo, so an unknown pointer is never given to the loader.
    if (!IsKnownLibrary(module))
        return {};
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    char resolved[PATH_MAX];
    // When realpath fails, the loader's own name is returned unresolved.
    return realpath(map->l_name, resolved) ? resolved : map->l_name;
}

std::string ReadCommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    // Arguments are separated by zero bytes: "a\0b\0" gives "a" and "b", and a last argument
    // without a zero byte is still taken through the npos case.
    for (size_t start = 0; start < raw.size();) {
        const size_t end = raw.find('\0', start);
        arguments.push_back(raw.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return Platform::JoinCommandLine(arguments);
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    const std::string native = ModulePath(hModule);
    if (native.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string path = Platform::ToWindowsPath(native);
    // Example: a 10-character path with nSize 8 copies 7 characters and the zero, then returns 8.
    if (path.size() >= nSize) {
        memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName)
{
    if (!lpModuleName)
        return ProgramModule();
    void* library = dlopen(LibraryPath(lpModuleName).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(library);  // RTLD_NOLOAD counted one more use; the library stays loaded by its other users
    Libraries& libraries = Libraries::Get();
    std::lock_guard lock(libraries.lock);
    // try_emplace leaves an existing LoadLibraryA count untouched and adds a new handle with count
    // 0.
    libraries.loads.try_emplace(library, 0);
    return static_cast<HMODULE>(library);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName)
{
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* library = dlopen(LibraryPath(lpLibFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Libraries& libraries = Libraries::Get();
    std::lock_guard lock(libraries.lock);
    // dlopen returns the same handle for each load of one library, so this count follows the
    // loader's own reference count.
    ++libraries.loads[library];
    return static_cast<HMODULE>(library);
}

BOOL FreeLibrary(HMODULE hLibModule)
{
    // The program's module was never opened, so freeing it just succeeds.
    if (hLibModule == ProgramModule())
        return TRUE;
    Libraries& libraries = Libraries::Get();
    std::lock_guard lock(libraries.lock);
    const auto it = libraries.loads.find(hLibModule);
    if (it == libraries.loads.end() || it->second == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // There is one dlclose per counted load; at zero the entry is dropped, so a later
    // GetModuleHandleA records it afresh.
    dlclose(hLibModule);
    if (--it->second == 0)
        libraries.loads.erase(it);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    // Names whose pointer value fits in 16 bits are ordinals, which these libraries do not have.
    if (reinterpret_cast<uintptr_t>(lpProcName) <= 0xFFFF) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // RTLD_DEFAULT searches the program and every library in the global scope.
    void* library = hModule == ProgramModule() || !hModule ? RTLD_DEFAULT : static_cast<void*>(hModule);
    if (library != RTLD_DEFAULT && !IsKnownLibrary(hModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(library, lpProcName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

namespace Platform {

std::string GetProgramPath()
{
    return ProgramPath();
}

std::string GetProgramFolder()
{
    const std::string path = ProgramPath();
    const size_t slash = path.find_last_of('/');
    // The max keeps the root: "/prog" gives "/" rather than an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, std::max<size_t>(slash, 1));
}

}  // namespace Platform

LPSTR GetCommandLineA()
{
    // The command line is read on the first call only, so later calls return the same buffer.
    static std::string commandLine = ReadCommandLine();
    return commandLine.data();
}
