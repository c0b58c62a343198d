/*
 * Gives the settings program's texts in UTF-8: TranslateUtf8 looks the English source up in the
 * language table, whose translations are in the table's code page, and converts them through
 * UTF-16 to UTF-8. Text without a translation is returned as given. SaveFailureText fills the
 * translated save failure message with the file and reason of the last registry store failure,
 * using fixed wording where either is empty.
 */
#include "settings/Texts.h"

#include <vector>

#include "Platform/Registry/Registry.h"
#include "Platform/Win32/CodePages.h"
#include "Utils/Helpers.h"
#include "Utils/TextTable.h"

namespace {

// Text in a code page to UTF-8.
std::string CodepageToUtf8(const std::string& text, UINT codepage)
{
    // The first call of each pair only measures; explicit lengths mean no terminator is converted,
    // and the extra element keeps the buffer non-empty when the text is empty.
    const int wideLength = MultiByteToWideChar(codepage, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::vector<WCHAR> wide(size_t(wideLength) + 1);
    MultiByteToWideChar(codepage, 0, text.c_str(), int(text.size()), wide.data(), wideLength);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::string TranslateUtf8(const std::string& source)
{
    std::string translated;
    // An untranslated source is returned unchanged, without any code page conversion.
    if (!GetLanguageTable().Translate(source, &translated))
        return source;
    return CodepageToUtf8(translated, GetLanguageTable().GetCodepage());
}

std::string SaveFailureText()
{
    // Only a key another program deleted meanwhile fails without a store to name.
    const Platform::RegistryStoreFailure failure = Platform::LastRegistryStoreFailure();
    // An empty file or reason is replaced by fixed English wording.
    const std::string file = failure.file.empty() ? "the settings store" : failure.file;
    const std::string reason = failure.reason.empty() ? "the key was removed meanwhile" : failure.reason;
    return FormatString(TranslateUtf8("The settings could not be saved to \"%s\": %s. Your choices are still in the "
                                      "dialog: press OK to try again, or Cancel to leave without saving."),
                        file.c_str(), reason.c_str());
}
