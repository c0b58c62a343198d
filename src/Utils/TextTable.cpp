/*
 * Loads a language table from XML, trying a file first and a numbered RT_RCDATA resource second,
 * and looks up translated strings in it. Load keeps the parsed document alive and records pointers
 * to the Language and TextBlock elements under Root. SelectLanguage and SelectTextBlock each pick
 * one of these by Tag, and lookups then search the current block's Var elements for a String in
 * the current language. Text passes between the program's code pages and UTF-8 through wide
 * strings. Window translation runs through callbacks kept in one static shared by every table, so
 * TranslateWindow does nothing until SetWindowCalls has supplied all four.
 */
#include "Utils/TextTable.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Platform/Resources/Resources.h"
#include "Platform/Win32/CodePages.h"
#include "Platform/Win32/Files.h"
#include "Utils/Log.h"
#include "Utils/XmlText.h"

namespace {

// TranslateWide returns this, and TranslateToCodepage converts it, when a key has no translation.
const wchar_t kMissingWideText[] = L"translate me!";

std::wstring ToWide(UINT codepage, const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    // The first pass only measures the result. The explicit length means no terminator is counted,
    // and a conversion failure gives an empty string.
    const int needed = MultiByteToWideChar(codepage, 0, text.data(), size, nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codepage, 0, text.data(), size, wide.data(), needed);
    return wide;
}

std::string FromWide(UINT codepage, const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    // Same measure-then-convert in two passes as ToWide. No default character is passed, so
    // unmappable characters get the system's default character.
    const int needed = WideCharToMultiByte(codepage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string text(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codepage, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
    return text;
}

bool AttributeEquals(const TiXmlElement* element, const char* name, const std::string& value)
{
    const char* attribute = element->Attribute(name);
    // A missing attribute never matches, even when `value` is empty.
    return attribute != nullptr && value == attribute;
}

std::string AttributeText(const TiXmlElement* element, const char* name)
{
    // A null element is allowed and reads as an empty attribute.
    const char* attribute = element != nullptr ? element->Attribute(name) : nullptr;
    return attribute != nullptr ? attribute : "";
}

bool ParseText(const std::string& text, TiXmlDocument& document)
{
    // Parse errors thrown as exceptions become a plain false, so Load can still fall back to the
    // resource.
    try {
        return ParseXmlText(text, document);
    } catch (const std::exception&) {
        return false;
    }
}

bool ParseFile(const std::string& fileName, TiXmlDocument& document)
{
    if (fileName.empty())
        return false;
    FILE* file = Platform::OpenFile(fileName.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    // Reads the whole file in 4096-byte chunks. A read error ends the loop like the end of the
    // file, and whatever was read gets parsed.
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, count);
    fclose(file);
    return ParseText(text, document);
}

bool ParseResource(int resourceNumber, TiXmlDocument& document)
{
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(resourceNumber), RT_RCDATA);
    if (resource == nullptr)
        return false;
    const DWORD size = SizeofResource(nullptr, resource);
    HGLOBAL data = LoadResource(nullptr, resource);
    const void* bytes = data != nullptr ? LockResource(data) : nullptr;
    // An empty resource counts as missing.
    if (size == 0 || bytes == nullptr)
        return false;
    // The bytes are copied into the string before FreeResource, so parsing never touches the
    // resource memory.
    const std::string text(static_cast<const char*>(bytes), size);
    FreeResource(data);
    return ParseText(text, document);
}

CLanguageTable::TWindowCalls& WindowCalls()
{
    // One set of callbacks serves the whole process. It is shared by every CLanguageTable and
    // replaced as a whole by SetWindowCalls.
    static CLanguageTable::TWindowCalls calls;
    return calls;
}

void TranslateWindowText(const CLanguageTable& table, HWND window)
{
    const CLanguageTable::TWindowCalls& calls = WindowCalls();
    char text[1024] = {};
    calls.getText(window, text, static_cast<int>(sizeof text));
    // Terminates the buffer even when getText fills all 1024 bytes; longer texts are cut there.
    text[sizeof text - 1] = '\0';
    std::string translation;
    // When no translation is found, the window keeps its text.
    if (table.Translate(text, &translation))
        calls.setText(window, translation.c_str());
}

}  // namespace

// CLanguageTable::TLanguage

std::string CLanguageTable::TLanguage::GetTag() const
{
    return AttributeText(m_pElement, "Tag");
}

std::string CLanguageTable::TLanguage::GetName() const
{
    return AttributeText(m_pElement, "Name");
}

unsigned CLanguageTable::TLanguage::GetCodepage() const
{
    const std::string codepage = AttributeText(m_pElement, "Codepage");
    // Only a leading digit gives a number: "1252" gives 1252 and "65001x" gives 65001, while ""
    // and "-1" give 0.
    if (codepage.empty() || !std::isdigit(static_cast<unsigned char>(codepage[0])))
        return 0;
    return static_cast<unsigned>(std::strtoul(codepage.c_str(), nullptr, 10));
}

// CLanguageTable

void CLanguageTable::SetWindowCalls(const TWindowCalls& calls)
{
    WindowCalls() = calls;
}

CLanguageTable::CLanguageTable(const std::string& fileName, int resourceNumber)
{
    // After loading, the language tagged "en" is chosen. If there is none, the index stays at the
    // first language, where Clear left it.
    Load(fileName, resourceNumber);
    SelectLanguage("en");
}

CLanguageTable::CLanguageTable() = default;

CLanguageTable::~CLanguageTable() = default;

void CLanguageTable::Clear()
{
    m_Languages.clear();
    m_TextBlocks.clear();
    m_Documents.clear();
    m_CurrentLanguage = 0;
    m_CurrentTextBlock = 0;
}

void CLanguageTable::Load(const std::string& fileName, int resourceNumber)
{
    // Clearing first means a failed load leaves an empty table, not the previous one.
    Clear();
    auto document = std::make_unique<TiXmlDocument>();
    if (!ParseFile(fileName, *document)) {
        // Starts a fresh document for the resource, so nothing from a failed parse of the file
        // remains.
        document = std::make_unique<TiXmlDocument>();
        if (!ParseResource(resourceNumber, *document))
            return;
    }
    const TiXmlElement* root = document->FirstChildElement("Root");
    const TiXmlElement* languages = root != nullptr ? root->FirstChildElement("Languages") : nullptr;
    // Without at least one Language, the document is dropped and the table stays empty.
    if (languages == nullptr || languages->FirstChildElement("Language") == nullptr)
        return;
    for (const TiXmlElement* language = languages->FirstChildElement("Language"); language != nullptr;
         language = language->NextSiblingElement("Language"))
        m_Languages.emplace_back(language);
    // Text blocks are read only as direct children of Root.
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block != nullptr;
         block = block->NextSiblingElement("TextBlock"))
        m_TextBlocks.push_back(block);
    // The recorded element pointers point into this document. Moving the unique_ptr leaves the
    // document where it is, and Clear releases it together with the pointers.
    m_Documents.push_back(std::move(document));
}

