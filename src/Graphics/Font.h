// Bitmap fonts: one texture that holds every glyph and a table of glyph metrics.
//
// Font reads the program's own "fnt0" files, one contiguous little-endian blob:
//   header (32 bytes): "fnt0", the encoding as one ASCII digit ('1': glyph codes are UTF-16 units, else
//     8-bit codes), 3 padding bytes, line height, texture width and height (int32), image size, glyph
//     count G and kerning count K (uint32);
//   G glyph records (32 bytes): code (byte 0, or a UTF-16 unit in bytes 0-1), x and y offset, x and y of the
//     cell in the texture, cell width and height, advance (int32, pixels);
//   K kerning records (8 bytes): first and second character as UTF-16 units, amount (int32, pixels);
//   the image: any file D3DX reads from memory (the shipped fonts hold a 512 x 512 32-bit TGA).
// Glyphs are indexed by the byte value of a character in the system's ANSI code page. CachedText lays text
// out and draws it with a Font.
//
// ImmediateFont reads the text descriptor of AngelCode BMFont with a separate texture and draws one line
// at once, without caching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ComRef.h"

// The pre-transformed vertex of drawn text: position, rhw 1, colour and texture coordinates.
struct TTextVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(TTextVertex) == 28);
constexpr DWORD kTextVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class Font {
public:
    struct TGlyph {
        // Amounts by the character that follows this one.
        std::map<unsigned char, int32_t> kerning;
        // False for characters the font lacks; text drawing skips them.
        bool present = false;
        // Top-left, top-right, bottom-right and bottom-left, four for every record that filled the slot;
        // drawing uses the first four.
        std::vector<D3DXVECTOR2> corners;
        float width = 0.0f;  // pixels
        float height = 0.0f;
        float widthFraction = 0.0f;  // of the texture
        float heightFraction = 0.0f;
        float xOffset = 0.0f;  // from the pen, pixels
        float yOffset = 0.0f;
        float advance = 0.0f;
    };
    struct TKerningPair {
        uint16_t first;
        uint16_t second;
        int32_t amount;
    };

    // Empty: no texture, no glyphs, line height 0.
    Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads a "fnt0" blob and makes the texture on the state manager's device. A blob that is too short for
    // its header, its records and its image, or that lacks the magic, is refused and changes nothing. When
    // the texture cannot be made the glyphs and kerning are loaded and the result is false.
    bool LoadFromMemory(const void* data, size_t size);
    // Reads a whole file. A relative path is taken from the program's own folder, never from the working
    // folder, so that a file dropped where the program happens to run cannot replace its fonts.
    bool LoadFromFile(const char* path);
    // Loads the program's RT_RCDATA resource of that name (any ASCII case). True whenever the resource
    // was found, even when its blob was refused.
    bool LoadFromResource(const char* name);

    // The slot of the character's byte value; an empty slot before the first load.
    const TGlyph& GetGlyph(unsigned char character) const;
    IDirect3DTexture9* GetTexture() const { return m_pTexture.Get(); }
    // Lets go of the texture while its device still exists; the glyphs stay.
    void ReleaseTexture() { m_pTexture.Reset(); }
    int32_t GetLineHeight() const { return m_lineHeight; }
    // The kerning records of the last load, as read.
    const std::vector<TKerningPair>& GetKerningPairs() const { return m_kerning; }

    // Fills the screen rectangle between (left, top) and (right, bottom) with one colour. Without a device
    // it takes the state manager's; with none there either it draws nothing.
    static void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float red, float green,
                         float blue, float alpha);
    // Lets go of DrawRect's buffers; the next call makes them again. For shutdown and for code that
    // replaces the buffer managers.
    static void ReleaseRectBuffers();

private:
    TComRef<IDirect3DTexture9> m_pTexture;
    std::vector<TGlyph> m_glyphs;
    std::vector<TKerningPair> m_kerning;
    int32_t m_lineHeight = 0;
};

class ImmediateFont {
public:
    struct TGlyph {
        float uLeft = 0.0f;  // the cell's top-left corner as fractions of the texture
        float vTop = 0.0f;
        float widthFraction = 0.0f;
        float heightFraction = 0.0f;
        float width = 0.0f;  // pixels
        float height = 0.0f;
        float xOffset = 0.0f;
        float yOffset = 0.0f;
        float advance = 0.0f;
    };

    static constexpr int kQuadCapacity = 200;

    ImmediateFont();
    ~ImmediateFont();
    ImmediateFont(const ImmediateFont&) = delete;
    ImmediateFont& operator=(const ImmediateFont&) = delete;

    // Store the device, make the buffers, load, fill the buffers; the first failing step's code.
    HRESULT InitFromResource(IDirect3DDevice9* device, LPCSTR descriptorId, LPCSTR textureId);
    HRESULT InitFromFile(IDirect3DDevice9* device, const char* name);
    // The texture from the texture resource (its Direct3D code on failure), then the descriptor from the
    // RT_RCDATA resource (E_FAIL when it is missing).
    HRESULT LoadFromResource(LPCSTR descriptorId, LPCSTR textureId);
    // The texture from name + ".tga", then the descriptor from name + ".fnt".
    HRESULT LoadFromFile(const char* name);
    // Reads the "common" and "char" lines of a BMFont text descriptor; every other line is ignored.
    void ParseText(std::istream& stream);
    HRESULT CreateBuffers();
    HRESULT FillBuffers();

    void SetTextColor(const D3DXCOLOR& color) { m_textColor = color; }
    // A background alpha above 0.000001 draws a rectangle behind the text.
    void SetBackgroundColor(D3DCOLOR color) { m_backgroundColor = D3DXCOLOR(color); }
    // The line height in pixels; glyphs scale by it over the base height.
    void SetSize(float pixels);
    float GetLineHeight() const { return m_lineHeight; }
    unsigned GetTextWidth(const char* text) const;
    // An empty slot after Release.
    const TGlyph& GetGlyph(unsigned char character) const;

    // Draw at once; a text longer than the buffers is drawn in several batches.
    void DrawText(unsigned x, unsigned y, const char* text);
    // Alignment 0 puts the left or top edge at the point, 0.5 the middle, 1 the right or bottom edge.
    void DrawTextAligned(unsigned x, unsigned y, float alignX, float alignY, const char* text);
    // Releases the texture, the glyphs and both buffers.
    void Release();

private:
    void DrawBatch(const char* text, size_t count, float& x, float y);

    D3DXCOLOR m_textColor{1.0f, 1.0f, 1.0f, 1.0f};
    D3DXCOLOR m_backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    float m_scale = 1.0f;
    unsigned m_textureWidth = 0;
    unsigned m_textureHeight = 0;
    unsigned m_baseHeight = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    TComRef<IDirect3DTexture9> m_pTexture;
    const int m_vertexCapacity = 4 * kQuadCapacity;
    const int m_indexCapacity = 6 * kQuadCapacity;
    const int m_quadCapacity = kQuadCapacity;
    CVertexBufferManager::TBufferRef m_vertexBuffer;
    CIndexBufferManager::TBufferRef m_indexBuffer;
    std::vector<TGlyph> m_glyphs;
    float m_lineHeight = 0.0f;
};
