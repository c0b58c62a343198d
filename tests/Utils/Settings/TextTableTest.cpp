/*
 * Tests CLanguageTable, a translation table read from an XML file or, when no file is given or
 * found, from a numbered resource. The tests cover language selection and code pages, lookups
 * within the selected text block, how misses are written to g_Log, and how broken or absent tables
 * pass text through. Window translation runs over a fake window tree that SetWindowCalls installs.
 * The last tests cover the process-wide table behind TranslateString and the code page conversion
 * helpers.
 */
#include "Utils/TextTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "Platform/Win32/CodePages.h"
#include "TestStores.h"
#include "Utils/Log.h"

namespace {

// Resource numbers of the test tables (see CMakeLists.txt).
constexpr int kSampleTable = 500;
constexpr int kBrokenTable = 501;
constexpr int kTableWithoutLanguages = 502;
constexpr int kTableWithoutBlocks = 503;

// Counts every occurrence in the whole log, overlapping ones included, since each search resumes
// one byte past the last hit. The log is shared by all tests, so each test looks up source texts
// that no other test uses.
size_t CountInLog(const std::string& text)
{
    const std::string log = g_Log.GetText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// The exact line a failed lookup is expected to log, so counts match only whole messages for that
// source.
std::string Missing(const std::string& source)
{
    return "Can't translate string \"" + source + "\"\n";
}

// Drops Translate's success flag. On a miss the output is the source itself.
std::string Translated(const CLanguageTable& table, const std::string& source)
{
    std::string out;
    table.Translate(source, &out);
    return out;
}

TEST(TextTable, EnglishIsCurrentAfterConstruction)
{
    // The empty file name makes the table load from the resource.
    const CLanguageTable table("", kSampleTable);
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_EQ(table.GetLanguageName(), "English");
    EXPECT_EQ(table.GetCodepage(), 1252u);
    EXPECT_EQ(table.GetCurrentLanguage().GetTag(), "en");

    // The source is ANSI text; the English text comes back as stored, in code page 1252.
    std::string out;
    EXPECT_TRUE(table.Translate("Caf\xE9", &out));
    EXPECT_EQ(out, "Caf\xE9");
}

TEST(TextTable, TranslationsComeInTheLanguagesCodePage)
{
    CLanguageTable table("", kSampleTable);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    EXPECT_EQ(table.GetCodepage(), 1251u);
    EXPECT_EQ(Translated(table, "Caf\xE9"), "\xCA\xE0\xF4\xE5");  // "Кафе" in 1251, not in the ANSI page
    EXPECT_EQ(table.GetLanguageName(), "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");  // UTF-8

    // A language whose code page is not a number reads as 0, the ANSI code page.
    ASSERT_TRUE(table.SelectLanguage("xx"));
    EXPECT_EQ(table.GetCodepage(), 0u);
}

TEST(TextTable, UnknownTextsAreLoggedEachTimeAndComeBackUnchanged)
{
    const CLanguageTable table("", kSampleTable);
    std::string out = "stale";
    // Presetting "stale" shows that a miss overwrites the output with the source rather than
    // leaving it as it was.
    EXPECT_FALSE(table.Translate("Nothing like this", &out));
    EXPECT_EQ(out, "Nothing like this");
    table.Translate("Nothing like this", &out);
    // Both misses are logged, so the table keeps no record of texts it has already reported.
    EXPECT_EQ(CountInLog(Missing("Nothing like this")), 2u);
}

TEST(TextTable, SearchSkipsVarsWithoutTheLanguage)
{
    CLanguageTable table("", kSampleTable);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    EXPECT_EQ(Translated(table, "Later"), "\xCF\xEE\xE7\xE6\xE5");  // "Позже" from the second Var

    // Of two Strings of one language, the narrow form takes the last and the wide form the first.
    EXPECT_EQ(Translated(table, "Twice"), "\xC2\xF2\xEE\xF0\xEE\xE9");
    EXPECT_EQ(table.TranslateWide("Twice"), L"\u041F\u0435\u0440\u0432\u044B\u0439");
    // The code page form agrees with the wide form and takes the first String, while Translate
    // takes the last.
    EXPECT_EQ(table.TranslateToCodepage("Twice"), "\xCF\xE5\xF0\xE2\xFB\xE9");
}

TEST(TextTable, SelectionsStayWhenTheTagIsUnknown)
{
    CLanguageTable table("", kSampleTable);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    // Tags are compared with case, so "RU" fails and the earlier selection stays.
    EXPECT_FALSE(table.SelectLanguage("RU"));
    EXPECT_EQ(table.GetLanguageTag(), "ru");

    // Each block holds its own texts.
    EXPECT_FALSE(table.SelectTextBlock("viewer"));
    EXPECT_EQ(Translated(table, "Viewer only"), "Viewer only");
    ASSERT_TRUE(table.SelectTextBlock("Viewer"));
    EXPECT_NE(Translated(table, "Viewer only"), "Viewer only");
    // After "Viewer" is selected, a text that the default block translated comes back unchanged,
    // so lookups search only the current block.
    EXPECT_EQ(Translated(table, "Caf\xE9"), "Caf\xE9");
}

TEST(TextTable, WideTranslationsTakeUtf8Keys)
{
    const CLanguageTable table("", kSampleTable);
    // Wide lookups read the key as UTF-8, so é written as two bytes finds the same entry as the
    // one-byte ANSI key.
    EXPECT_EQ(table.TranslateWide("Caf\xC3\xA9"), L"Caf\u00E9");
    // A miss in the wide and code page forms yields the fixed text "translate me!" instead of the
    // source.
    EXPECT_EQ(table.TranslateWide("Nothing like this"), L"translate me!");
    EXPECT_EQ(table.TranslateToCodepage("Nothing like this"), "translate me!");
}

TEST(TextTable, ABrokenOrMissingTableTranslatesNothingQuietly)
{
    // Covers a table that fails to load, one without a language list, and a resource number with
    // no table at all.
    for (const int resource : {kBrokenTable, kTableWithoutLanguages, 999}) {
        const CLanguageTable table("", resource);
        EXPECT_EQ(table.GetLanguageTag(), "") << resource;
        EXPECT_EQ(Translated(table, "x quietly"), "x quietly") << resource;
        // Even with no table, wide misses give the fixed text.
        EXPECT_EQ(table.TranslateWide("x quietly"), L"translate me!") << resource;
    }
    // A table that has languages but no text blocks still selects English.
    const CLanguageTable withoutBlocks("", kTableWithoutBlocks);
    EXPECT_EQ(withoutBlocks.GetLanguageTag(), "en");
    EXPECT_EQ(Translated(withoutBlocks, "x quietly"), "x quietly");
    // None of these misses were logged, neither for the broken tables nor for the table without
    // blocks.
    EXPECT_EQ(CountInLog(Missing("x quietly")), 0u);
}

TEST(TextTable, AnExistingFileIsPreferredToTheResource)
{
    // The file goes into the redirected store folder, so the test writes nothing elsewhere.
    const std::string fileName = TestStoreFolder() + "/table.xml";
    // The temporary ofstream is flushed and closed at the end of the statement, before the table
    // reads the file.
    std::ofstream(fileName) << "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"E\"/></Languages>"
                               "<TextBlock Tag=\"F\"><Var Tag=\"from file\"><String Lang=\"en\" Text=\"yes\"/>"
                               "</Var></TextBlock></Root>";
    const CLanguageTable fromFile(fileName, kSampleTable);
    EXPECT_EQ(Translated(fromFile, "from file"), "yes");

    // A file name that does not exist falls back to the resource.
    const CLanguageTable fallback(TestStoreFolder() + "/missing.xml", kSampleTable);
    EXPECT_EQ(Translated(fallback, "Caf\xE9"), "Caf\xE9");
    EXPECT_EQ(fallback.GetLanguageName(), "English");
}

// A small window tree standing in for the window layer.
struct TFakeWindow {
    std::string text;
    std::vector<HWND> children;  // top of the Z order first
    HWND parent = nullptr;
};
// Keyed by handle value; the fakes read it with operator[], which adds an empty entry for any
// handle not yet present.
std::map<HWND, TFakeWindow> g_Windows;

HWND MakeWindow(uintptr_t id, const std::string& text, HWND parent = nullptr)
{
    // The handles are small integers cast to HWND and are never dereferenced.
    const HWND window = reinterpret_cast<HWND>(id);
    g_Windows[window] = {text, {}, parent};
    if (parent != nullptr)
        g_Windows[parent].children.push_back(window);
    return window;
}

// Copies at most maxCount - 1 bytes, always adds the terminator and returns the copied length, so
// maxCount must be at least 1.
int FakeGetText(HWND window, LPSTR text, int maxCount)
{
    const std::string& stored = g_Windows[window].text;
    const size_t length = std::min(stored.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, stored.data(), length);
    text[length] = '\0';
    return static_cast<int>(length);
}

BOOL FakeSetText(HWND window, LPCSTR text)
{
    g_Windows[window].text = text;
    return TRUE;
}

HWND FakeFirstChild(HWND window)
{
    const auto& children = g_Windows[window].children;
    return children.empty() ? nullptr : children.front();
}

// Returns the next entry in the parent's child list, or nullptr for the last child or a window not
// in the list.
HWND FakeNextSibling(HWND window)
{
    // For a top window the parent is nullptr, whose entry has no children, so the loop finds
    // nothing.
    const auto& siblings = g_Windows[g_Windows[window].parent].children;
    for (size_t index = 0; index + 1 < siblings.size(); ++index) {
        if (siblings[index] == window)
            return siblings[index + 1];
    }
    return nullptr;
}

TEST(TextTable, WindowsTranslateTheirOwnTextAndTheirChildrens)
{
    // The map is global, so it is cleared before the tree is built.
    g_Windows.clear();
    const HWND dialog = MakeWindow(1, "Title");
    const HWND ok = MakeWindow(2, "OK", dialog);
    const HWND empty = MakeWindow(3, "", dialog);
    const HWND untranslated = MakeWindow(4, "Not in the table", dialog);
    const HWND cancel = MakeWindow(5, "Cancel", dialog);
    const HWND grandchild = MakeWindow(6, "Grandchild", ok);
    // This text is longer than the buffer the table reads window text into; the log check below
    // shows that only 1023 bytes were looked up.
    const HWND longText = MakeWindow(7, std::string(3000, 'L'), dialog);

    CLanguageTable table("", kSampleTable);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    table.TranslateWindow(dialog);  // without the window layer's calls: nothing happens
    EXPECT_EQ(g_Windows[dialog].text, "Title");

    // Installs the fakes for the whole process and clears them right after the call, so later
    // tests run without them.
    CLanguageTable::SetWindowCalls({FakeGetText, FakeSetText, FakeFirstChild, FakeNextSibling});
    table.TranslateWindow(dialog);
    CLanguageTable::SetWindowCalls({});

    EXPECT_EQ(g_Windows[dialog].text, "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA");  // "Заголовок"
    EXPECT_EQ(g_Windows[ok].text, "\xD5\xEE\xF0\xEE\xF8\xEE");                  // "Хорошо"
    EXPECT_EQ(g_Windows[cancel].text, "\xCE\xF2\xEC\xE5\xED\xE0");              // "Отмена"
    EXPECT_EQ(g_Windows[empty].text, "");
    EXPECT_EQ(g_Windows[untranslated].text, "Not in the table");
    EXPECT_EQ(g_Windows[grandchild].text, "Grandchild");
    // The long text stays as it was because its truncated lookup failed.
    EXPECT_EQ(g_Windows[longText].text, std::string(3000, 'L'));
    EXPECT_EQ(CountInLog(Missing("")), 1u);  // the empty text was looked up too
    EXPECT_EQ(CountInLog(Missing(std::string(1023, 'L'))), 1u);
}

TEST(TextTable, TranslateStringUsesTheTableTheProgramHandsOver)
{
    // Before a program hands its table over, and after it takes it back, texts stay as they are.
    EXPECT_EQ(TranslateString("- Help"), "- Help");
    // The shipped table, under the viewer's number, as the viewer hands over its own.
    SetLanguageTable(std::make_unique<CLanguageTable>("", 111));
    // Returns the handed-over table by reference, so selections made through it change what
    // TranslateString uses.
    CLanguageTable& table = GetLanguageTable();
    ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
    ASSERT_TRUE(table.SelectLanguage("de"));
    EXPECT_EQ(TranslateString("- Help"), "- Hilfe");
    EXPECT_EQ(TranslateString("no such text"), "no such text");
    ASSERT_TRUE(table.SelectLanguage("en"));
    EXPECT_EQ(TranslateString("- Help"), "- Help");
    // Passing nullptr takes the table back. GetLanguageTable still returns a table afterwards, but
    // one with no language.
    SetLanguageTable(nullptr);
    EXPECT_EQ(TranslateString("- Help"), "- Help");
    EXPECT_EQ(GetLanguageTable().GetLanguageTag(), "");
}

TEST(TextTable, CodePageConversions)
{
    EXPECT_EQ(AnsiToUtf8("Fran\xE7"
                         "ais"),
              "Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(Utf8ToCodepage("\xD0\xAF", 1251), "\xDF");  // Я
    EXPECT_EQ(Utf8ToCodepage("\xC3\xBC", 1252), "\xFC");  // ü
    EXPECT_EQ(Utf8ToCodepage("\xC3\xBC", 0), "\xFC");     // the ANSI code page
    const std::string longText(5000, 'a');
    // A 5000-byte text converts whole, so the result is not capped at a fixed buffer size.
    EXPECT_EQ(Utf8ToCodepage(longText.c_str(), 1251), longText);

    // Forms beyond U+10FFFF read back as replacements, one per byte, in the UTF-8 page too.
    const std::string replacement = "\xEF\xBF\xBD";
    std::string sixReplacements;
    for (int i = 0; i < 6; ++i)
        sixReplacements += replacement;
    // Six bytes give six replacement characters, even though the target page is UTF-8.
    EXPECT_EQ(Utf8ToCodepage("\xFC\x84\x80\x80\x80\x80", CP_UTF8), sixReplacements);
    // The plain 'a' survives; each of the four bytes of the out-of-range form becomes '?' in a
    // single-byte page.
    EXPECT_EQ(Utf8ToCodepage("a\xF4\x90\x80\x80", 1252), "a????");
}

}  // namespace
