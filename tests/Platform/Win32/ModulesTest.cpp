/*
 * Checks the module functions against what Linux reports for the running process: the executable
 * path from /proc/self/exe, the arguments from /proc/self/cmdline, and shared objects loaded by
 * their system names. GetModuleFileNameA is expected to give the backslash form of paths and to
 * cut them to the buffer by the Windows rules. GetProgramPath and GetProgramFolder are expected to
 * keep the native form. Lookups of missing names and calls on handles that no load produced must
 * fail with the matching last-error code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Win32/CommandLine.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Modules.h"

namespace {

std::string OwnWindowsPath()
{
    char native[4096] = {};
    // readlink adds no terminator, so one byte is held back and the zero-filled array supplies it.
    EXPECT_GT(readlink("/proc/self/exe", native, sizeof native - 1), 0);
    return Platform::ToWindowsPath(native);
}

}  // namespace

TEST(Modules, ProgramFileNameIsTheExecutableInBackslashForm)
{
    const std::string expected = OwnWindowsPath();
    ASSERT_EQ(expected.front(), '\\');
    char path[MAX_PATH + 1] = {};
    // The whole path and its terminator must fit, or the first call below would be cut and report
    // a different length.
    ASSERT_LT(expected.size(), sizeof path);
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), expected.size());
    EXPECT_EQ(path, expected);
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), path, sizeof path), expected.size());
    EXPECT_EQ(strrchr(path, '\\') + 1, std::string("platform_win32_tests"));
}

TEST(Modules, TheProgramsOwnPathIsTheRealFileInTheSystemsForm)
{
    char native[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", native, sizeof native - 1), 0);
    EXPECT_EQ(Platform::GetProgramPath(), native);
    EXPECT_EQ(Platform::GetProgramFolder() + "/platform_win32_tests", native);
    EXPECT_EQ(Platform::GetProgramFolder().find('\\'), std::string::npos);
}

TEST(Modules, ProgramFileNameIsCutToTheBuffer)
{
    const std::string expected = OwnWindowsPath();
    const DWORD length = static_cast<DWORD>(expected.size());
    // Every size here is too small, including one equal to the path length, which leaves no room
    // for the terminator.
    for (const DWORD size : {1u, 5u, length}) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(size + 8, '#');
        SetLastError(ERROR_SUCCESS);
        // Each call returns the size itself and sets ERROR_INSUFFICIENT_BUFFER. It writes size-1
        // characters and a terminator, so size 5 gives the first four characters and leaves the
        // '#' after the buffer untouched.
        EXPECT_EQ(GetModuleFileNameA(nullptr, buffer.data(), size), size);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(std::string(buffer.data()), expected.substr(0, size - 1));
        EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
    }
    char untouched = '#';
    // A zero size returns 0 and writes nothing at all.
    EXPECT_EQ(GetModuleFileNameA(nullptr, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
    std::vector<char> exact(length + 1);
    // With one spare byte the full length comes back, and the terminator is not counted.
    EXPECT_EQ(GetModuleFileNameA(nullptr, exact.data(), length + 1), length);
}

TEST(Modules, MissingLibrariesAreNotFound)
{
    for (const char* name : {"DBGHELP.DLL", "\\no\\such\\folder\\DBGHELP.DLL", "libquillmere-none.so"}) {
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
}

TEST(Modules, LoadedLibraryGivesItsFunctions)
{
    HMODULE library = LoadLibraryA("libm.so.6");
    ASSERT_NE(library, nullptr);
    using Cosine = double (*)(double);
    const auto cosine = reinterpret_cast<Cosine>(GetProcAddress(library, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetModuleHandleA("libm.so.6"), library);

    char path[4096];
    ASSERT_GT(GetModuleFileNameA(library, path, sizeof path), 0u);
    EXPECT_EQ(path[0], '\\');
    EXPECT_EQ(std::string(strrchr(path, '\\') + 1).rfind("libm", 0), 0u) << path;

    EXPECT_EQ(GetProcAddress(library, "no_such_function"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // The number 102 is cast to a pointer to act as an ordinal. It is expected to be refused with
    // ERROR_PROC_NOT_FOUND, as a missing name is.
    EXPECT_EQ(GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(102))), nullptr)
        << "an ordinal is no name to look up";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(Modules, UnknownModuleHandlesAreRefused)
{
    int notAModule = 0;
    // A local variable's address was never returned by a load, so every call that takes it must
    // refuse it.
    const auto bogus = reinterpret_cast<HMODULE>(&notAModule);
    EXPECT_EQ(GetProcAddress(bogus, "cos"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(bogus));
    char path[64];
    EXPECT_EQ(GetModuleFileNameA(bogus, path, sizeof path), 0u);
    EXPECT_EQ(GetModuleHandleA("libquillmere-none.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, CommandLineSplitsBackIntoTheProcessArguments)
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    // Each argument in cmdline ends with a zero byte, and c_str()+start reads up to it. Because
    // the file ends with that byte, the last find leaves start at raw.size() and the loop stops.
    for (size_t start = 0; start < raw.size(); start = raw.find('\0', start) + 1)
        arguments.push_back(raw.c_str() + start);
    const char* line = GetCommandLineA();
    ASSERT_NE(line, nullptr);
    // Compares the pointers, not the text, so both calls must return the same buffer.
    EXPECT_EQ(line, GetCommandLineA()) << "one line for the whole process";
    EXPECT_EQ(Platform::SplitCommandLine(line), arguments);
}
