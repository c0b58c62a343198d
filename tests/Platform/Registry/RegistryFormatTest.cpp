/*
 * Checks the in-memory side of the registry format, with no files involved: splitting backslash
 * paths into key names, comparing and ordering names without case, and turning a RegistryKey tree
 * into text and back. The round-trip test builds a tree with SetValue and AddSubkey, serializes
 * it, parses the text into a fresh tree, and serializes again to require identical text. The last
 * test gives ParseRegistry malformed documents and requires both a false result and a filled
 * problem string.
 */
#include <gtest/gtest.h>

#include "Platform/Registry/Registry.h"
#include "Platform/Registry/RegistryFormat.h"

using namespace Platform;
using namespace std::string_literals;

TEST(RegistryPath, SplitsAtBackslashes)
{
    using Names = std::vector<std::string>;
    // An empty path is the root itself and gives an empty list rather than a failure, while a
    // single trailing backslash is simply dropped.
    EXPECT_EQ(SplitRegistryPath(""), Names{});
    EXPECT_EQ(SplitRegistryPath("Software"), Names{"Software"});
    EXPECT_EQ(SplitRegistryPath("Software\\Vantorel\\"), (Names{"Software", "Vantorel"}));
    EXPECT_EQ(SplitRegistryPath("a/b\\c"), (Names{"a/b", "c"})) << "'/' is part of a name";
    // A leading backslash, an empty name between two backslashes, or a path of only a backslash
    // gives a result that tests false, which is distinct from the empty list an empty path gives.
    for (const char* bad : {"\\", "\\Software", "a\\\\b", "a\\\\"})
        EXPECT_FALSE(SplitRegistryPath(bad)) << bad;
}

TEST(RegistryNames, CompareWithoutCaseInTheAnsiCodePage)
{
    EXPECT_TRUE(RegistryNamesEqual("ModeWidth", "MODEWIDTH"));
    EXPECT_TRUE(RegistryNamesEqual("caf\xE9", "CAF\xC9")) << "é and É";
    EXPECT_TRUE(RegistryNamesEqual("\x9A\xFF", "\x8A\x9F")) << "š and Š, ÿ and Ÿ";
    EXPECT_FALSE(RegistryNamesEqual("\xF7", "\xD7")) << "÷ and × are not a letter pair";
    EXPECT_FALSE(RegistryNamesEqual("[", "{")) << "only letters fold";
    EXPECT_FALSE(RegistryNamesEqual("Mode", "ModeWidth"));
    // Ordering also ignores case: in plain byte order 'B' (0x42) sorts before 'a' (0x61), yet
    // "alpha" comes first; a name sorts before a longer name that begins with it.
    EXPECT_TRUE(RegistryNameLess("alpha", "Beta"));
    EXPECT_TRUE(RegistryNameLess("Mode", "mode1"));
}

TEST(RegistryFormat, AnyBytesInNamesAndDataSurvive)
{
    RegistryKey root;
    // The empty name is the key's default value.
    root.SetValue("", REG_SZ, "default");
    // The key name mixes a percent sign, quotes, a backslash and a control byte, all of which the
    // text form must escape and restore.
    RegistryKey& key = root.AddSubkey("Sub%20key \"q\" \\ \xE9\x01");
    // The s literal keeps the embedded zero byte, so the names and data below are longer than
    // their C-string length.
    key.SetClassName("class\0x"s);
    key.SetValue("name\0with zero"s, REG_SZ, "text\0"s);
    key.SetValue("%41", REG_EXPAND_SZ, "%PATH%\xFF");
    key.SetValue("bin", REG_BINARY, "\x00\x01\xFE"s);
    // A type number outside the known ones must come back unchanged rather than being rejected or
    // mapped.
    key.SetValue("odd", 0x12345678, "x");
    key.AddSubkey("child").AddSubkey("grandchild");

    const std::string text = SerializeRegistry(root);
    RegistryKey read;
    std::string problem;
    ASSERT_TRUE(ParseRegistry(text, read, problem)) << problem;
    // Re-serializing the parsed tree must give the same text, so parsing loses nothing and
    // serializing is deterministic.
    EXPECT_EQ(SerializeRegistry(read), text);
    // The lookup differs from the stored name in letter case, including the accented byte, so it
    // succeeds only through the case-folding rule tested above.
    const RegistryKey* readKey = read.FindSubkey("SUB%20KEY \"Q\" \\ \xC9\x01");
    ASSERT_NE(readKey, nullptr);
    EXPECT_EQ(readKey->ClassName(), "class\0x"s);
    ASSERT_NE(readKey->FindValue("%41"), nullptr);
    EXPECT_EQ(readKey->FindValue("%41")->data, "%PATH%\xFF");
    EXPECT_EQ(readKey->FindValue("name\0with zero"s)->data, "text\0"s);
    EXPECT_EQ(readKey->FindValue("odd")->type, 0x12345678u);
    EXPECT_NE(read.Find({"sub%20key \"q\" \\ \xE9\x01", "CHILD", "Grandchild"}), nullptr);
}

