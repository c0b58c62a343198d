// Renders the characters of one single-byte code page from a TrueType face into a "fnt0" bitmap font: a
// header, one record per glyph, the kerning pairs and an uncompressed 32-bit TGA image that holds every
// glyph as white with its coverage in alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FontTool {

struct SOptions {
    std::string facePath;
    unsigned codePage = 1252;
    int lineHeight = 43;
    int textureSize = 512;
};

struct SGlyph {
    uint8_t code;  // the character's byte in the font's code page
    int32_t xOffset;
    int32_t yOffset;  // from the top of the line to the top of the cell
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t advance;
};

struct SKerningPair {
    uint16_t first;
    uint16_t second;
    int32_t amount;
};

struct SFont {
    int32_t lineHeight = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    std::vector<SGlyph> glyphs;  // in the order of their codes
    std::vector<SKerningPair> kerning;
    std::vector<uint8_t> bgra;  // textureWidth x textureHeight pixels, top row first
};

// Throws std::runtime_error with the reason when the face cannot be read or the glyphs do not fit.
SFont BuildFont(const SOptions& options);

// The whole "fnt0" file.
std::vector<uint8_t> WriteFnt(const SFont& font);

}  // namespace FontTool
