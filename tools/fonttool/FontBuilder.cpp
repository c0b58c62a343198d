/*
 * Builds a bitmap font from a FreeType face for one single-byte code page. BuildFont picks the
 * largest pixel size fitting the line height and renders every drawable byte from 0x20 to 0xFF as
 * grey coverage. It shelf-packs the glyphs into a square texture that is white with coverage in
 * alpha, then collects kerning pairs. WriteFnt serialises the resulting SFont as a header, glyph
 * records, kerning pairs and an embedded TGA image. FreeType handles are held by unique_ptr, so an
 * exception thrown by Check still frees them.
 */
#include "FontBuilder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Platform/Win32/CodePages.h"

namespace FontTool {

namespace {

// Cells keep one transparent texel on every side, so that filtering at a glyph's edge never reaches
// into its neighbour.
constexpr int kMargin = 1;
// Fills the header out to eight bytes after the five-character tag.
constexpr uint8_t kHeaderPadding = 0xCC;

struct SLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct SFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using TLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, SLibraryDeleter>;
using TFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, SFaceDeleter>;

// One glyph measured in whole pixels before packing: bearings from the glyph slot, coverage rows
// packed without pitch padding.
struct SRendered {
    uint8_t code;
    FT_UInt index;
    int left;
    int top;
    int width;
    int rows;
    int advance;
    std::vector<uint8_t> coverage;  // width x rows
};

void Check(FT_Error error, const std::string& what)
{
    if (error)
        throw std::runtime_error(what + " (FreeType error " + std::to_string(error) + ")");
}

// Returns 0 when the page does not turn the byte into exactly one UTF-16 unit; IsDrawable rejects
// 0 because it is below 0x20, and AddKerning skips it.
wchar_t ToWide(unsigned codePage, uint8_t byte)
{
    const char in = static_cast<char>(byte);
    wchar_t out = 0;
    return MultiByteToWideChar(codePage, 0, &in, 1, &out, 1) == 1 ? out : 0;
}

// Bytes that the code page gives a visible character (the no-break space included); control characters
// and bytes the page leaves undefined get no glyph.
bool IsDrawable(wchar_t character)
{
    // Excludes DEL and the C1 controls (0x7F to 0x9F) and U+FFFD, the replacement character for
    // undefined bytes.
    return character >= 0x20 && !(character >= 0x7F && character <= 0x9F) && character != 0xFFFD;
}

// The largest pixel size whose ascender and descender fit in the line height.
int FitPixelSize(FT_Face face, int lineHeight, int& ascender)
{
    // Tries sizes from lineHeight downward, rounding the 26.6 fixed-point metrics up: an ascender
    // of 700 gives (700 + 63) >> 6 = 11 pixels. The last size set stays on the face, ready for
    // rendering.
    for (int size = lineHeight; size > 0; --size) {
        Check(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)), "cannot set the pixel size");
        const FT_Size_Metrics& metrics = face->size->metrics;
        const long up = (metrics.ascender + 63) >> 6;
        const long down = (-metrics.descender + 63) >> 6;
        if (up + down <= lineHeight) {
            ascender = static_cast<int>(up);
            return size;
        }
    }
    // Reached when not even size 1 fits, or when lineHeight is not positive.
    throw std::runtime_error("the face does not fit the line height");
}

SRendered Render(FT_Face face, uint8_t code, FT_UInt index)
{
    Check(FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT), "cannot render a glyph");
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Inkless glyphs such as the space have zero rows, so their pixel mode is not checked.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0)
        throw std::runtime_error("the face renders no grey-level bitmaps");
    SRendered glyph{code,
                    index,
                    slot->bitmap_left,
                    slot->bitmap_top,
                    static_cast<int>(bitmap.width),
                    static_cast<int>(bitmap.rows),
                    static_cast<int>((slot->advance.x + 32) >> 6),
                    {}};
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
    // Copies row by row because the bitmap's pitch can differ from its width.
    for (int row = 0; row < glyph.rows; ++row)
        std::memcpy(&glyph.coverage[static_cast<size_t>(row) * glyph.width], bitmap.buffer + row * bitmap.pitch,
                    glyph.width);
    return glyph;
}

