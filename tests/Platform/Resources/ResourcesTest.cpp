/*
 * Tests a Win32-style resource API against the resources the test expects in the running module.
 * It finds resources by name in any letter case, by number given as MAKEINTRESOURCE or as "#n"
 * text, and by type. It checks that text resources end in a zero byte, that binary ones match a
 * generated pattern and are 16-byte aligned, and that failed lookups set specific last-error
 * codes. Type and name enumeration must come in a fixed order and must stop when a callback
 * returns FALSE. A lookup made during static initialisation must return the same handle as a later
 * one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Resources/Resources.h"
#include "Platform/Win32/Errors.h"

namespace {

// Looked up while static objects are built, as the program's text table does at start-up.
const HRSRC g_tuningFoundAtStartup = FindResourceA(nullptr, MAKEINTRESOURCE(108), "CONTROLFILE");

// Loads and locks the resource and pairs the pointer with SizeofResource, so the view covers
// exactly the resource's bytes; a null resource gives a null pointer with size 0.
std::string_view Bytes(HRSRC resource)
{
    const void* data = LockResource(LoadResource(nullptr, resource));
    return {static_cast<const char*>(data), SizeofResource(nullptr, resource)};
}

// The contents of data/pattern.bin repeated up to the given size; every byte value occurs, zero too.
std::string Pattern(size_t size)
{
    // Byte i is ((i mod 1021) * 97 + 13) & 0xFF, so the pattern repeats every 1021 bytes: i = 0
    // gives 13, i = 1 gives 110, and i = 1021 gives 13 again.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(((i % 1021) * 97 + 13) & 0xFF);
    return bytes;
}

// Integer ids become "#" plus their decimal value, so MAKEINTRESOURCE(108) reads "#108"; string
// ids are copied unchanged, which lets listings be compared as plain text.
std::string IdText(LPCSTR id)
{
    return IS_INTRESOURCE(id) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id)) : std::string(id);
}

using Listing = std::vector<std::pair<std::string, std::string>>;

// Enumeration callback: appends the type, with an empty name, to the Listing passed through the
// LONG_PTR, and returns TRUE so enumeration continues.
BOOL AddType(HMODULE, LPSTR type, LONG_PTR listing)
{
    reinterpret_cast<Listing*>(listing)->emplace_back(IdText(type), "");
    return TRUE;
}

// Appends each (type, name) pair to the Listing passed through the LONG_PTR, and returns TRUE to
// keep going.
BOOL AddName(HMODULE, LPCSTR type, LPSTR name, LONG_PTR listing)
{
    reinterpret_cast<Listing*>(listing)->emplace_back(IdText(type), IdText(name));
    return TRUE;
}

// Counts its calls through the int passed as LONG_PTR, and returns FALSE so the enumeration stops
// after the first name.
BOOL StopAtFirst(HMODULE, LPCSTR, LPSTR, LONG_PTR calls)
{
    ++*reinterpret_cast<int*>(calls);
    return FALSE;
}

}  // namespace

TEST(Resources, FindsByNameInAnyCaseByNumberAndByType)
{
    // Its address is used as a module handle that no loaded module has; the third case expects a
    // lookup through it to find the same bytes as the null module.
    static int someModule;
    struct Case {
        HMODULE module;
        LPCSTR name;
        LPCSTR type;
        std::string_view bytes;
    } cases[] = {
        {nullptr, "LANGUAGE.XML", RT_RCDATA, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Languages/>\n"},
        {nullptr, "language.xml", "#10", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Languages/>\n"},
        {reinterpret_cast<HMODULE>(&someModule), "LaNgUaGe.XmL", RT_RCDATA,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Languages/>\n"},
        {nullptr, "#111", RT_RCDATA, "resource one hundred and eleven\n"},
        {nullptr, MAKEINTRESOURCE(111), RT_RCDATA, "resource one hundred and eleven\n"},
        {nullptr, "#0111", RT_RCDATA, "resource one hundred and eleven\n"},
        {nullptr, "#108", "CONTROLFILE", "Tuning.EnableDraw 0\r\nTuning.Speed 1.5\r\n"},
        {nullptr, MAKEINTRESOURCE(108), "ControlFile", "Tuning.EnableDraw 0\r\nTuning.Speed 1.5\r\n"},
        {nullptr, "help.htm", RT_HTML, "<html><body>Help</body></html>\n"},
        {nullptr, "with space.txt", RT_RCDATA, "resource one hundred and eleven\n"},
        {nullptr, MAKEINTRESOURCE(7), RT_RCDATA, ""},
    };
    // Every case must find and load the resource, give exactly the expected bytes, and report
    // FALSE from FreeResource. "#10" as type text is RT_RCDATA, and "#0111" still means 111.
    for (const Case& c : cases) {
        SCOPED_TRACE(IdText(c.name) + " of type " + IdText(c.type));
        HRSRC resource = FindResourceA(c.module, c.name, c.type);
        ASSERT_NE(resource, nullptr);
        ASSERT_NE(LoadResource(c.module, resource), nullptr);
        EXPECT_EQ(Bytes(resource), c.bytes);
        // Reads one byte past the end, so the data must be followed by a zero; for the empty
        // resource #7 this is the very first byte.
        EXPECT_EQ(Bytes(resource).data()[c.bytes.size()], '\0') << "a text resource reads as a C string";
        EXPECT_FALSE(FreeResource(LoadResource(c.module, resource)));
    }
}

TEST(Resources, BinaryBytesAndSizesAreExact)
{
    struct Case {
        LPCSTR name;
        LPCSTR type;
        size_t size;
    } cases[] = {
        {"PATTERN.BIN", RT_RCDATA, 1021},
        {"#150", "JPEGFILE", 1021},
        {"scene.pak", RT_RCDATA, 300 * 1021},
    };
    // Sizes are exact: scene.pak is 300 * 1021 = 306300 bytes, which is 300 repetitions of the
    // pattern.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRSRC resource = FindResourceA(nullptr, c.name, c.type);
        ASSERT_NE(resource, nullptr);
        std::string_view bytes = Bytes(resource);
        ASSERT_EQ(bytes.size(), c.size);
        // Compared with == inside EXPECT_TRUE, so a failure prints only the message and not both
        // large buffers.
        EXPECT_TRUE(bytes == Pattern(c.size)) << "bytes differ from the pattern";
        // The data address must be a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % 16, 0u);
    }
}

TEST(Resources, StartupLookupsFindTheResources)
{
    EXPECT_NE(g_tuningFoundAtStartup, nullptr);
    // The handle found during static initialisation must equal a later lookup of the same resource
    // written as "#108".
    EXPECT_EQ(g_tuningFoundAtStartup, FindResourceA(nullptr, "#108", "CONTROLFILE"));
}

TEST(Resources, MissingTypesAndNamesFailWithTheirCodes)
{
    struct Case {
        LPCSTR name;
        LPCSTR type;
        DWORD error;
    } cases[] = {
        {"NOSUCH.XML", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"LANGUAGE.XML", "NOSUCHTYPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"LANGUAGE.XML", RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"LANGUAGE.XML", nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
        // 108 exists, but as a "CONTROLFILE".
        {"#108", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        // Digits without '#' are a name, not a number.
        {"111", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"#", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"#11x", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        // 65536 + 111 must not wrap round to 111.
        {"#65647", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"#0", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "null name" : IdText(c.name));
        // Cleared first, so a code left over from an earlier call cannot make the check pass.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindResourceA(nullptr, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    }

    // What a caller gets when it passes a failed lookup on without checking it.
    SetLastError(ERROR_SUCCESS);
    // LoadResource on a null handle must fail with ERROR_INVALID_HANDLE, while LockResource and
    // SizeofResource return null and 0; Bytes on a failed lookup therefore yields an empty view.
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LockResource(nullptr), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

TEST(Resources, EnumeratesTypesAndNamesInStableOrder)
{
    Listing types;
    ASSERT_TRUE(EnumResourceTypesA(nullptr, AddType, reinterpret_cast<LONG_PTR>(&types)));
    // Named types come first, then numbered types in ascending order: #10 is RT_RCDATA and #23 is
    // RT_HTML.
    EXPECT_EQ(types, (Listing{{"CONTROLFILE", ""}, {"JPEGFILE", ""}, {"#10", ""}, {"#23", ""}}));

    Listing names;
    // Each type is passed back in its text form, such as "#10", so text ids must round-trip
    // through lookup.
    for (const auto& type : types)
        ASSERT_TRUE(EnumResourceNamesA(nullptr, type.first.c_str(), AddName, reinterpret_cast<LONG_PTR>(&names)));
    // Within a type, string names come upper-cased and alphabetical, followed by numbers in
    // numeric order: #7 comes before #111, although "#111" sorts first as text.
    EXPECT_EQ(names, (Listing{
                         {"CONTROLFILE", "#108"},
                         {"JPEGFILE", "#150"},
                         {"#10", "LANGUAGE.XML"},
                         {"#10", "PATTERN.BIN"},
                         {"#10", "SCENE.PAK"},
                         {"#10", "WITH SPACE.TXT"},
                         {"#10", "#7"},
                         {"#10", "#111"},
                         {"#23", "HELP.HTM"},
                     }));

    Listing again;
    // Lower-case "controlfile" still matches, and the callback receives the stored upper-case type
    // name.
    ASSERT_TRUE(EnumResourceNamesA(nullptr, "controlfile", AddName, reinterpret_cast<LONG_PTR>(&again)));
    EXPECT_EQ(again, (Listing{{"CONTROLFILE", "#108"}}));
}

TEST(Resources, EnumerationStopsOrFailsAsOnWindows)
{
    int calls = 0;
    SetLastError(ERROR_SUCCESS);
    // When the callback returns FALSE, the enumeration returns FALSE after exactly one call and
    // sets ERROR_RESOURCE_ENUM_USER_STOP.
    EXPECT_FALSE(EnumResourceNamesA(nullptr, RT_RCDATA, StopAtFirst, reinterpret_cast<LONG_PTR>(&calls)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));

    Listing names;
    SetLastError(ERROR_SUCCESS);
    // A type that has no resources fails with ERROR_RESOURCE_TYPE_NOT_FOUND, and the callback is
    // never called.
    EXPECT_FALSE(EnumResourceNamesA(nullptr, RT_BITMAP, AddName, reinterpret_cast<LONG_PTR>(&names)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_TRUE(names.empty());
}
