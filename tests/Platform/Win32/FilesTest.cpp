/*
 * Tests a Win32 file API layer over a POSIX file system. Windows paths, with backslashes, drive
 * letters and any letter case, are resolved against the names that exist on disk. The emulated
 * calls (CRT wrappers, attributes, FindFirstFile searches, GetFullPathName, create, delete, move,
 * copy, working directory and system folders) are checked for their results and for the
 * GetLastError codes they set. Each test runs in a fresh temporary folder that the fixture makes
 * the working directory, so relative paths land there. List gathers the names from one search and
 * also checks that the search ends with ERROR_NO_MORE_FILES and closes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Win32/Errors.h"
#include "Platform/Win32/Files.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder for each test, which is also the working directory while the test runs.
class FilesTest : public testing::Test {
protected:
    // The folder already exists by now, because member initialisers run before SetUp; switching
    // into it lets tests use relative Windows paths.
    void SetUp() override
    {
        m_previous = fs::current_path();
        fs::current_path(m_root);
    }
    // The previous directory is restored before the TempFolder member is destroyed, so the process
    // is never left inside a removed folder.
    void TearDown() override
    {
        fs::current_path(m_previous);
        // Tests take rights away; the folder can only be removed with them back.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add);
    }

    // The root in the form Windows code writes: backslashes throughout.
    std::string WindowsRoot() const { return Platform::ToWindowsPath(m_root.string()); }

    // Creates any missing parent folders first, so nested paths such as Data/Textures/Grass.DDS
    // work; the text defaults to one byte.
    void MakeFile(const std::string& relative, const std::string& text = "x")
    {
        fs::create_directories((m_root / relative).parent_path());
        TestSupport::WriteFile(m_root / relative, text);
    }

    TestSupport::TempFolder m_folder{"qm-files"};
    // Declared after m_folder so that the folder is constructed when this reads its path; swapping
    // the two declarations would read an unconstructed member.
    fs::path m_root = m_folder.Path();
    fs::path m_previous;
};

// Must be called right after the call under test, because GetLastError reports only the most
// recent failure.
void ExpectError(DWORD expected)
{
    EXPECT_EQ(GetLastError(), expected);
}

// Collects every name from one search in the order FindNextFileA yields them; a failed
// FindFirstFileA gives an empty list and skips the closing checks.
std::vector<std::string> List(const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return names;
}

}  // namespace

// Each component is matched case-insensitively against what exists: existing ones take their
// on-disk spelling, missing ones keep the caller's, relative paths stay relative, a trailing
// separator stays, "." and ".." pass through, and a leading drive letter is dropped. For example
// .\DATA\..\data becomes ./Data/../Data, because both spellings name the folder Data.
TEST_F(FilesTest, PathsResolveWhateverTheirCase)
{
    MakeFile("Data/Textures/Grass.DDS");
    const std::string root = m_root.string();
    struct Case {
        std::string windows;
        std::string native;
    } cases[] = {
        {WindowsRoot() + "\\data\\TEXTURES\\grass.dds", root + "/Data/Textures/Grass.DDS"},
        {WindowsRoot() + "/data\\textures/", root + "/Data/Textures/"},
        // Names that do not exist yet keep their spelling below the folders that do.
        {WindowsRoot() + "\\DATA\\textures\\New.txt", root + "/Data/Textures/New.txt"},
        {WindowsRoot() + "\\data\\Missing\\x.txt", root + "/Data/Missing/x.txt"},
        {"data\\textures\\GRASS.dds", "Data/Textures/Grass.DDS"},
        {".\\DATA\\..\\data", "./Data/../Data"},
        {"C:" + WindowsRoot() + "\\DATA", root + "/Data"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::ToNativePath(c.windows.c_str()), c.native) << c.windows;
    // A null path gives an empty string rather than a failure.
    EXPECT_EQ(Platform::ToNativePath(nullptr), "");
    // The reverse direction turns each slash into a backslash, the trailing one included.
    EXPECT_EQ(Platform::ToWindowsPath("/home/user/quillmere/"), "\\home\\user\\quillmere\\");
}

// With both a.txt and A.txt present, an exact spelling is taken as it is; a spelling that matches
// neither exactly gets the first candidate in byte order, and 'A' sorts before 'a'.
TEST_F(FilesTest, AnExactNameWinsOverOtherSpellings)
{
    MakeFile("a.txt", "lower");
    MakeFile("A.txt", "upper");
    EXPECT_EQ(Platform::ToNativePath("a.txt"), "a.txt");
    EXPECT_EQ(Platform::ToNativePath("A.txt"), "A.txt");
    EXPECT_EQ(Platform::ToNativePath("a.TXT"), "A.txt");  // of several, the first in byte order
    EXPECT_EQ(List("*.txt"), (std::vector<std::string>{"A.txt", "a.txt"}));
}

// OpenFile and the CRT names _stat, _access, _mkdir and _unlink all take Windows paths in any case
// and act on the file found on disk.
TEST_F(FilesTest, CrtCallsTakeWindowsPaths)
{
    fs::create_directory(m_root / "Logs");
    FILE* file = Platform::OpenFile((WindowsRoot() + "\\LOGS\\Run.log").c_str(), "wt");
    ASSERT_NE(file, nullptr);
    std::fputs("line\n", file);
    std::fclose(file);
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Logs" / "Run.log"), "line\n");

    file = Platform::OpenFile("logs\\RUN.LOG", "rb");
    ASSERT_NE(file, nullptr);
    char text[8] = {};
    // Asking for 8 bytes returns the 5 written, so text mode "wt" added no carriage return to
    // "line\n".
    EXPECT_EQ(std::fread(text, 1, sizeof(text), file), 5u);
    std::fclose(file);
    EXPECT_EQ(Platform::OpenFile("logs\\missing.log", "rb"), nullptr);
    // An unknown mode letter makes OpenFile return null.
    EXPECT_EQ(Platform::OpenFile("logs\\run.log", "q"), nullptr);

    struct _stat info {};
    ASSERT_EQ(_stat("LOGS\\run.log", &info), 0);
    EXPECT_EQ(info.st_size, 5);
    EXPECT_EQ(info.st_mode & _S_IFMT, _S_IFREG);
    struct stat native;
    ASSERT_EQ(stat((m_root / "Logs" / "Run.log").c_str(), &native), 0);
    // _stat must report the same modification time as native stat on the resolved file.
    EXPECT_EQ(info.st_mtime, native.st_mtime);
    ASSERT_EQ(_stat("logs", &info), 0);
    EXPECT_EQ(info.st_mode & _S_IFMT, _S_IFDIR);
    EXPECT_EQ(_stat("logs\\none", &info), -1);

    EXPECT_EQ(_access("Logs\\run.log", 0), 0);
    // Mode 6 asks for read and write access, which the newly created file grants.
    EXPECT_EQ(_access("Logs\\run.log", 6), 0);
    EXPECT_EQ(_access("Logs\\none", 0), -1);
    EXPECT_EQ(_mkdir("logs\\Old"), 0);
    EXPECT_TRUE(fs::is_directory(m_root / "Logs" / "Old"));
    EXPECT_EQ(_unlink("LOGS\\RUN.LOG"), 0);
    EXPECT_FALSE(fs::exists(m_root / "Logs" / "Run.log"));
}

// Locked.txt is made owner-read-only so that it reports FILE_ATTRIBUTE_READONLY, while a plain
// file reports FILE_ATTRIBUTE_NORMAL alone; a missing last name gives ERROR_FILE_NOT_FOUND, and a
// missing folder on the way gives ERROR_PATH_NOT_FOUND.
TEST_F(FilesTest, FileAttributesAndTheirErrors)
{
    MakeFile("Folder/Plain.txt");
    MakeFile("Folder/Locked.txt");
    fs::permissions(m_root / "Folder" / "Locked.txt", fs::perms::owner_read);
    EXPECT_EQ(GetFileAttributesA("FOLDER"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA((WindowsRoot() + "\\folder\\plain.TXT").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA("folder\\locked.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(GetFileAttributesA("folder\\none.txt"), INVALID_FILE_ATTRIBUTES);
    ExpectError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA("nowhere\\none.txt"), INVALID_FILE_ATTRIBUTES);
    ExpectError(ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, FindFirstFileListsMatchesInNameOrder)
{
    for (const char* name : {"Alpha.txt", "beta.TXT", "gamma.dat", "README", "a.b.c", "Sub/inner.txt"})
        MakeFile(name, "12345");
    // Patterns ignore case: "*" and "*.*" both list everything, "*." lists only names without a
    // dot along with "." and "..", and a folder prefix in either slash and any case narrows the
    // search to that folder.
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*", {".", "..", "a.b.c", "Alpha.txt", "beta.TXT", "gamma.dat", "README", "Sub"}},
        {"*.*", {".", "..", "a.b.c", "Alpha.txt", "beta.TXT", "gamma.dat", "README", "Sub"}},
        {"*.TXT", {"Alpha.txt", "beta.TXT"}},
        {"*.", {".", "..", "README", "Sub"}},
        {"?????.txt", {"Alpha.txt", "beta.TXT"}},  // a '?' before the dot may match nothing
        {"a*.c", {"a.b.c"}},
        {"*.b", {}},
        {"GAMMA.DAT", {"gamma.dat"}},
        {WindowsRoot() + "\\sub\\*.txt", {"inner.txt"}},
        {"SUB/I*", {"inner.txt"}},
    };
    // Names come in case-insensitive order (README after gamma.dat, a.b.c before Alpha.txt), with
    // "." and ".." first; names equal apart from case fall back to byte order, as with A.txt
    // before a.txt above.
    for (const Case& c : cases)
        EXPECT_EQ(List(c.pattern), c.names) << c.pattern;
}

TEST_F(FilesTest, FindDataDescribesEachEntry)
{
    MakeFile("Sub/data.bin", std::string(3000, 'x'));
    WIN32_FIND_DATAA data{};
    // Only the folder Sub ends in b at the root, so it is the single match, and the next
    // FindNextFileA fails with ERROR_NO_MORE_FILES.
    HANDLE search = FindFirstFileA("*b", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "Sub");
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(FindNextFileA(search, &data));
    ExpectError(ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    EXPECT_FALSE(FindClose(search));  // a closed search is no longer a handle
    ExpectError(ERROR_INVALID_HANDLE);

    search = FindFirstFileA("sub\\DATA.BIN", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 3000u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    struct stat info;
    ASSERT_EQ(stat((m_root / "Sub" / "data.bin").c_str(), &info), 0);
    // The two 32-bit halves join into a count of 100-nanosecond ticks; the expected value converts
    // st_mtim to the same unit (seconds times 10,000,000 plus nanoseconds over 100) and adds the
    // count's fixed base, so precision down to 100 ns is checked.
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(ticks, 116444736000000000ull + static_cast<uint64_t>(info.st_mtim.tv_sec) * 10'000'000 +
                         static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100);
    EXPECT_TRUE(FindClose(search));
}

// No match gives ERROR_FILE_NOT_FOUND, a pattern inside a missing folder ERROR_PATH_NOT_FOUND, and
// a bare folder with a trailing separator ERROR_FILE_NOT_FOUND as well.
TEST_F(FilesTest, FailedSearchesSayWhy)
{
    MakeFile("Sub/inner.txt");
    struct Case {
        const char* pattern;
        DWORD error;
    } cases[] = {
        {"*.xyz", ERROR_FILE_NOT_FOUND},
        {"missing\\*", ERROR_PATH_NOT_FOUND},
        {"sub\\", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAA data{};
        // Clearing the error first ensures that the code read afterwards was set by this call.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindFirstFileA(c.pattern, &data), INVALID_HANDLE_VALUE) << c.pattern;
        EXPECT_EQ(GetLastError(), c.error) << c.pattern;
    }
}

// GetFullPathNameA works on the text alone and needs nothing on disk: relative input is joined to
// the current directory, "." and empty components drop out, ".." removes the component before it
// but stops at the root, a trailing separator stays, and a drive letter is removed. The return
// value is the length without the terminator.
TEST_F(FilesTest, FullPathNamesAreResolvedByText)
{
    const std::string root = WindowsRoot();
    const std::string parent = Platform::ToWindowsPath(m_root.parent_path().string());
    struct Case {
        const char* input;
        std::string full;
    } cases[] = {
        {"file.txt", root + "\\file.txt"},
        {"a\\b\\..\\c.txt", root + "\\a\\c.txt"},
        {".\\x\\\\y\\.", root + "\\x\\y"},
        {"sub/", root + "\\sub\\"},
        {"..", parent},
        {".", root},
        {"\\abs\\..\\..\\path", "\\path"},
        {"C:\\Windows\\System32", "\\Windows\\System32"},
    };
    for (const Case& c : cases) {
        char buffer[1024];
        const DWORD length = GetFullPathNameA(c.input, sizeof(buffer), buffer, nullptr);
        EXPECT_EQ(std::string(buffer), c.full) << c.input;
        EXPECT_EQ(length, c.full.size()) << c.input;
    }
}

TEST_F(FilesTest, FullPathNameBufferRules)
{
    const std::string expected = WindowsRoot() + "\\dir\\file.txt";
    char buffer[1024];
    char* filePart = nullptr;
    ASSERT_EQ(GetFullPathNameA("dir\\file.txt", sizeof(buffer), buffer, &filePart), expected.size());
    EXPECT_STREQ(filePart, "file.txt");
    // filePart points into the buffer at the last component, and is null when the result ends in a
    // separator.
    GetFullPathNameA("dir\\", sizeof(buffer), buffer, &filePart);
    EXPECT_EQ(filePart, nullptr);

    // Too small, even by the terminator alone: the size needed, terminator included, and nothing written.
    char small[4] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(GetFullPathNameA("dir\\file.txt", static_cast<DWORD>(expected.size()), small, nullptr),
              expected.size() + 1);
    EXPECT_EQ(std::string(small, 4), "keep");
    // Given size 0 and no buffer it only reports the size needed: the root, a backslash, "x" and
    // the terminator, hence +3.
    EXPECT_EQ(GetFullPathNameA("x", 0, nullptr, nullptr), WindowsRoot().size() + 3);
    // Empty input is refused with 0 and ERROR_INVALID_NAME.
    EXPECT_EQ(GetFullPathNameA("", sizeof(buffer), buffer, nullptr), 0u);
    ExpectError(ERROR_INVALID_NAME);
}

TEST_F(FilesTest, CreateAndDeleteReportWindowsErrors)
{
    EXPECT_TRUE(CreateDirectoryA("New", nullptr));
    EXPECT_TRUE(fs::is_directory(m_root / "New"));
    EXPECT_FALSE(CreateDirectoryA("NEW", nullptr));  // the same folder, spelt differently
    ExpectError(ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA("missing\\child", nullptr));
    ExpectError(ERROR_PATH_NOT_FOUND);

    MakeFile("New/file.txt");
    // DeleteFileA refuses a folder with ERROR_ACCESS_DENIED; after that, a missing file and a
    // missing folder on the way give different codes.
    EXPECT_FALSE(DeleteFileA("new"));
    ExpectError(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileA("NEW\\FILE.TXT"));
    EXPECT_FALSE(fs::exists(m_root / "New" / "file.txt"));
    EXPECT_FALSE(DeleteFileA("new\\file.txt"));
    ExpectError(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("gone\\file.txt"));
    ExpectError(ERROR_PATH_NOT_FOUND);
}

// Without MOVEFILE_REPLACE_EXISTING, a target that exists under any spelling stops the move with
// ERROR_ALREADY_EXISTS and keeps its content; with the flag the new content lands in the existing
// file, which keeps its spelling Target.txt.
TEST_F(FilesTest, MoveReplacesOnlyWhenAsked)
{
    MakeFile("source.txt", "new");
    MakeFile("Target.txt", "old");
    EXPECT_FALSE(MoveFileExA("source.txt", "target.txt", 0));
    ExpectError(ERROR_ALREADY_EXISTS);
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Target.txt"), "old");

    EXPECT_TRUE(MoveFileExA("SOURCE.txt", "target.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Target.txt"), "new");
    EXPECT_FALSE(fs::exists(m_root / "source.txt"));

    EXPECT_TRUE(MoveFileExA("target.txt", "Moved.txt", 0));
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Moved.txt"), "new");
    // target.txt was renamed to Moved.txt, so this second move finds no source.
    EXPECT_FALSE(MoveFileExA("target.txt", "again.txt", 0));
    ExpectError(ERROR_FILE_NOT_FOUND);
}

// The source time is set five hours back so that a copy stamped with the current time would be
// caught, and the content holds a zero byte so that a copy stopping at one would be caught too.
TEST_F(FilesTest, CopyKeepsContentsAndTimeButNeverCopiesOntoItself)
{
    MakeFile("Original.bin", std::string("a\0b", 3));
    const fs::file_time_type stamp = fs::last_write_time(m_root / "Original.bin") - std::chrono::hours(5);
    fs::last_write_time(m_root / "Original.bin", stamp);

    EXPECT_TRUE(CopyFileA("original.BIN", "Copy.bin", TRUE));
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Copy.bin"), std::string("a\0b", 3));
    EXPECT_EQ(fs::last_write_time(m_root / "Copy.bin"), stamp);

    TestSupport::WriteFile(m_root / "Copy.bin", "changed");
    // With fail-if-exists TRUE, an existing target matched in any case gives ERROR_FILE_EXISTS and
    // is left untouched; FALSE overwrites it.
    EXPECT_FALSE(CopyFileA("original.bin", "copy.bin", TRUE));
    ExpectError(ERROR_FILE_EXISTS);
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Copy.bin"), "changed");
    EXPECT_TRUE(CopyFileA("original.bin", "copy.bin", FALSE));
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Copy.bin"), std::string("a\0b", 3));

    // Copying a file onto itself under another spelling must not truncate it.
    EXPECT_FALSE(CopyFileA("Original.bin", "ORIGINAL.BIN", FALSE));
    ExpectError(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(TestSupport::ReadFile(m_root / "Original.bin"), std::string("a\0b", 3));

    EXPECT_FALSE(CopyFileA("absent.bin", "other.bin", FALSE));
    ExpectError(ERROR_FILE_NOT_FOUND);
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(m_root / "other.bin"));
}

TEST_F(FilesTest, WorkingDirectoryTempAndProgramFolders)
{
    MakeFile("Work/file.txt");
    // After this the current directory is Work, so WindowsRoot() plus \Work is 5 characters longer
    // than the root.
    ASSERT_TRUE(SetCurrentDirectoryA((WindowsRoot() + "\\WORK").c_str()));
    EXPECT_EQ(fs::current_path(), m_root / "Work");
    char buffer[1024];
    ASSERT_EQ(GetCurrentDirectoryA(sizeof(buffer), buffer), WindowsRoot().size() + 5);
    EXPECT_EQ(std::string(buffer), WindowsRoot() + "\\Work");
    // A path that names a file gives ERROR_DIRECTORY, and a missing one gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(SetCurrentDirectoryA("file.txt"));
    ExpectError(ERROR_DIRECTORY);
    EXPECT_FALSE(SetCurrentDirectoryA("nowhere"));
    ExpectError(ERROR_FILE_NOT_FOUND);

    const TestSupport::ScopedEnv temp("TMPDIR", "/var/tmp/qm");
    EXPECT_EQ(GetTempPathA(sizeof(buffer), buffer), 12u);
    EXPECT_STREQ(buffer, "\\var\\tmp\\qm\\");
    EXPECT_EQ(GetTempPathA(12, buffer), 13u);
    unsetenv("TMPDIR");
    // With TMPDIR unset the temp path falls back to \tmp\.
    GetTempPathA(sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "\\tmp\\");

    // Both the system folder and the Windows folder are reported as the folder holding the running
    // executable, found through /proc/self/exe.
    const std::string programFolder = Platform::ToWindowsPath(fs::canonical("/proc/self/exe").parent_path().string());
    ASSERT_EQ(GetSystemDirectoryA(buffer, sizeof(buffer)), programFolder.size());
    EXPECT_EQ(std::string(buffer), programFolder);
    ASSERT_EQ(GetWindowsDirectoryA(buffer, sizeof(buffer)), programFolder.size());
    EXPECT_EQ(std::string(buffer), programFolder);
}