bool CLanguageTable::SelectLanguage(const std::string& tag)
{
    for (size_t index = 0; index < m_Languages.size(); ++index) {
        if (AttributeEquals(m_Languages[index].GetElement(), "Tag", tag)) {
            // The first Language with the tag wins. When none matches, the current choice stays.
            m_CurrentLanguage = index;
            return true;
        }
    }
    return false;
}

bool CLanguageTable::SelectTextBlock(const std::string& tag)
{
    for (size_t index = 0; index < m_TextBlocks.size(); ++index) {
        if (AttributeEquals(m_TextBlocks[index], "Tag", tag)) {
            m_CurrentTextBlock = index;
            return true;
        }
    }
    return false;
}

CLanguageTable::TLanguage CLanguageTable::GetCurrentLanguage() const
{
    // The index check keeps an empty table from reading out of range; tag, name and code page then
    // come from a default TLanguage.
    return m_CurrentLanguage < m_Languages.size() ? m_Languages[m_CurrentLanguage] : TLanguage();
}

std::string CLanguageTable::GetLanguageTag() const
{
    return GetCurrentLanguage().GetTag();
}

std::string CLanguageTable::GetLanguageName() const
{
    return GetCurrentLanguage().GetName();
}

unsigned CLanguageTable::GetCodepage() const
{
    return GetCurrentLanguage().GetCodepage();
}

