// The table of translated texts. Both programs carry the same XML table as a resource; it lists the
// languages with their code pages and, in text blocks, each English text with its translations:
//
//   <Root>
//     <Languages><Language Tag="ru" Codepage="1251" Name="..."/> ...</Languages>
//     <TextBlock Tag="Screensaver">
//       <Var Tag="- Help"><String Lang="ru" Text="..."/> ...</Var>
//     </TextBlock>
//   </Root>
//
// A program selects a language and a text block and then passes its English texts through the table. The
// table keeps UTF-8 and hands out text in the selected language's code page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

class TiXmlDocument;
class TiXmlElement;

class CLanguageTable {
public:
    // One Language element of the table; empty (all texts empty, code page 0) when there is none.
    class TLanguage {
    public:
        explicit TLanguage(const TiXmlElement* element = nullptr) : m_pElement(element) {}
        std::string GetTag() const;
        std::string GetName() const;
        // The Codepage attribute as an unsigned decimal number; 0 when it is missing or not a number.
        unsigned GetCodepage() const;
        const TiXmlElement* GetElement() const { return m_pElement; }

    private:
        const TiXmlElement* m_pElement;
    };

    // The window calls that TranslateWindow makes, handed in by the window layer with the Win32 meanings:
    // GetWindowTextA, SetWindowTextA, GetWindow(window, GW_CHILD) (the child at the top of the Z order)
    // and GetWindow(window, GW_HWNDNEXT).
    struct TWindowCalls {
        int (*getText)(HWND window, LPSTR text, int maxCount) = nullptr;
        BOOL (*setText)(HWND window, LPCSTR text) = nullptr;
        HWND (*getFirstChild)(HWND window) = nullptr;
        HWND (*getNextSibling)(HWND window) = nullptr;
    };
    static void SetWindowCalls(const TWindowCalls& calls);

    // An empty table: every translation fails.
    CLanguageTable();
    // Loads the table (see Load) and selects "en".
    CLanguageTable(const std::string& fileName, int resourceNumber);
    ~CLanguageTable();
    CLanguageTable(const CLanguageTable&) = delete;
    CLanguageTable& operator=(const CLanguageTable&) = delete;

    // Replaces the table by the file when `fileName` names one, else by the program's RT_RCDATA resource
    // `resourceNumber`. The first language and the first text block become current. A missing or broken
    // table leaves the table empty, and every translation then fails.
    void Load(const std::string& fileName, int resourceNumber);

    // Make the first language or text block whose Tag equals `tag` current; false, and no change, when
    // there is none.
    bool SelectLanguage(const std::string& tag);
    bool SelectTextBlock(const std::string& tag);

    TLanguage GetCurrentLanguage() const;
    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    unsigned GetCodepage() const;

    // `*out` becomes `source`, and on success its translation into the current language, in that
    // language's code page. `source` is in the ANSI code page. A text that the current block lacks is
    // logged.
    bool Translate(const std::string& source, std::string* out) const;
    // Translates the window's own text, then those of its direct children from the top of the Z order
    // down; texts without a translation stay as they are. Does nothing until the window layer has handed
    // in its calls.
    void TranslateWindow(HWND window) const;
    // The translation of a UTF-8 text as wide text; "translate me!" when there is none.
    std::wstring TranslateWide(const std::string& source) const;
    // TranslateWide converted to the current language's code page.
    std::string TranslateToCodepage(const std::string& source) const;

private:
    void Clear();
    const TiXmlElement* FindTranslation(const std::string& key, bool lastMatch) const;

    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<TLanguage> m_Languages;
    std::vector<const TiXmlElement*> m_TextBlocks;
    size_t m_CurrentLanguage = 0;   // m_Languages.size() when none
    size_t m_CurrentTextBlock = 0;  // m_TextBlocks.size() when none
};

// The program's own table. Each program builds it from the resource number it embeds the table under (111
// in the viewer, 11 in the settings program) and hands it over at start-up, before anything translates:
//     SetLanguageTable(std::make_unique<CLanguageTable>("", 111));
// A new table replaces the one before; null leaves an empty table.
void SetLanguageTable(std::unique_ptr<CLanguageTable> table);
// The table handed over; until then an empty one, in which every translation fails.
CLanguageTable& GetLanguageTable();

// The translation of `source` by the program's table, or `source` itself when there is none.
std::string TranslateString(const std::string& source);

// Text in the ANSI code page to UTF-8.
std::string AnsiToUtf8(const char* text);
// Text in the code page (0 is the ANSI code page), as translations come, to UTF-8.
std::string CodepageToUtf8(const char* text, unsigned codepage);
// UTF-8 to the code page (0 is the ANSI code page); characters the code page lacks become their best fit
// or '?'.
std::string Utf8ToCodepage(const char* text, unsigned codepage);
