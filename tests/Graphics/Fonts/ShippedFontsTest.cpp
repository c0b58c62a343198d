// The two fonts the programs carry: their layout, and a glyph for every character the table of translated
// texts produces in the languages each one serves.
#include <tinyxml.h>

#include <map>
#include <set>
#include <string>

#include "FontFixture.h"
#include "Platform/Resources/Resources.h"
#include "Utils/TextTable.h"

namespace {

std::string ResourceBytes(const char* name)
{
    // Gives an empty string when the resource is absent. The bytes are copied, so the result does
    // not depend on the locked resource.
    HRSRC resource = FindResourceA(nullptr, name, RT_RCDATA);
    if (!resource)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, resource);
    std::string bytes(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, resource));
    FreeResource(loaded);
    return bytes;
}

uint32_t Field(const std::string& blob, size_t offset)
{
    // memcpy reads the 4 bytes without needing alignment and in host byte order. Callers must keep
    // offset + 4 within the blob.
    uint32_t value = 0;
    std::memcpy(&value, blob.data() + offset, sizeof value);
    return value;
}

// Per language tag: the font it is drawn with and its code page, from the table's languages.
struct TLanguageFont {
    const char* font;
    unsigned codePage;
};

// Maps each language tag of the translation table to a resource name and to the code page that its
// strings are converted to.
const std::map<std::string, TLanguageFont> kLanguageFonts = {{"ru", {"RUSFONT.FNT", 1251}},
                                                             {"en", {"NEWFONT.FNT", 1252}},
                                                             {"de", {"NEWFONT.FNT", 1252}},
                                                             {"fr", {"NEWFONT.FNT", 1252}}};

}  // namespace

// Runs once for each shipped font resource name.
class ShippedFont : public FontTest, public testing::WithParamInterface<const char*> {};

TEST_P(ShippedFont, IsLaidOutAsTheProgramsExpect)
{
    const std::string blob = ResourceBytes(GetParam());
    ASSERT_GT(blob.size(), 32u);
    EXPECT_EQ(blob.substr(0, 5), "fnt0"
                                 "0");
    EXPECT_EQ(blob.substr(5, 3), std::string(3, static_cast<char>(0xCC)));
    EXPECT_EQ(Field(blob, 8), 43u);
    EXPECT_EQ(Field(blob, 12), 512u);
    EXPECT_EQ(Field(blob, 16), 512u);
    // The header is 32 bytes, followed by 32-byte glyph records, 8-byte kerning pairs and then the
    // image. Its total must equal the blob size exactly.
    const uint32_t imageSize = Field(blob, 20);
    const uint32_t glyphs = Field(blob, 24);
    const uint32_t pairs = Field(blob, 28);
    // An 18-byte TGA header plus 512 × 512 texels of 4 bytes, that is 1,048,594 bytes.
    EXPECT_EQ(imageSize, 18u + 512u * 512u * 4u);
    ASSERT_EQ(blob.size(), 32u + 32u * glyphs + 8u * pairs + imageSize);

    // An uncompressed true-colour TGA with eight alpha bits.
    const size_t image = 32u + 32u * glyphs + 8u * pairs;
    // TGA image type 2 is uncompressed true colour, byte 16 is the bits per pixel, and the low
    // nibble of byte 17 is the count of alpha bits.
    EXPECT_EQ(blob[image + 2], 2);
    EXPECT_EQ(static_cast<uint8_t>(blob[image + 16]), 32);
    EXPECT_EQ(blob[image + 17] & 0x0F, 8);

    // Every cell lies inside the texture.
    for (uint32_t i = 0; i < glyphs; ++i) {
        const size_t record = 32u + 32u * i;
        // The fields are read as signed values, so that a negative coordinate or size fails the
        // check instead of wrapping.
        const auto x = static_cast<int32_t>(Field(blob, record + 12));
        const auto y = static_cast<int32_t>(Field(blob, record + 16));
        const auto width = static_cast<int32_t>(Field(blob, record + 20));
        const auto height = static_cast<int32_t>(Field(blob, record + 24));
        ASSERT_TRUE(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= 512 && y + height <= 512)
            << "glyph " << i;
    }

    Font font;
    ASSERT_TRUE(font.LoadFromResource(GetParam()));
    ASSERT_NE(font.GetTexture(), nullptr);
    // Every printable ASCII character from 0x20 to 0x7E must have a glyph.
    for (int c = 0x20; c < 0x7F; ++c)
        EXPECT_TRUE(font.GetGlyph(static_cast<unsigned char>(c)).present) << "ASCII " << c;
}