// Shelf packing, tallest glyphs first; glyphs without ink get an empty cell at the origin.
void Pack(std::vector<SRendered>& rendered, SFont& font, int ascender)
{
    std::vector<size_t> order(rendered.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Tallest first; the stable sort keeps byte order among equal heights. font.glyphs is indexed
    // by i, so records stay in byte order whatever order they are placed in.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rendered[a].rows > rendered[b].rows; });

    font.glyphs.resize(rendered.size());
    int x = 0;
    int y = 0;
    int shelfHeight = 0;
    for (size_t i : order) {
        const SRendered& glyph = rendered[i];
        SGlyph& record = font.glyphs[i];
        record = {glyph.code, 0, 0, 0, 0, 0, 0, glyph.advance};
        // An inkless glyph keeps a zero cell and only its advance.
        if (glyph.width == 0 || glyph.rows == 0)
            continue;
        const int width = glyph.width + 2 * kMargin;
        const int height = glyph.rows + 2 * kMargin;
        if (x + width > font.textureWidth) {
            x = 0;
            y += shelfHeight;
            shelfHeight = 0;
        }
        // The width test catches a glyph wider than the texture, which would overflow its row even
        // at the start of a new shelf.
        if (y + height > font.textureHeight || width > font.textureWidth)
            throw std::runtime_error("the glyphs do not fit in the texture");
        record.x = x;
        record.y = y;
        record.width = width;
        record.height = height;
        record.xOffset = glyph.left - kMargin;
        // Distance from the line's top to the cell's top: with ascender 12 and bitmap_top 9 this
        // is 12 - 9 - 1 = 2.
        record.yOffset = ascender - glyph.top - kMargin;
        for (int row = 0; row < glyph.rows; ++row) {
            for (int column = 0; column < glyph.width; ++column) {
                const size_t texel =
                    (static_cast<size_t>(y + kMargin + row) * font.textureWidth + x + kMargin + column) * 4;
                font.bgra[texel + 3] = glyph.coverage[static_cast<size_t>(row) * glyph.width + column];
            }
        }
        x += width;
        // Glyphs arrive tallest first, so each shelf's height is set by its first glyph.
        shelfHeight = std::max(shelfHeight, height);
    }
}

// The program reads a pair's characters as UTF-16 units and turns them into its ANSI code page; a pair
// is therefore written with the units that page turns back into the font's bytes.
void AddKerning(FT_Face face, const std::vector<SRendered>& rendered, SFont& font)
{
    if (!FT_HAS_KERNING(face))
        return;
    for (const SRendered& first : rendered) {
        for (const SRendered& second : rendered) {
            FT_Vector delta{};
            Check(FT_Get_Kerning(face, first.index, second.index, FT_KERNING_DEFAULT, &delta),
                  "cannot read the kerning");
            // Rounds half away from zero on both sides without shifting a negative value: 96 gives
            // 2 and -96 gives -2.
            const int32_t amount = static_cast<int32_t>(delta.x >= 0 ? (delta.x + 32) >> 6 : -((-delta.x + 32) >> 6));
            const wchar_t firstUnit = ToWide(GetACP(), first.code);
            const wchar_t secondUnit = ToWide(GetACP(), second.code);
            // Pairs with no adjustment, or with a byte the ANSI page cannot map, are left out.
            if (amount != 0 && firstUnit != 0 && secondUnit != 0)
                font.kerning.push_back({static_cast<uint16_t>(firstUnit), static_cast<uint16_t>(secondUnit), amount});
        }
    }
}

// Little-endian, low byte first; Put16 follows the same order.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// An uncompressed true-colour TGA with eight alpha bits, rows stored from the top.
std::vector<uint8_t> WriteTga(const SFont& font)
{
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(out, static_cast<uint16_t>(font.textureWidth));
    Put16(out, static_cast<uint16_t>(font.textureHeight));
    // Width and height follow the fixed twelve-byte start, then 32 bits per pixel.
    out.push_back(32);
    out.push_back(0x28);
    // The texels are copied as stored, so row 0 of the texture is the top row of the image.
    out.insert(out.end(), font.bgra.begin(), font.bgra.end());
    return out;
}

}  // namespace