TEST(RegistryFormat, StringDataStaysReadableInTheFile)
{
    RegistryKey root;
    root.SetValue("Language", REG_SZ, "3: de");
    root.SetValue("LastErrorReportTime", REG_SZ, "010224\0"s);
    const std::string text = SerializeRegistry(root);
    EXPECT_NE(text.find("\"3: de\""), std::string::npos);
    // String data is written as quoted text, and a zero byte inside it is escaped as a percent
    // sign followed by two hex digits.
    EXPECT_NE(text.find("\"010224%00\""), std::string::npos);
}

TEST(RegistryFormat, DocumentsThatAreNotStoresAreRefused)
{
    // Nests kMaxRegistryDepth + 1 keys under the root, one level past the limit; with a limit of
    // 3, four "k" keys would be nested.
    const std::string deep = [] {
        std::string open, close;
        for (size_t i = 0; i <= kMaxRegistryDepth; ++i) {
            open += R"({"name":"k","subkeys":[)";
            close += "]}";
        }
        return R"({"version":1,"root":{"subkeys":[)" + open + close + "]}}";
    }();
    // Each label names the single rule its document breaks; 4294967296 is 2^32, one past the
    // largest DWORD.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty file", ""},
        {"not JSON", "garbage"},
        {"cut short", R"({"version":1,"root":{"values":[{"name":"a","type":1,"text":"x"})"},
        {"no version", R"({"root":{}})"},
        {"other version", R"({"version":2,"root":{}})"},
        {"no root", R"({"version":1})"},
        {"bad escape", R"({"version":1,"root":{"values":[{"name":"a","type":1,"text":"%G0"}]}})"},
        {"cut escape", R"({"version":1,"root":{"values":[{"name":"a%4","type":1,"text":""}]}})"},
        {"odd hex", R"({"version":1,"root":{"values":[{"name":"a","type":3,"hex":"ABC"}]}})"},
        {"no data", R"({"version":1,"root":{"values":[{"name":"a","type":3}]}})"},
        {"negative type", R"({"version":1,"root":{"values":[{"name":"a","type":-1,"hex":""}]}})"},
        {"type too large", R"({"version":1,"root":{"values":[{"name":"a","type":4294967296,"hex":""}]}})"},
        {"same value twice", R"({"version":1,"root":{"values":[{"name":"a","type":1,"text":""},)"
                             R"({"name":"A","type":1,"text":""}]}})"},
        {"same accented value twice", R"({"version":1,"root":{"values":[{"name":"caf%E9","type":1,"text":""},)"
                                      R"({"name":"CAF%C9","type":1,"text":""}]}})"},
        {"same key twice", R"({"version":1,"root":{"subkeys":[{"name":"k"},{"name":"K"}]}})"},
        {"nameless key", R"({"version":1,"root":{"subkeys":[{}]}})"},
        {"values not a list", R"({"version":1,"root":{"values":{}}})"},
        {"too deep", deep},
    };
    for (const auto& [label, text] : cases) {
        RegistryKey root;
        std::string problem;
        EXPECT_FALSE(ParseRegistry(text, root, problem)) << label;
        // A refusal must also explain itself, because callers report the problem string.
        EXPECT_FALSE(problem.empty()) << label;
    }
}
