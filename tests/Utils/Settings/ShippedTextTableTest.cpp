// The table of translated texts that both programs carry.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Resources/Resources.h"
#include "Platform/Win32/CodePages.h"
#include "Utils/TextTable.h"

namespace {

// The viewer's and the settings program's numbers of the table.
constexpr int kViewerTable = 111;
constexpr int kSettingsTable = 11;

std::string ResourceText(int number)
{
    // The resource is looked up in the running program itself as RT_RCDATA; when it is absent, the
    // empty result makes the fixture's check fail.
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(number), RT_RCDATA);
    if (resource == nullptr)
        return std::string();
    // The length comes from SizeofResource, so the text does not rely on a terminating zero.
    return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, resource))),
                       SizeofResource(nullptr, resource));
}

// The text converted to the code page and back, refusing best-fit and default characters.
bool ConvertsWithoutLoss(const std::string& utf8, unsigned codepage)
{
    // UTF-8 never yields more UTF-16 units than it has bytes, so size + 1 is room enough;
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 return 0.
    std::wstring wide(utf8.size() + 1, L'\0');
    const int utf8Length = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8Length, wide.data(),
                                               static_cast<int>(wide.size()));
    if (wideLength <= 0)
        return false;
    // Two bytes per wide character leaves room for double-byte code pages.
    std::string narrow(wide.size() * 2, '\0');
    BOOL usedDefault = FALSE;
    const int narrowLength = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, narrow.data(),
                                                 static_cast<int>(narrow.size()), nullptr, &usedDefault);
    // usedDefault together with WC_NO_BEST_FIT_CHARS catches any character the code page cannot
    // hold exactly.
    if (narrowLength <= 0 || usedDefault)
        return false;
    std::wstring back(wide.size(), L'\0');
    const int backLength =
        MultiByteToWideChar(codepage, 0, narrow.data(), narrowLength, back.data(), static_cast<int>(back.size()));
    // The round trip must give back exactly the wide text it started from.
    return back.substr(0, backLength) == wide.substr(0, wideLength);
}

// The printf directives of a text, in order ("%%" included), which a translation must keep.
std::vector<std::string> Directives(const std::string& text)
{
    // A directive is '%' followed by flags, width, precision, length letters and a conversion;
    // "Loading... %.1i%%" gives "%.1i" then "%%".
    static const std::regex directive("%[-+ #0]*[0-9]*(\\.[0-9]*)?[hlLqjzt]*[diouxXeEfFgGaAcspn%]");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), directive); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

class ShippedTextTable : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string text = ResourceText(kViewerTable);
        ASSERT_FALSE(text.empty());
        document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        ASSERT_FALSE(document.Error()) << document.ErrorDesc();
        root = document.FirstChildElement("Root");
        ASSERT_NE(root, nullptr);
    }

    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
};

TEST_F(ShippedTextTable, BothProgramsCarryTheSameTable)
{
    const std::string viewer = ResourceText(kViewerTable);
    EXPECT_EQ(viewer.compare(0, 3, "\xEF\xBB\xBF"), 0);  // UTF-8 with a byte-order mark
    EXPECT_NE(viewer.find("encoding=\"utf-8\""), std::string::npos);
    // The settings program's table must match the viewer's byte for byte.
    EXPECT_EQ(ResourceText(kSettingsTable), viewer);
}

TEST_F(ShippedTextTable, FourLanguagesAndTwoBlocksInOrder)
{
    struct Language {
        const char* tag;
        const char* codepage;
        const char* name;
    };
    // Names are compared as their UTF-8 bytes, so the table must list the languages in exactly
    // this order.
    const std::vector<Language> expected = {{"ru", "1251", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
                                            {"en", "1252", "English"},
                                            {"de", "1252", "Deutsch"},
                                            {"fr", "1252",
                                             "Fran\xC3\xA7"
                                             "ais"}};
    std::vector<Language> languages;
    for (const TiXmlElement* language = root->FirstChildElement("Languages")->FirstChildElement("Language");
         language != nullptr; language = language->NextSiblingElement("Language"))
        languages.push_back({language->Attribute("Tag"), language->Attribute("Codepage"), language->Attribute("Name")});
    ASSERT_EQ(languages.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        EXPECT_STREQ(languages[index].tag, expected[index].tag);
        EXPECT_STREQ(languages[index].codepage, expected[index].codepage);
        EXPECT_STREQ(languages[index].name, expected[index].name);
    }

    std::vector<std::string> blocks;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block != nullptr;
         block = block->NextSiblingElement("TextBlock"))
        blocks.push_back(block->Attribute("Tag"));
    EXPECT_EQ(blocks, (std::vector<std::string>{"Screensaver Settings Dialog", "Screensaver"}));
}