SFont BuildFont(const SOptions& options)
{
    FT_Library rawLibrary = nullptr;
    Check(FT_Init_FreeType(&rawLibrary), "cannot start FreeType");
    // The library is declared before the face, so the face is destroyed first.
    TLibrary library(rawLibrary);
    FT_Face rawFace = nullptr;
    Check(FT_New_Face(library.get(), options.facePath.c_str(), 0, &rawFace), "cannot read " + options.facePath);
    TFace face(rawFace);

    SFont font;
    font.lineHeight = options.lineHeight;
    font.textureWidth = font.textureHeight = options.textureSize;
    // White everywhere, so that filtering at the glyphs' edges does not darken them.
    font.bgra.assign(static_cast<size_t>(options.textureSize) * options.textureSize * 4, 0xFF);
    // Zero alpha everywhere, so any texel outside a glyph is transparent.
    for (size_t texel = 3; texel < font.bgra.size(); texel += 4)
        font.bgra[texel] = 0;

    int ascender = 0;
    // Only the ascender is used; the pixel size itself stays set on the face.
    FitPixelSize(face.get(), options.lineHeight, ascender);
    std::vector<SRendered> rendered;
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        const wchar_t character = ToWide(options.codePage, static_cast<uint8_t>(byte));
        if (!IsDrawable(character))
            continue;
        const FT_UInt index = FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(character));
        // A face lacking any drawable character fails the whole build rather than leaving a gap.
        if (index == 0)
            throw std::runtime_error("the face lacks the character U+" + std::to_string(character));
        rendered.push_back(Render(face.get(), static_cast<uint8_t>(byte), index));
    }
    // Packing precedes kerning, and both read the rendered glyphs in byte order.
    Pack(rendered, font, ascender);
    AddKerning(face.get(), rendered, font);
    return font;
}

std::vector<uint8_t> WriteFnt(const SFont& font)
{
    const std::vector<uint8_t> image = WriteTga(font);
    // The layout is an eight-byte tag, six 32-bit counts, 32 bytes per glyph, 8 bytes per kerning
    // pair, then the image. For example, 95 glyphs and 10 pairs put the image at 32 + 3040 + 80 =
    // 3152 bytes.
    std::vector<uint8_t> out = {'f', 'n', 't', '0', '0', kHeaderPadding, kHeaderPadding, kHeaderPadding};
    Put32(out, static_cast<uint32_t>(font.lineHeight));
    Put32(out, static_cast<uint32_t>(font.textureWidth));
    Put32(out, static_cast<uint32_t>(font.textureHeight));
    // The image size is stored so that a reader can bound the embedded TGA.
    Put32(out, static_cast<uint32_t>(image.size()));
    Put32(out, static_cast<uint32_t>(font.glyphs.size()));
    Put32(out, static_cast<uint32_t>(font.kerning.size()));
    for (const SGlyph& glyph : font.glyphs) {
        Put32(out, glyph.code);
        for (int32_t field : {glyph.xOffset, glyph.yOffset, glyph.x, glyph.y, glyph.width, glyph.height, glyph.advance})
            Put32(out, static_cast<uint32_t>(field));
    }
    for (const SKerningPair& pair : font.kerning) {
        Put16(out, pair.first);
        Put16(out, pair.second);
        Put32(out, static_cast<uint32_t>(pair.amount));
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace FontTool
