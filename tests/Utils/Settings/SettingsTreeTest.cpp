/*
 * Tests CSettingsTree, a tree of typed values (int, float, string, subtree or unset) addressed by
 * slash-separated paths. The tree saves to the registry as REG_SZ text of the form "type: value",
 * with one subkey per path level, and a load merges stored values into the defaults already in the
 * tree. The tree also writes to a stream and to files as three lines per value. The fixture's
 * helpers read and write raw registry data under a key of each test's own, so the stored form is
 * checked apart from the tree's code.
 */
#include "Utils/SettingsTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/Registry/Registry.h"
#include "Support/Allocations/AllocationCounter.h"
#include "TestStores.h"
#include "Utils/Log.h"

namespace {

using TValue = CSettingsTree::TValue;

// Every test works below its own key of the redirected store.
class SettingsTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The key is named after the running test, so tests never share values.
        subkey =
            std::string("Software\\QuillmereTests\\") + testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    static std::string Under(const std::string& parent, const std::string& child)
    {
        // An empty child names the parent key itself; the helpers use this as their default.
        return child.empty() ? parent : parent + "\\" + child;
    }

    // Stores data as another program might have, size as given.
    void SetRaw(const std::string& name, const std::string& data, const std::string& below = "")
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Under(subkey, below).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size excludes the string's own terminator, so data holds a zero only when a test
        // puts one in it.
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The stored data of a value, byte for byte; "<missing>" when there is none.
    std::string GetRaw(const std::string& name, const std::string& below = "", DWORD* type = nullptr)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Under(subkey, below).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<missing>";
        // Values larger than 4096 bytes fail to read and are reported as "<missing>".
        char data[4096];
        DWORD size = sizeof data;
        const LONG result = RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<LPBYTE>(data), &size);
        RegCloseKey(key);
        // The size returned is the stored byte count, so any stored terminator would show up in
        // the comparison.
        return result == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
    }

    bool KeyExists(const std::string& below)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Under(subkey, below).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // A missing key also gives 0, which is why tests check KeyExists apart from this.
    DWORD ValueCount(const std::string& below = "")
    {
        HKEY key = nullptr;
        DWORD count = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Under(subkey, below).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(key);
        return count;
    }

    std::string subkey;
};

TEST_F(SettingsTreeTest, ValuesAreSavedInTheTypedTextForm)
{
    struct Case {
        const char* name;
        TValue value;
        std::string data;
    };
    // The digit before the colon gives the type: 2 for int, 1 for float, 3 for string. Floats are
    // written with six decimals, so 1e-7 becomes 0.000000, and a string ends at its first zero, so
    // "ab\0cd" is saved as "ab".
    const std::vector<Case> cases = {
        {"Int", TValue::FromInt(7), "2: 7"},
        {"Negative", TValue::FromInt(-12), "2: -12"},
        {"Half", TValue::FromFloat(0.5f), "1: 0.500000"},
        {"Tiny", TValue::FromFloat(1e-7f), "1: 0.000000"},
        {"Language", TValue::FromString("de"), "3: de"},
        {"Cut", TValue::FromString(std::string("ab\0cd", 5)), "3: ab"},
    };
    CSettingsTree tree;
    for (const Case& c : cases)
        tree.GetValue(c.name) = c.value;
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));

    for (const Case& c : cases) {
        DWORD type = REG_NONE;
        EXPECT_EQ(GetRaw(c.name, "", &type), c.data) << c.name;  // the length carries no terminator
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << c.name;
    }
}

