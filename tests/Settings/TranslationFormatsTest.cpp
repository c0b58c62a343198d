// Every translation of a formatted text carries the conversions of its English source, in order, so that
// no language can hand a formatted label an argument of the wrong kind.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The conversions of a printf format ("%.2f", "%s"), with their flags, width, precision and length;
// "%%" is text.
std::vector<std::string> Conversions(const std::string& format)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // "%%" prints one percent sign, so both characters are skipped and nothing is recorded.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        // Skips flags, width, precision, '*' and length modifiers; the first other character is
        // the conversion letter, e.g. for "%.2f" the 'f' three places after '%'.
        while (end < format.size() && std::strchr("-+ #0123456789.*hlLqjzt", format[end]) != nullptr)
            ++end;
        // The letter is included when there is one; a '%' at the end of the text is kept without
        // it, so "100%" yields "%".
        found.push_back(format.substr(i, end < format.size() ? end - i + 1 : end - i));
        // The loop's ++i then moves past the letter.
        i = end;
    }
    return found;
}

TEST(TranslationFormats, ConversionsAreReadAsPrintfReadsThem)
{
    EXPECT_EQ(Conversions("Gamma control: %.2f"), (std::vector<std::string>{"%.2f"}));
    EXPECT_EQ(Conversions("Sounds volume: %.01i%%"), (std::vector<std::string>{"%.01i"}));
    EXPECT_EQ(Conversions("%s %s Configuration"), (std::vector<std::string>{"%s", "%s"}));
    EXPECT_EQ(Conversions("Error code: %u."), (std::vector<std::string>{"%u"}));
    EXPECT_EQ(Conversions("100%"), (std::vector<std::string>{"%"}));
}

TEST(TranslationFormats, EveryTranslationKeepsTheConversionsOfItsSource)
{
    TiXmlDocument table(QUILLMERE_TRANSLATIONS_FILE);
    ASSERT_TRUE(table.LoadFile()) << table.ErrorDesc();
    int checked = 0;
    for (const TiXmlElement* block = table.RootElement()->FirstChildElement("TextBlock"); block != nullptr;
         block = block->NextSiblingElement("TextBlock")) {
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var != nullptr;
             var = var->NextSiblingElement("Var")) {
            // A Var without Tag counts as an empty source with no conversions.
            const std::string source = var->Attribute("Tag") ? var->Attribute("Tag") : "";
            for (const TiXmlElement* text = var->FirstChildElement("String"); text != nullptr;
                 text = text->NextSiblingElement("String")) {
                const std::string translation = text->Attribute("Text") ? text->Attribute("Text") : "";
                // Whole vectors are compared, so the kinds and their order must both match; the
                // message names the block, the source and the language.
                EXPECT_EQ(Conversions(translation), Conversions(source))
                    << block->Attribute("Tag") << " / " << source << " / " << text->Attribute("Lang");
                ++checked;
            }
        }
    }
    // More than 200 checked strings show that the loops found the table's entries at all.
    EXPECT_GT(checked, 200);
}

TEST(TranslationFormats, NoShownTextNamesAnotherSystem)
{
    TiXmlDocument table(QUILLMERE_TRANSLATIONS_FILE);
    ASSERT_TRUE(table.LoadFile()) << table.ErrorDesc();
    for (const TiXmlElement* block = table.RootElement()->FirstChildElement("TextBlock"); block != nullptr;
         block = block->NextSiblingElement("TextBlock"))
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var != nullptr;
             var = var->NextSiblingElement("Var"))
            for (const TiXmlElement* text = var->FirstChildElement("String"); text != nullptr;
                 text = text->NextSiblingElement("String")) {
                const std::string shown = text->Attribute("Text") ? text->Attribute("Text") : "";
                // Every shown text of every language is searched for "Windows".
                EXPECT_EQ(shown.find("Windows"), std::string::npos)
                    << var->Attribute("Tag") << " / " << text->Attribute("Lang") << ": " << shown;
            }
}

}  // namespace
