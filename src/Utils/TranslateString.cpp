// Kept apart from the table itself: only a program that translates through its own table needs to
// define g_LanguageTable.
#include "Utils/TextTable.h"

std::string TranslateString(const std::string& source)
{
    std::string translation;
    g_LanguageTable.Translate(source, &translation);
    return translation;
}