TEST_F(SettingsTreeTest, TypedDataLoadsAsItsValue)
{
    struct Case {
        const char* name;
        std::string data;
        TValue expected;
    };
    // Ints are read with their base prefix, so 0x1F is 31 and 010 is 8, and 4294967295 wraps to
    // -1. Blanks after the colon are skipped, a tab ends the string, a stored terminator is
    // ignored, and "3: " gives an empty string.
    const std::vector<Case> cases = {
        {"Float", "1: 0.500000", TValue::FromFloat(0.5f)},
        {"Tiny", "1: 0.000000", TValue::FromFloat(0.0f)},
        {"Hex", "2: 0x1F", TValue::FromInt(31)},
        {"Octal", "2: 010", TValue::FromInt(8)},
        {"Unsigned", "2: 4294967295", TValue::FromInt(-1)},
        {"Blanks", "3:   abc", TValue::FromString("abc")},
        {"Tab", "3: a\tb", TValue::FromString("a")},
        {"Terminated", std::string("2: 5\0", 5), TValue::FromInt(5)},
        {"EmptyText", "3: ", TValue::EmptyString()},
    };
    for (const Case& c : cases)
        SetRaw(c.name, c.data);

    CSettingsTree tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, subkey));
    for (const Case& c : cases) {
        const TValue& value = tree.GetValue(c.name);
        EXPECT_EQ(value.GetType(), c.expected.GetType()) << c.name;
        EXPECT_EQ(value.GetInt(), c.expected.GetInt()) << c.name;
        EXPECT_FLOAT_EQ(value.GetFloat(), c.expected.GetFloat()) << c.name;
        EXPECT_EQ(value.GetString(), c.expected.GetString()) << c.name;
    }
}

TEST_F(SettingsTreeTest, DataOutsideTheTypedFormOrNotANumberIsSkipped)
{
    // These must all be refused: an unknown type 4, no blank after the colon, no typed form at
    // all, empty data, text that is not a number, 99999999999 (beyond 32 bits, unlike 4294967295)
    // and nothing but blanks.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Type4", "4: x"},    {"NoBlank", "1:5"},     {"Plain", "abc"},           {"Empty", ""},
        {"NotInt", "2: xyz"}, {"NotFloat", "1: abc"}, {"Huge", "2: 99999999999"}, {"Blank", "2:    "},
    };
    CSettingsTree tree;
    for (const auto& [name, data] : values) {
        SetRaw(name, data);
        // Each refused value must leave this default of 42 in place.
        tree.GetValue(name) = TValue::FromInt(42);  // a default that must survive
    }
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, subkey));
    for (const auto& [name, data] : values) {
        EXPECT_EQ(tree.GetValue(name).GetType(), TValue::kInt) << name;
        EXPECT_EQ(tree.GetValue(name).GetInt(), 42) << name;
    }
}

TEST_F(SettingsTreeTest, AShortValueReadAfterALongOneKeepsOnlyItsOwnText)
{
    // A 303-byte value is read before 5-byte ones, so the short texts must end at their own size
    // and not at what the longer read filled.
    SetRaw("Long", "3: " + std::string(300, 'x'));
    SetRaw("Short", "3: ab");
    SetRaw("Number", "2: 7");
    CSettingsTree tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(tree.GetValue("Long").GetString(), std::string(300, 'x'));
    EXPECT_EQ(tree.GetValue("Short").GetString(), "ab");
    EXPECT_EQ(tree.GetValue("Number").GetInt(), 7);
}

TEST_F(SettingsTreeTest, UnsetValuesAreNeverWritten)
{
    CSettingsTree tree;
    // Looking up a missing name creates an unset entry for it.
    const TValue& language = tree.GetValue("Language");
    EXPECT_EQ(language.GetType(), TValue::kUnset);
    EXPECT_TRUE(tree.Exists("Language", TValue::kUnset));  // the lookup left an entry behind
    EXPECT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));
    // The save still creates the key but writes no value for the unset entry.
    EXPECT_TRUE(KeyExists(""));
    EXPECT_EQ(ValueCount(), 0u);
}

TEST_F(SettingsTreeTest, AnEmptiedStringSettingIsRemovedFromTheKey)
{
    CSettingsTree tree;
    tree.GetValue("Name") = TValue::FromString("old");
    tree.GetValue("Other") = TValue::FromString("kept");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));
    ASSERT_EQ(GetRaw("Name"), "3: old");

    // Other programs' plain values under the same key are not the tree's to remove.
    SetRaw("PlayList", "C:\\Music\\a.mp3\n");
    // Name was saved in typed form and must now be deleted. PlayList holds another program's plain
    // text and must stay. NeverStored has nothing to delete.
    tree.GetValue("Name") = TValue::EmptyString();
    tree.GetValue("PlayList") = TValue::EmptyString();
    tree.GetValue("NeverStored") = TValue::EmptyString();
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(GetRaw("Name"), "<missing>");
    EXPECT_EQ(GetRaw("Other"), "3: kept");
    EXPECT_EQ(GetRaw("PlayList"), "C:\\Music\\a.mp3\n");

    CSettingsTree reloaded;
    ASSERT_TRUE(reloaded.LoadFromRegistry(HKEY_CURRENT_USER, subkey));
    EXPECT_FALSE(reloaded.Exists("Name", TValue::kString));
}