TEST_F(ShippedTextTable, EveryTextIsTranslatedIntoEveryLanguageWithoutLoss)
{
    // The code page into which each language's texts must convert; their order matches the String
    // elements of each Var.
    const std::vector<std::pair<std::string, unsigned>> languages = {
        {"ru", 1251}, {"en", 1252}, {"de", 1252}, {"fr", 1252}};
    size_t vars = 0;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block != nullptr;
         block = block->NextSiblingElement("TextBlock")) {
        std::set<std::string> tags;
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var != nullptr;
             var = var->NextSiblingElement("Var"), ++vars) {
            const std::string tag = var->Attribute("Tag");
            // A tag must be unique within its block; the same tag may appear in another block.
            EXPECT_TRUE(tags.insert(tag).second) << "twice in one block: " << tag;
            EXPECT_TRUE(ConvertsWithoutLoss(tag, 1252)) << tag;

            std::vector<const TiXmlElement*> strings;
            for (const TiXmlElement* string = var->FirstChildElement("String"); string != nullptr;
                 string = string->NextSiblingElement("String"))
                strings.push_back(string);
            // Each Var has one String per language, checked by position against the list above.
            ASSERT_EQ(strings.size(), languages.size()) << tag;
            for (size_t index = 0; index < languages.size(); ++index) {
                const auto& [language, codepage] = languages[index];
                EXPECT_STREQ(strings[index]->Attribute("Lang"), language.c_str()) << tag;
                const char* text = strings[index]->Attribute("Text");
                ASSERT_NE(text, nullptr) << tag;
                EXPECT_NE(std::strlen(text), 0u) << tag;
                EXPECT_TRUE(ConvertsWithoutLoss(text, codepage)) << language << ": " << text;
                // A translation keeps the source's printf directives in the same order, so the
                // same arguments still fit it.
                EXPECT_EQ(Directives(text), Directives(tag)) << language << ": " << text;
                if (language == "en") {
                    EXPECT_EQ(text, tag);
                }
            }
        }
    }
    // More than 60 Vars across all blocks guards against a table that parses but has been cut
    // short.
    EXPECT_GT(vars, 60u);
}

// A few of the texts each program asks for, with their translations as the programs receive them.
TEST_F(ShippedTextTable, ProgramsGetTheirTextsInTheirLanguage)
{
    CLanguageTable table("", kSettingsTable);
    struct Case {
        const char* block;
        const char* language;
        const char* source;
        const char* translation;
    };
    // The expected translations are single-byte code-page text, not the table's UTF-8.
    const std::vector<Case> cases = {
        {"Screensaver", "ru", "- Help", "- \xD1\xEF\xF0\xE0\xE2\xEA\xE0"},
        {"Screensaver", "fr", "Settings...", "Param\xE8tres..."},
        {"Screensaver", "de", "Loading... %.1i%%", "Wird geladen... %.1i%%"},
        {"Screensaver", "de", "No hardware-accelerated Direct3D devices were found.\nPlease refer to ",
         "Es wurden keine hardwarebeschleunigten Direct3D-Ger\xE4te gefunden.\nWeitere Informationen: "},
        {"Screensaver Settings Dialog", "fr", "5:4 (most LCDs 17-19\")",
         "5:4 (la plupart des \xE9"
         "crans LCD 17-19\")"},
        {"Screensaver Settings Dialog", "de", "%s %s Configuration", "Konfiguration von %s %s"},
        {"Screensaver Settings Dialog", "en", "Can't find the main file! Please reinstall screensaver.",
         "Can't find the main file! Please reinstall screensaver."},
    };
    for (const Case& c : cases) {
        // Both selections are made again for each case before Translate is called.
        ASSERT_TRUE(table.SelectTextBlock(c.block));
        ASSERT_TRUE(table.SelectLanguage(c.language));
        std::string out;
        EXPECT_TRUE(table.Translate(c.source, &out)) << c.source;
        EXPECT_EQ(out, c.translation);
    }
}

}  // namespace
