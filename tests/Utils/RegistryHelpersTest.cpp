/*
 * Exercises the registry helper functions against real keys. Each test writes under its own subkey
 * of HKEY_CURRENT_USER, and SetRaw stores data of any type and size so the read helpers meet what
 * another program might have left. The tests check the results S_OK and E_FAIL, and check that a
 * failed read leaves the caller's variable as it was.
 */
#include "Utils/RegistryHelpers.h"

#include <gtest/gtest.h>

#include "Platform/Registry/Registry.h"
#include "TestFolders.h"

namespace {

// Every test works below its own key of the redirected store.
class RegistryHelpersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The key is named after the running test, so tests never see each other's values.
        subkey =
            std::string("Software\\QuillmereTests\\") + testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Stores a value of any type, as another program might have.
    void SetRaw(HKEY root, const std::string& name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The size is passed as given, so data can be stored with or without a terminating zero
        // and under any type.
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string subkey;
};

TEST_F(RegistryHelpersTest, WrittenTextsReadBack)
{
    // A path with a trailing backslash, a one-character number as text and a non-ASCII text must
    // all come back unchanged.
    for (const std::string text : {"C:\\Logs\\", "1", "Русский"}) {
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, subkey, "Value", text, true), S_OK);
        std::string read = "default";
        EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Value", &read, true), S_OK);
        EXPECT_EQ(read, text);
    }

    // An empty text is stored with size 0; reading it succeeds and keeps the caller's default.
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, subkey, "Empty", "", false), S_OK);
    std::string read = "default";
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Empty", &read, false), S_OK);
    EXPECT_EQ(read, "default");
}

TEST_F(RegistryHelpersTest, StringsEndAtTheirFirstZero)
{
    // Size 8 stores "abc", a zero, "def" and a final zero; the read must stop at the first zero.
    SetRaw(HKEY_CURRENT_USER, "Terminated", REG_SZ, "abc\0def", 8);
    // Size 3 stores no terminator at all, and the read must still give exactly three characters.
    SetRaw(HKEY_CURRENT_USER, "Bare", REG_SZ, "xyz", 3);
    std::string read;
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Terminated", &read, false), S_OK);
    EXPECT_EQ(read, "abc");
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Bare", &read, false), S_OK);
    EXPECT_EQ(read, "xyz");
}

TEST_F(RegistryHelpersTest, OnlyTheExpectedTypeIsAccepted)
{
    const DWORD number = 0x12345678;
    SetRaw(HKEY_CURRENT_USER, "Number", REG_DWORD, &number, sizeof(number));
    SetRaw(HKEY_CURRENT_USER, "Text", REG_SZ, "1", 2);
    // REG_EXPAND_SZ holds text too, but the string reader refuses it, as the Expand read below
    // shows.
    SetRaw(HKEY_CURRENT_USER, "Expand", REG_EXPAND_SZ, "%HOME%", 7);

    // 7 serves as a marker: after a refused read it must still be 7.
    DWORD value = 7;
    EXPECT_EQ(ReadRegistryDWORD(HKEY_CURRENT_USER, subkey, "Number", &value, true), S_OK);
    EXPECT_EQ(value, number);
    value = 7;
    EXPECT_EQ(ReadRegistryDWORD(HKEY_CURRENT_USER, subkey, "Text", &value, true), E_FAIL);
    EXPECT_EQ(value, 7u);

    std::string text = "unchanged";
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Expand", &text, false), E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Number", &text, false), E_FAIL);
    EXPECT_EQ(text, "unchanged");
}

TEST_F(RegistryHelpersTest, MissingKeysAndValuesFail)
{
    std::string text = "unchanged";
    DWORD value = 7;
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey + "\\None", "Value", &text, false), E_FAIL);
    EXPECT_EQ(ReadRegistryDWORD(HKEY_CURRENT_USER, subkey + "\\None", "Value", &value, false), E_FAIL);
    // Once the key exists, the following reads fail because the value is missing, not because the
    // key is.
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, subkey, "Other", "x", false), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Value", &text, false), E_FAIL);
    EXPECT_EQ(ReadRegistryDWORD(HKEY_CURRENT_USER, subkey, "Value", &value, false), E_FAIL);
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, subkey, "Value", false), E_FAIL);
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, subkey + "\\None", "Value", false), E_FAIL);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(value, 7u);
}

TEST_F(RegistryHelpersTest, DeleteRemovesTheValue)
{
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, subkey, "Gone", "soon", false), S_OK);
    EXPECT_EQ(DeleteRegistryValue(HKEY_CURRENT_USER, subkey, "Gone", false), S_OK);
    std::string text;
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, subkey, "Gone", &text, false), E_FAIL);
}

TEST_F(RegistryHelpersTest, TheViewerFormsWorkUnderTheMachineKey)
{
    const DWORD number = 9;
    SetRaw(HKEY_LOCAL_MACHINE, "Count", REG_DWORD, &number, sizeof(number));
    DWORD value = 0;
    // The forms without a root read from HKEY_LOCAL_MACHINE, where SetRaw stored the value.
    EXPECT_EQ(ReadRegistryDWORD(subkey, "Count", &value), S_OK);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(DeleteRegistryValue(subkey, "Count"), S_OK);
    EXPECT_EQ(ReadRegistryDWORD(subkey, "Count", &value), E_FAIL);
}

}  // namespace