TEST_F(SettingsTreeTest, NestedPathsBecomeSubkeys)
{
    CSettingsTree tree;
    // The subkeys A and A\B are created, but neither holds a value.
    tree.GetValue("A/B/C");  // unset: the subkeys are written, no value
    tree.GetValue("D/X") = TValue::FromInt(5);
    tree.GetValue("D/E/Y") = TValue::FromString("deep");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));

    EXPECT_TRUE(KeyExists("A\\B"));
    EXPECT_EQ(ValueCount("A"), 0u);
    EXPECT_EQ(ValueCount("A\\B"), 0u);
    EXPECT_EQ(GetRaw("X", "D"), "2: 5");
    EXPECT_EQ(GetRaw("Y", "D\\E"), "3: deep");

    CSettingsTree reloaded;
    ASSERT_TRUE(reloaded.LoadFromRegistry(HKEY_CURRENT_USER, subkey));
    // An empty subkey loads back as a subtree.
    EXPECT_TRUE(reloaded.Exists("A/B", TValue::kTree));
    EXPECT_EQ(reloaded.GetValue("D/X").GetInt(), 5);
    EXPECT_EQ(reloaded.GetValue("D/E/Y").GetString(), "deep");
}

TEST_F(SettingsTreeTest, LoadingMergesIntoTheDefaults)
{
    SetRaw("GammaControl", "1: 0.750000");
    SetRaw("ShowFPS", "2: 1");
    CSettingsTree tree;
    tree.GetValue("GammaControl") = TValue::FromInt(50);
    tree.GetValue("MusicVolumePercentage") = TValue::FromInt(60);
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, subkey));

    EXPECT_FLOAT_EQ(tree.GetValue("GammaControl").GetFloat(), 0.75f);  // replaced, whatever the type was
    // The loaded float replaces the default int entirely, and GetInt on a float gives 0.
    EXPECT_EQ(tree.GetValue("GammaControl").GetInt(), 0);
    EXPECT_EQ(tree.GetValue("MusicVolumePercentage").GetInt(), 60);
    EXPECT_TRUE(tree.GetValue("ShowFPS").GetBool());

    // Loading from a key that does not exist returns false and leaves the defaults untouched.
    EXPECT_FALSE(tree.LoadFromRegistry(HKEY_CURRENT_USER, subkey + "\\Missing"));
    EXPECT_EQ(tree.GetValue("MusicVolumePercentage").GetInt(), 60);
}

TEST_F(SettingsTreeTest, NamesDifferingOnlyInCaseAreOneSetting)
{
    // Stored by hand in another spelling; the registry compares names without case.
    SetRaw("modewidth", "2: 800");
    SetRaw("display", "2: 1", "Display");
    CSettingsTree tree;
    tree.GetValue("ModeWidth") = TValue::FromInt(1024);  // the default
    tree.GetValue("Display/Depth") = TValue::FromInt(16);
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, subkey));
    // Names are compared without regard to case, so the stored "modewidth" overrides the
    // "ModeWidth" default, and the value "display" under the subkey "Display" is reached as
    // DISPLAY/DISPLAY.
    EXPECT_EQ(tree.GetValue("ModeWidth").GetInt(), 800);
    EXPECT_EQ(tree.GetValue("DISPLAY/DISPLAY").GetInt(), 1);
    EXPECT_EQ(tree.GetValue("display/depth").GetInt(), 16);
    EXPECT_TRUE(tree.Exists("MODEWIDTH", TValue::kInt));

    // The user's choice is what the save leaves in the store, in the spelling the store has.
    tree.GetValue("ModeWidth") = TValue::FromInt(1280);
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(GetRaw("ModeWidth"), "2: 1280");
    // A single value shows that the save overwrote the stored "modewidth" and did not add a second
    // value beside it.
    EXPECT_EQ(ValueCount(), 1u);
    std::ostringstream text;
    tree.WriteToStream(text, "");
    // Each entry keeps the spelling it got when first created: ModeWidth from the default, and
    // display from the store.
    EXPECT_EQ(text.str(), "Display/Depth\n2\n16\nDisplay/display\n2\n1\nModeWidth\n2\n1280\n");
}