INSTANTIATE_TEST_SUITE_P(Resources, ShippedFont, testing::Values("NEWFONT.FNT", "RUSFONT.FNT"));

TEST_F(FontTest, ShippedFontsCoverEveryTextOfTheirLanguages)
{
    std::map<std::string, Font> fonts;
    for (const char* name : {"NEWFONT.FNT", "RUSFONT.FNT"})
        ASSERT_TRUE(fonts[name].LoadFromResource(name));

    const std::string xml = ResourceBytes("TRANSLATIONS.XML");
    TiXmlDocument document;
    document.Parse(xml.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    const TiXmlElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);

    // Every language of the table has its font.
    const TiXmlElement* languages = root->FirstChildElement("Languages");
    ASSERT_NE(languages, nullptr);
    for (const TiXmlElement* language = languages->FirstChildElement("Language"); language;
         language = language->NextSiblingElement("Language")) {
        // Every Language element must name a known tag, and its Codepage attribute must equal the
        // mapped code page written in decimal.
        const auto known = kLanguageFonts.find(language->Attribute("Tag"));
        ASSERT_NE(known, kLanguageFonts.end()) << language->Attribute("Tag");
        EXPECT_EQ(std::to_string(known->second.codePage), language->Attribute("Codepage"));
    }

    size_t strings = 0;
    // Sets keep each missing byte once per font, however many strings use it.
    std::map<std::string, std::set<unsigned char>> missing;
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock")) {
        for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var")) {
            for (const TiXmlElement* string = var->FirstChildElement("String"); string;
                 string = string->NextSiblingElement("String")) {
                const TLanguageFont& language = kLanguageFonts.at(string->Attribute("Lang"));
                // Glyphs are indexed by the bytes of the code page, so each UTF-8 text is
                // converted before lookup.
                const std::string text = Utf8ToCodepage(string->Attribute("Text"), language.codePage);
                ++strings;
                for (const char c : text) {
                    const auto byte = static_cast<unsigned char>(c);
                    // Line breaks separate lines; they are never drawn.
                    if (byte >= 0x20 && !fonts[language.font].GetGlyph(byte).present)
                        missing[language.font].insert(byte);
                }
            }
        }
    }
    // Guards against an empty or misread table passing with nothing checked.
    EXPECT_GT(strings, 100u);
    for (const auto& [font, bytes] : missing) {
        for (unsigned char byte : bytes)
            ADD_FAILURE() << font << " lacks the character 0x" << std::hex << int(byte);
    }
}

TEST_F(FontTest, ShippedFontsKernTheirOwnCharacters)
{
    Font latin;
    ASSERT_TRUE(latin.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(latin.GetGlyph('A').kerning.count('V'));
    // Negative amounts draw the pair closer.
    EXPECT_LT(latin.GetGlyph('A').kerning.at('V'), 0);
    EXPECT_LT(latin.GetGlyph('T').kerning.at('o'), 0);

    // Every pair of both fonts joins two of its own glyphs once read through the ANSI code page.
    for (const char* name : {"NEWFONT.FNT", "RUSFONT.FNT"}) {
        Font font;
        ASSERT_TRUE(font.LoadFromResource(name));
        EXPECT_FALSE(font.GetKerningPairs().empty()) << name;
        // All 256 slots are walked, and each kerning entry must join a present first glyph to a
        // present second one.
        for (int first = 0; first < 256; ++first) {
            const Font::TGlyph& glyph = font.GetGlyph(static_cast<unsigned char>(first));
            for (const auto& [second, amount] : glyph.kerning) {
                EXPECT_TRUE(glyph.present && font.GetGlyph(second).present)
                    << name << ": " << first << " with " << int(second);
            }
        }
    }
}