// The String of the current language in the first Var of the current block whose Tag is `key` and that
// has one; of several Strings of that language, the last or the first one.
const TiXmlElement* CLanguageTable::FindTranslation(const std::string& key, bool lastMatch) const
{
    if (m_CurrentLanguage >= m_Languages.size() || m_CurrentTextBlock >= m_TextBlocks.size())
        return nullptr;
    const std::string language = GetLanguageTag();
    for (const TiXmlElement* var = m_TextBlocks[m_CurrentTextBlock]->FirstChildElement("Var"); var != nullptr;
         var = var->NextSiblingElement("Var")) {
        if (!AttributeEquals(var, "Tag", key))
            continue;
        const TiXmlElement* match = nullptr;
        for (const TiXmlElement* string = var->FirstChildElement("String"); string != nullptr;
             string = string->NextSiblingElement("String")) {
            // Strings without a Text attribute are passed over. When a Var has no usable String,
            // the search moves on to the next Var with the same Tag.
            if (AttributeEquals(string, "Lang", language) && string->Attribute("Text") != nullptr) {
                match = string;
                if (!lastMatch)
                    break;
            }
        }
        if (match != nullptr)
            return match;
    }
    return nullptr;
}

bool CLanguageTable::Translate(const std::string& source, std::string* out) const
{
    *out = source;
    // `out` already holds the source, so every false return leaves the caller with the
    // untranslated text.
    if (m_CurrentLanguage >= m_Languages.size() || m_CurrentTextBlock >= m_TextBlocks.size())
        return false;
    try {
        // Keys are compared in UTF-8, so the ANSI source is converted first. When the language has
        // several Strings, the last one is used.
        const TiXmlElement* translation = FindTranslation(AnsiToUtf8(source.c_str()), true);
        if (translation != nullptr) {
            *out = Utf8ToCodepage(translation->Attribute("Text"), GetCodepage());
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Only a missing key is logged. A missing language or block, or a conversion exception,
    // returns false silently.
    LogPrintf(g_Log, "Can't translate string \"%s\"\n", source.c_str());
    return false;
}

void CLanguageTable::TranslateWindow(HWND window) const
{
    const TWindowCalls& calls = WindowCalls();
    if (calls.getText == nullptr || calls.setText == nullptr || calls.getFirstChild == nullptr ||
        calls.getNextSibling == nullptr)
        return;
    TranslateWindowText(*this, window);
    // Only the window and its direct children are translated; their own children are not visited.
    for (HWND child = calls.getFirstChild(window); child != nullptr; child = calls.getNextSibling(child))
        TranslateWindowText(*this, child);
}

std::wstring CLanguageTable::TranslateWide(const std::string& source) const
{
    try {
        // Unlike Translate, the key is used as given and the first String of the language wins.
        const TiXmlElement* translation = FindTranslation(source, false);
        if (translation != nullptr)
            return ToWide(CP_UTF8, translation->Attribute("Text"));
    } catch (const std::exception&) {
    }
    // Reached both when nothing matches and when an exception was caught.
    return kMissingWideText;
}

std::string CLanguageTable::TranslateToCodepage(const std::string& source) const
{
    // A missing key gives the placeholder converted to the current code page. GetCodepage gives 0
    // on an empty table, which is CP_ACP.
    return FromWide(GetCodepage(), TranslateWide(source));
}

std::string AnsiToUtf8(const char* text)
{
    // CP_ACP is the system's ANSI code page.
    return CodepageToUtf8(text, CP_ACP);
}

std::string CodepageToUtf8(const char* text, unsigned codepage)
{
    // A null text becomes an empty result.
    return FromWide(CP_UTF8, ToWide(codepage, text != nullptr ? text : ""));
}

std::string Utf8ToCodepage(const char* text, unsigned codepage)
{
    return FromWide(codepage, ToWide(CP_UTF8, text != nullptr ? text : ""));
}