TEST_F(SettingsTreeTest, RegistryNamesAreReadAsPaths)
{
    // A '/' in a stored value name is read as a path separator, so this value loads as a/b.
    SetRaw("a/b", "2: 2");
    SetRaw("S", "2: 1", "S");  // a subkey and a value of one name: the value wins
    SetRaw("S", "2: 5");
    SetRaw("n", "2: 1");
    SetRaw("n/x", "2: 3");  // runs through the int n: skipped and logged
    CSettingsTree tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_CURRENT_USER, subkey));

    EXPECT_EQ(tree.GetValue("a/b").GetInt(), 2);
    EXPECT_EQ(tree.GetValue("S").GetType(), TValue::kInt);
    EXPECT_EQ(tree.GetValue("S").GetInt(), 5);
    EXPECT_EQ(tree.GetValue("n").GetInt(), 1);
    // The skip is recorded in the global log with the path quoted.
    EXPECT_NE(g_Log.GetText().find("\"n/x\" skipped"), std::string::npos);
}

TEST_F(SettingsTreeTest, LookupsCreateWhatIsMissingButNeverRunThroughAValue)
{
    CSettingsTree tree;
    tree.GetValue("X") = TValue::FromFloat(1.5f);
    // GetValue creates missing levels but throws Node::KeyNotFound when the path continues below a
    // value that is not a subtree.
    EXPECT_THROW(tree.GetValue("X/Y"), Node::KeyNotFound);
    EXPECT_FALSE(tree.Exists("X/Y", TValue::kUnset));
    EXPECT_FALSE(tree.Exists("X", TValue::kInt));
    EXPECT_TRUE(tree.Exists("X", TValue::kFloat));
    // Exists never creates an entry, so asking twice still finds nothing.
    EXPECT_FALSE(tree.Exists("Missing", TValue::kUnset));
    EXPECT_FALSE(tree.Exists("Missing", TValue::kUnset));  // asking creates nothing

    // Empty names are dropped: a//b is a/b, and "a/" is a itself.
    tree.GetValue("a//b") = TValue::FromInt(1);
    EXPECT_TRUE(tree.Exists("a/", TValue::kTree));
    EXPECT_TRUE(tree.Exists("a//b", TValue::kInt));
    // Paths given to a subtree are read the same way, so "/b" under a is b.
    EXPECT_EQ(tree.GetValue("a").GetTree()->GetValue("/b").GetInt(), 1);
}

// The frame reads settings by path: Find walks the same names as GetValue, creates nothing and allocates
// nothing.
TEST_F(SettingsTreeTest, FindReadsWhatGetValueWroteWithoutAllocating)
{
    CSettingsTree tree;
    tree.GetValue("SoundsVolumePercentage") = TValue::FromInt(80);
    tree.GetValue("a//b") = TValue::FromInt(1);
    // The empty path names a value of its own, which "/" also reaches, although "a/" reaches a
    // itself.
    tree.GetValue("") = TValue::FromInt(2);
    tree.GetValue("X") = TValue::FromFloat(1.5f);
    std::string deep;
    // A path of 65 levels counts as too many names, and Find returns null for it.
    for (int i = 0; i < 65; ++i)
        deep += "/n";
    const struct {
        const char* what;
        std::string path;
        int type;  // kUnset: not found
        int value;
    } cases[] = {{"a flat name", "SoundsVolumePercentage", TValue::kInt, 80},
                 {"a nested name", "a/b", TValue::kInt, 1},
                 {"empty names dropped", "/a//b/", TValue::kInt, 1},
                 {"a subtree", "a/", TValue::kTree, 0},
                 {"the empty name", "/", TValue::kInt, 2},
                 {"through a value", "X/Y", TValue::kUnset, 0},
                 {"missing", "Missing", TValue::kUnset, 0},
                 {"too many names", deep, TValue::kUnset, 0}};
    for (const auto& c : cases) {
        // Only the Find call lies between the two counts; each path string is built before it.
        const size_t allocations = AllocationCounter::Count();
        const TValue* found = tree.Find(c.path);
        EXPECT_EQ(AllocationCounter::Count(), allocations) << c.what;
        EXPECT_EQ(found ? found->GetType() : TValue::kUnset, c.type) << c.what;
        if (found && c.type == TValue::kInt)
            EXPECT_EQ(found->GetInt(), c.value) << c.what;
    }
    EXPECT_FALSE(tree.Exists("Missing", TValue::kUnset)) << "finding creates nothing";
}

