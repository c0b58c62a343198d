/*
 * Drives the registry calls through the RegistryTest fixture's helpers and checks results,
 * returned sizes and untouched buffers against what Win32 reports. Stored values must come back
 * with the same type and bytes both from memory and after a flush and reload of the store file.
 * Key and value names match whatever their case, but keep the spelling first given. Further tests
 * cover enumeration order, short buffers, malformed paths, handle rights, deleted or closed
 * handles, roots without a store, and where the user store's file goes.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "RegistryFixture.h"
#include "Support/TempFolder.h"

using namespace std::string_literals;

namespace {

// Gives the value's bytes in host order, the form in which REG_DWORD data is set and returned. On
// a little-endian host, 3 becomes the bytes 03 00 00 00.
std::string DwordBytes(DWORD value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The label serves both as the value's name and as the failure message.
struct TypedData {
    const char* label;
    DWORD type;
    std::string bytes;
};

}  // namespace

TEST_F(RegistryTest, EveryTypeRoundTripsByteForByteThroughTheStoreFile)
{
    // The s suffix keeps embedded zero bytes, which a plain literal would cut at the first one.
    // REG_SZ data is stored exactly as given, with or without a terminator, and bytes above 0x7F,
    // quotes, backslashes and control characters must pass through the file unchanged.
    const std::vector<TypedData> cases = {
        {"text without terminator", REG_SZ, "2: 1024"},
        {"text with terminator", REG_SZ, "3: de\0"s},
        {"empty text", REG_SZ, ""},
        {"code-page text and escapes", REG_SZ, "caf\xE9 100% \"q\" \\ \t\n\x01"s},
        {"expandable text", REG_EXPAND_SZ, "%HOME%\\logs\0"s},
        {"number", REG_DWORD, DwordBytes(0xDEADBEEF)},
        {"bytes", REG_BINARY, "\x00\xFF\x10%\x80\x00"s},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, kProductKey);
    for (const TypedData& data : cases)
        ASSERT_EQ(Set(key, data.label, data.type, data.bytes), ERROR_SUCCESS) << data.label;
    // The flush writes the store file before the second pass reads from it.
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Pass 0 checks the values in memory. ReadFromDisk then reloads the store file, and pass 1
    // checks the same type and bytes come back from it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const TypedData& data : cases) {
            const Value value = QueryPath(HKEY_LOCAL_MACHINE, kProductKey, data.label);
            EXPECT_EQ(value.result, ERROR_SUCCESS) << data.label;
            EXPECT_EQ(value.type, data.type) << data.label;
            EXPECT_EQ(value.bytes, data.bytes) << data.label;
        }
        ReadFromDisk();
    }
    // The values were written only under HKEY_LOCAL_MACHINE, so the same path under
    // HKEY_CURRENT_USER finds nothing.
    EXPECT_EQ(QueryPath(HKEY_CURRENT_USER, kProductKey, "number").result, ERROR_FILE_NOT_FOUND)
        << "the roots are separate stores";
}

TEST_F(RegistryTest, QueriesReportSizeTypeAndShortBuffersAsWin32Does)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop");
    ASSERT_EQ(Set(key, "WallpaperStyle", REG_SZ, "22"), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, nullptr, REG_SZ, "default"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // The name matches despite its case. "22" was set without a terminator, and a size of 2 shows
    // none is added.
    EXPECT_EQ(RegQueryValueExA(key, "wallpaperSTYLE", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 2u);

    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A 1-byte buffer is too small. The call reports the 2 bytes needed and leaves the buffer
    // untouched.
    size = 1;
    EXPECT_EQ(RegQueryValueExA(key, "WallpaperStyle", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(buffer[0], 'x') << "a short buffer is not written";

    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "WallpaperStyle", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::string(buffer, 2), "22");

    EXPECT_EQ(Query(key, "").bytes, "default") << "no name and the empty name are the default value";
    EXPECT_EQ(Query(key, "Missing").result, ERROR_FILE_NOT_FOUND);
    // A data buffer without a size pointer is refused.
    EXPECT_EQ(RegQueryValueExA(key, "WallpaperStyle", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
              ERROR_INVALID_PARAMETER);

    // Setting through another case replaces the existing value and its type rather than adding a
    // second value.
    ASSERT_EQ(Set(key, "WALLPAPERSTYLE", REG_DWORD, DwordBytes(2)), ERROR_SUCCESS);
    char name[32];
    DWORD nameSize = sizeof name;
    // Index 0 is the first value created, which comes before the default value.
    ASSERT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "WallpaperStyle") << "setting through another case keeps the stored name";
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    RegCloseKey(key);
}

TEST_F(RegistryTest, CreatingMakesMissingParentsAndReportsWhatItDid)
{
    DWORD disposition = 0;
    // The trailing backslash is accepted, and all three missing levels are made in one call.
    HKEY deep = Create(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Quillmere\\", KEY_SET_VALUE, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(deep);

    // Every level matches whatever its case, so the existing key is opened.
    HKEY again = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\vantorel\\QUILLMERE", KEY_SET_VALUE, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(again);

    HKEY parent = nullptr;
    // KEY_WOW64_64KEY is accepted together with KEY_READ.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ | KEY_WOW64_64KEY, &parent), ERROR_SUCCESS);
    HKEY child = Create(parent, "VANTOREL\\Other", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY)) << "creating below an opened key";
    RegCloseKey(child);

    char name[16];
    // The subkey keeps the spelling it was first created with, though the second creation wrote it
    // in capitals.
    ASSERT_EQ(RegEnumKeyA(parent, 0, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Vantorel") << "the first spelling is kept";

    // The handle starts non-null so the test can see that a failed open writes null.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(parent, "Vantorel\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, MalformedPathsAndArgumentsAreRefused)
{
    HKEY key = nullptr;
    // A leading backslash, a doubled backslash (an empty component) and a lone backslash are each
    // refused as bad paths.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "\\Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // Volatile keys are refused as unsupported.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_NOT_SUPPORTED);
    // None of the refused calls left a Software key behind under HKEY_CURRENT_USER.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
        << "refused calls create nothing";

    // The path has 513 components, "k" and 512 more. That nesting is refused as an invalid
    // parameter.
    std::string tooDeep = "k";
    for (int i = 0; i < 512; ++i)
        tooDeep += "\\k";
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, tooDeep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_INVALID_PARAMETER);

    key = Create(HKEY_CURRENT_USER, "Software");
    // Null data with a non-zero size is refused. Null with size 0 stores an empty value.
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "empty").bytes, "");
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationListsKeysInNameOrderAndValuesInCreationOrder)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Vantorel");
    // "gamma\\inner" makes two levels, but only the direct child gamma is listed below.
    for (const char* sub : {"beta", "Alpha", "gamma\\inner"})
        RegCloseKey(Create(key, sub));
    ASSERT_EQ(Set(key, "Zeta", REG_SZ, "2: 7"), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "AppPath", REG_SZ, "\\opt\\quillmere"), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Count", REG_DWORD, DwordBytes(3)), ERROR_SUCCESS);

    std::vector<std::string> keys;
    char name[2048];
    LONG result;
    for (DWORD i = 0; (result = RegEnumKeyA(key, i, name, sizeof name)) == ERROR_SUCCESS; ++i)
        keys.push_back(name);
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    // The buffer size counts the terminator: the 5 letters of the first name need 6.
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA) << "\"Alpha\" needs six characters";
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 6), ERROR_SUCCESS);

    struct Entry {
        std::string name;
        DWORD type;
        std::string data;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> values;
    for (DWORD i = 0;; ++i) {
        char data[2048];
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        result = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (result != ERROR_SUCCESS)
            break;
        // The returned name size leaves out the terminator.
        EXPECT_EQ(nameSize, std::strlen(name));
        values.push_back({name, type, std::string(data, dataSize)});
    }
    EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(values, (std::vector<Entry>{{"Zeta", REG_SZ, "2: 7"},
                                          {"AppPath", REG_SZ, "\\opt\\quillmere"},
                                          {"Count", REG_DWORD, DwordBytes(3)}}));

    // A name size of 4 cannot hold a four-letter name plus terminator.
    DWORD nameSize = 4, dataSize = 2;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
        << "\"Zeta\" needs five characters";
    nameSize = sizeof name;
    char small[2];
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE*>(small), &dataSize),
              ERROR_MORE_DATA);
    // On a short data buffer the call reports the 4 bytes the data needs.
    EXPECT_EQ(dataSize, 4u);

    // Expected: 3 subkeys and 3 values. The longest subkey name is 5 characters and the longest
    // value name is 7 ("AppPath"). The longest data is the 14 bytes of the AppPath string, whose
    // escaped backslashes are single bytes. The class is empty and the last-write time is set.
    // Lengths exclude terminators.
    DWORD subkeys = 0, maxSubkey = 0, count = 0, maxName = 0, maxData = 0, classSize = 200;
    char className[200];
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyA(key, className, &classSize, nullptr, &subkeys, &maxSubkey, nullptr, &count, &maxName,
                               &maxData, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(maxSubkey, 5u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(maxName, 7u);
    EXPECT_EQ(maxData, 14u);
    EXPECT_EQ(classSize, 0u);
    EXPECT_STREQ(className, "");
    EXPECT_NE(written.dwHighDateTime, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ClassGivenAtCreationIsReported)
{
    char className[] = "Settings";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Classy", 0, className, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    char buffer[16];
    // A 4-character buffer is too small for "Settings". The call reports 8, the class length
    // without its terminator.
    DWORD size = 4;
    EXPECT_EQ(RegQueryInfoKeyA(key, buffer, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryInfoKeyA(key, buffer, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "Settings");
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingValuesAndKeys)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Product\\Leaf");
    ASSERT_EQ(Set(key, "PlayList", REG_SZ, "a\nb\n"), ERROR_SUCCESS);
    // Deleting matches the name whatever its case, so a second delete finds nothing.
    EXPECT_EQ(RegDeleteValueA(key, "PLAYLIST"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "PlayList").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "PlayList"), ERROR_FILE_NOT_FOUND);

    for (const char* name : {"First", "Middle", "Last"})
        ASSERT_EQ(Set(key, name, REG_SZ, name), ERROR_SUCCESS);
    // After "First" is deleted, "Middle" moves to index 0. "Last" is then set through another case
    // and must stay at index 1 with its stored spelling.
    EXPECT_EQ(RegDeleteValueA(key, "first"), ERROR_SUCCESS);
    EXPECT_EQ(Set(key, "LAST", REG_SZ, "changed"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "Middle").bytes, "Middle") << "the values after a deleted one are still found";
    EXPECT_EQ(Query(key, "Last").bytes, "changed");
    char enumerated[8];
    DWORD length = sizeof enumerated;
    ASSERT_EQ(RegEnumValueA(key, 1, enumerated, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(enumerated, "Last") << "keeps its name's case and its place";
    for (const char* name : {"Middle", "Last"})
        EXPECT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);

    // Deletion does not recurse: Product still has the Leaf subkey and is refused.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Product"), ERROR_ACCESS_DENIED)
        << "a key with subkeys stays";
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Nothing"), ERROR_FILE_NOT_FOUND);
    // The key is deleted while `key` still has it open.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\vantorel\\product\\leaf"), ERROR_SUCCESS);

    // The open handle now refers to a deleted key. Set and query report ERROR_KEY_DELETED, but
    // closing still succeeds.
    EXPECT_EQ(Set(key, "x", REG_SZ, "1"), ERROR_KEY_DELETED) << "an open handle of a deleted key";
    EXPECT_EQ(Query(key, "x").result, ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    HKEY product = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Product", 0, KEY_READ, &product), ERROR_SUCCESS);
    // The empty path deletes the handle's own key. Product has no subkeys left once Leaf is gone.
    EXPECT_EQ(RegDeleteKeyA(product, ""), ERROR_SUCCESS) << "the empty path deletes the handle's own key";
    RegCloseKey(product);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantorel\\Product", 0, KEY_READ, &product),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED) << "a root cannot be deleted";
}

TEST_F(RegistryTest, HandlesAreCheckedAndCarryTheirRights)
{
    // The handle holds only KEY_SET_VALUE, so writing succeeds and reading is denied.
    HKEY writer = Create(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_SET_VALUE);
    EXPECT_EQ(Set(writer, "VantorelAnimatedWallpaper", REG_SZ, "viewer /w"), ERROR_SUCCESS);
    EXPECT_EQ(Query(writer, "VantorelAnimatedWallpaper").result, ERROR_ACCESS_DENIED);

    HKEY reader = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &reader),
        ERROR_SUCCESS);
    EXPECT_EQ(Query(reader, "VantorelAnimatedWallpaper").bytes, "viewer /w");
    // A KEY_READ handle may read but not set or delete values.
    EXPECT_EQ(Set(reader, "x", REG_SZ, "1"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader, "VantorelAnimatedWallpaper"), ERROR_ACCESS_DENIED);

    EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
    // The closed handle is refused for every further call, and its value is not reused for the
    // next key opened.
    EXPECT_EQ(RegCloseKey(writer), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Set(writer, "x", REG_SZ, "1"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(writer), ERROR_INVALID_HANDLE);
    HKEY other = Create(HKEY_CURRENT_USER, "Other");
    EXPECT_NE(other, writer) << "a closed handle's value is not given out again";
    RegCloseKey(other);

    char name[8];
    // Both a null handle and an arbitrary value are rejected.
    for (HKEY bad : {static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(0x12345)}) {
        EXPECT_EQ(RegEnumKeyA(bad, 0, name, sizeof name), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    // Closing a predefined root succeeds and leaves it usable.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "predefined keys stay usable";
    EXPECT_EQ(RegEnumKeyA(HKEY_CURRENT_USER, 0, name, sizeof name), ERROR_SUCCESS);
    RegCloseKey(reader);
}

TEST_F(RegistryTest, RootsWithoutAStoreHoldNothing)
{
    HKEY key = nullptr;
    // HKEY_CLASSES_ROOT and HKEY_USERS have no store. Opening finds nothing, creating is denied
    // and enumeration is empty.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyExA(HKEY_USERS, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    char name[8];
    EXPECT_EQ(RegEnumKeyA(HKEY_CLASSES_ROOT, 0, name, sizeof name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, UserStoreLivesInTheConfigFolderForTheUserOnly)
{
    // XDG_CONFIG_HOME is pointed into the test folder for this scope. The registry folder override
    // is removed, so the user store takes its default place under the config folder.
    const TestSupport::ScopedEnv configHome("XDG_CONFIG_HOME", m_folder + "/config");
    unsetenv("QUILLMERE_REGISTRY_DIR");

    HKEY key = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop");
    EXPECT_EQ(Set(key, "WallPaper", REG_SZ, "x.bmp"), ERROR_SUCCESS);
    RegCloseKey(key);

    const std::string path = m_folder + "/config/quillmere/HKEY_CURRENT_USER.json";
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The file must be readable and writable by its owner only, and it must hold the value name
    // written above.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(TestSupport::ReadFile(path).find("WallPaper"), std::string::npos);
}