// Stored names of every shape come back after a save and a load as the same paths; a name too deep to be a
// setting is skipped, never followed level by level.
TEST_F(SettingsTreeTest, OddPathsSurviveASaveAndALoad)
{
    CSettingsTree tree;
    tree.GetValue("a/kept") = TValue::FromInt(1);
    tree.GetValue("/a/lead") = TValue::FromInt(2);
    tree.GetValue("a//mid/") = TValue::FromInt(3);
    tree.GetValue("b") = TValue::FromInt(4);
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(GetRaw("lead", "a"), "2: 2");
    EXPECT_EQ(GetRaw("mid", "a"), "2: 3");

    // Names another program stored: a leading or trailing '/' names the same setting as without it, and a
    // value deeper than any setting, or of only slashes, is skipped or kept whole, never a crash.
    SetRaw("/b/", "2: 5");
    // 35000 slashes with no names are kept whole as the empty path, which the GetValue("") check
    // below reads back as 6.
    SetRaw(std::string(35000, '/'), "2: 6");
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "d/";
    // A path 20000 levels deep is skipped: no "d" subtree appears and GetValue on it throws. The
    // tree stays savable afterwards.
    SetRaw(deep + "x", "2: 7");
    CSettingsTree loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(loaded.GetValue("a/kept").GetInt(), 1);
    EXPECT_EQ(loaded.GetValue("a/lead").GetInt(), 2);
    EXPECT_EQ(loaded.GetValue("a/mid").GetInt(), 3);
    EXPECT_EQ(loaded.GetValue("b").GetInt(), 5);
    EXPECT_EQ(loaded.GetValue("").GetInt(), 6);
    EXPECT_FALSE(loaded.Exists("d", TValue::kTree));
    EXPECT_THROW(loaded.GetValue(deep + "x"), Node::KeyNotFound);
    EXPECT_FALSE(loaded.Exists(deep + "x", TValue::kInt));
    EXPECT_TRUE(loaded.SaveToRegistry(HKEY_CURRENT_USER, subkey));
}

TEST_F(SettingsTreeTest, GetValueOrFallsBackOnlyForUnsetValues)
{
    CSettingsTree tree;
    tree.GetValue("ModeWidth") = TValue::FromInt(1024);
    // ModeWidth1 is unset here, so GetValueOr returns ModeWidth's value; once ModeWidth1 is set it
    // wins.
    EXPECT_EQ(tree.GetValueOr("ModeWidth1", "ModeWidth").GetInt(), 1024);
    tree.GetValue("ModeWidth1") = TValue::FromInt(800);
    EXPECT_EQ(tree.GetValueOr("ModeWidth1", "ModeWidth").GetInt(), 800);

    // Both unset: the fallback's unset value comes back, and both entries now exist.
    EXPECT_EQ(&tree.GetValueOr("UseDesktopRes2", "UseDesktopRes"), &tree.GetValue("UseDesktopRes"));
    EXPECT_TRUE(tree.Exists("UseDesktopRes2", TValue::kUnset));
}

TEST_F(SettingsTreeTest, GettersNeverConvertBetweenTypes)
{
    const TValue number = TValue::FromInt(3);
    const TValue real = TValue::FromFloat(2.5f);
    const TValue text = TValue::FromString("7");
    EXPECT_EQ(number.GetFloat(), 0.0f);
    EXPECT_EQ(real.GetInt(), 0);
    // GetBool reads only ints: a float of 2.5 gives false, and an int of 3 gives true.
    EXPECT_FALSE(real.GetBool());
    EXPECT_EQ(text.GetInt(), 0);
    EXPECT_EQ(number.GetString(), "");
    EXPECT_EQ(number.GetTree(), nullptr);
    EXPECT_TRUE(number.GetBool());
    EXPECT_EQ(TValue().GetType(), TValue::kUnset);
}

TEST_F(SettingsTreeTest, AValueReplacingASubtreeMayComeFromInsideIt)
{
    CSettingsTree tree;
    tree.GetValue("S/X") = TValue::FromString("kept");
    tree.GetValue("S/T/Y") = TValue::FromInt(1);
    // S's value is replaced by a value from S's own subtree, so that value must be taken before
    // the subtree it lives in is dropped.
    tree.GetValue("S") = tree.GetValue("S/X");
    EXPECT_EQ(tree.GetValue("S").GetString(), "kept");

    tree.GetValue("R/Z") = TValue::FromInt(9);
    // When moving from inside the subtree, the old entry R/Z must not survive as an int.
    tree.GetValue("R") = std::move(tree.GetValue("R/Z"));
    EXPECT_EQ(tree.GetValue("R").GetInt(), 9);
    EXPECT_FALSE(tree.Exists("R/Z", TValue::kInt));
}

TEST_F(SettingsTreeTest, SavingStopsAtTheFirstKeyThatCannotBeCreated)
{
    CSettingsTree tree;
    tree.GetValue("X") = TValue::FromInt(1);
    // An invalid root handle makes the first key creation fail, so the save returns false.
    EXPECT_FALSE(tree.SaveToRegistry(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7777)), "Nowhere"));

    // A subtree whose name no key can have fails the save; what came before it stays written.
    tree.GetValue("\\bad/Y") = TValue::FromInt(2);
    // The backslash in "\bad" cannot appear in a key name, so this subtree fails while X, written
    // earlier, remains stored.
    EXPECT_FALSE(tree.SaveToRegistry(HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(GetRaw("X"), "2: 1");
}

TEST(SettingsTreeText, WritesThreeLinesAValueInPathOrder)
{
    CSettingsTree tree;
    tree.GetValue("S/X") = TValue::FromInt(5);
    tree.GetValue("Y");
    std::ostringstream text;
    tree.WriteToStream(text, "");
    // Each value is written as its path, its type digit and its value, one per line; the unset Y
    // gets only its path and type 4.
    EXPECT_EQ(text.str(), "S/X\n2\n5\nY\n4\n");
}

TEST(SettingsTreeText, FilesReadBackWhatWasSaved)
{
    const std::string fileName = TestStoreFolder() + "/settings.txt";
    CSettingsTree tree;
    tree.GetValue("Display/Gamma") = TValue::FromFloat(0.75f);
    tree.GetValue("Display/Width") = TValue::FromInt(1280);
    tree.GetValue("Name") = TValue::FromString("two words");
    tree.GetValue("Unset");
    // Unset is written but has no value line, and reading the file back must still load the three
    // set values after it.
    tree.SaveToFile(fileName);

    CSettingsTree loaded;
    ASSERT_TRUE(loaded.LoadFromFile(fileName));
    EXPECT_FLOAT_EQ(loaded.GetValue("Display/Gamma").GetFloat(), 0.75f);
    EXPECT_EQ(loaded.GetValue("Display/Width").GetInt(), 1280);
    EXPECT_EQ(loaded.GetValue("Name").GetString(), "two words");

    // A missing file makes LoadFromFile return false.
    EXPECT_FALSE(loaded.LoadFromFile(TestStoreFolder() + "/missing.txt"));

    // A path that runs through a value is skipped; the rest still loads.
    std::ofstream(fileName) << "X\n2\n1\nX/Y\n2\n2\nZ\n3\nlast\n";
    CSettingsTree merged;
    EXPECT_TRUE(merged.LoadFromFile(fileName));
    // X/Y runs through the int X, so it is skipped and the load still returns true with X and Z
    // read.
    EXPECT_EQ(merged.GetValue("X").GetInt(), 1);
    EXPECT_EQ(merged.GetValue("Z").GetString(), "last");
}

}  // namespace
