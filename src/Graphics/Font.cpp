/*
 * Loads bitmap fonts and draws text and filled rectangles as pre-transformed Direct3D 9 quads.
 * Font parses a "fnt0" blob into 256 glyph slots indexed by ANSI byte, a kerning list and a
 * managed texture; its file and resource loaders only fetch the bytes and pass them to
 * LoadFromMemory. ImmediateFont pairs a BMFont text descriptor with a separate texture and needs
 * CreateBuffers, a load and FillBuffers in that order, as its Init methods run them, before
 * DrawText can draw. Every draw sets its own device states between the state manager's PushStates
 * and PopStates, and ImmediateFont's text background goes through Font's static DrawRect.
 */
#include "Graphics/Font.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "Graphics/DeviceStateManager.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/CodePages.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Modules.h"
#include "Utils/FastMath.h"

namespace {

// Byte sizes of the blob's parts; LoadFromMemory uses them both to check the blob's length and to
// step through its records.
constexpr size_t kHeaderSize = 32;
constexpr size_t kGlyphRecordSize = 32;
constexpr size_t kKerningRecordSize = 8;
// One slot for each possible byte value, so any unsigned char indexes a slot directly.
constexpr size_t kSlotCount = 256;
// Pre-transformed, coloured vertices without texture coordinates, matching TRectVertex field for
// field.
constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Assembles four bytes little-endian whatever the host's byte order or alignment; e.g. bytes 01 02
// 00 00 give 513.
int32_t ReadInt32(const uint8_t* data)
{
    return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
}

uint32_t ReadUint32(const uint8_t* data)
{
    return static_cast<uint32_t>(ReadInt32(data));
}

uint16_t ReadUint16(const uint8_t* data)
{
    // The bytes are promoted to int before the shift, so the high byte is not lost; bytes 0x34
    // 0x12 give 0x1234.
    return static_cast<uint16_t>(data[0] | data[1] << 8);
}

// A UTF-16 unit as a character of the ANSI code page: its best-fit character, or the page's default
// character, when the page lacks it.
unsigned char ToAnsi(uint16_t unit)
{
    const wchar_t wide = unit;
    // The '?' is what comes back if the call writes no byte.
    char ansi = '?';
    WideCharToMultiByte(CP_ACP, 0, &wide, 1, &ansi, 1, nullptr, nullptr);
    return static_cast<unsigned char>(ansi);
}

// Converts to unsigned without undefined behaviour: negative values become 0, huge ones the largest.
unsigned TruncateUnsigned(float value)
{
    return SaturateToInt<unsigned>(value);
}

int ClampToInt(int64_t value)
{
    // Values outside int's range pin to its ends; e.g. 3,000,000,000 becomes 2,147,483,647.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// One glyph record as read, its code already mapped to an ANSI slot and every other field a raw
// int32 in pixels.
struct TGlyphRecord {
    unsigned char character;
    int32_t xOffset, yOffset, x, y, width, height, advance;
};

TGlyphRecord ReadGlyphRecord(const uint8_t* record, bool utf16)
{
    // In UTF-16 blobs only bytes 0-1 hold the code, which is mapped to its ANSI byte; otherwise
    // byte 0 is the code itself. Two codes that map to the same byte fill the same slot. The
    // fields start at byte 4 either way.
    const unsigned char character = utf16 ? ToAnsi(ReadUint16(record)) : record[0];
    return {character,
            ReadInt32(record + 4),
            ReadInt32(record + 8),
            ReadInt32(record + 12),
            ReadInt32(record + 16),
            ReadInt32(record + 20),
            ReadInt32(record + 24),
            ReadInt32(record + 28)};
}

// The folder of the program's own file, with its final separator; empty when it cannot be had.
std::string ProgramFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut short, so that case is refused
    // along with a failed call.
    if (length == 0 || length >= sizeof path)
        return {};
    const std::string module(path, length);
    // Either separator counts; e.g. C:\dir\app.exe gives C:\dir\.
    const size_t separator = module.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : module.substr(0, separator + 1);
}

bool IsAbsolutePath(const char* path)
{
    // Only a leading slash or backslash makes a path absolute here; any other path, a drive-letter
    // one included, is joined to the program folder.
    return path[0] == '\\' || path[0] == '/';
}

// --- DrawRect's buffers ---

struct TRectVertex {
    // The layout must match kRectFvf: position with rhw, then the diffuse colour. The
    // static_assert ties its 20 bytes to the stride that DrawRect passes to SetStreamSource.
    float x, y, z, rhw;
    D3DCOLOR color;
};
static_assert(sizeof(TRectVertex) == 20);

TQuadBuffers& RectBuffers()
{
    // One set of buffers shared by every DrawRect call; it lives until ReleaseRectBuffers replaces
    // it.
    static TQuadBuffers buffers;
    return buffers;
}

}  // namespace

// --- Font ---

Font::Font() = default;

// Validates the header and total length, fills the slots from the glyph records, records kerning
// both as a list and in each slot's map, then makes the texture from the bytes that follow the
// kerning records.
bool Font::LoadFromMemory(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kHeaderSize || std::memcmp(bytes, "fnt0", 4) != 0)
        return false;
    // Header fields at offsets 24, 28 and 20: glyph count, kerning count and image size.
    const uint32_t glyphCount = ReadUint32(bytes + 24);
    const uint32_t kerningCount = ReadUint32(bytes + 28);
    const uint32_t imageSize = ReadUint32(bytes + 20);
    // The counts come from the file: a blob that does not hold what its header promises is refused before
    // anything is read past its end.
    const uint64_t needed =
        kHeaderSize + uint64_t{glyphCount} * kGlyphRecordSize + uint64_t{kerningCount} * kKerningRecordSize + imageSize;
    // The sum is taken in 64 bits so huge counts cannot wrap around; e.g. 2 glyphs, 1 kerning pair
    // and a 100-byte image need 32 + 64 + 8 + 100 = 204 bytes.
    if (needed > size)
        return false;

    // The encoding is one ASCII character at byte 4. Copying it into a terminated two-char string
    // lets atoi read just that byte, so '1' selects UTF-16 codes and any other byte, a non-digit
    // included, selects 8-bit codes.
    const char encodingText[2] = {static_cast<char>(bytes[4]), '\0'};
    const bool utf16 = std::atoi(encodingText) == 1;
    m_lineHeight = ReadInt32(bytes + 8);
    // The fractions divide by the header's texture size, not the made texture's size; e.g. a cell
    // at x 64 with width 32 in a 512-wide texture gets left 0.125 and widthFraction 0.0625.
    const float textureWidth = static_cast<float>(ReadInt32(bytes + 12));
    const float textureHeight = static_cast<float>(ReadInt32(bytes + 16));

    // resize keeps the slots of an earlier load, so a reload only overwrites the characters that
    // the new blob contains.
    m_glyphs.resize(kSlotCount);
    const uint8_t* record = bytes + kHeaderSize;
    for (uint32_t i = 0; i < glyphCount; ++i, record += kGlyphRecordSize) {
        const TGlyphRecord glyph = ReadGlyphRecord(record, utf16);
        TGlyph& slot = m_glyphs[glyph.character];
        slot.xOffset = static_cast<float>(glyph.xOffset);
        slot.yOffset = static_cast<float>(glyph.yOffset);
        slot.width = static_cast<float>(glyph.width);
        slot.height = static_cast<float>(glyph.height);
        slot.widthFraction = slot.width / textureWidth;
        slot.heightFraction = slot.height / textureHeight;
        slot.advance = static_cast<float>(glyph.advance);
        slot.present = true;
        const float left = static_cast<float>(glyph.x) / textureWidth;
        const float top = static_cast<float>(glyph.y) / textureHeight;
        const float right = left + slot.widthFraction;
        const float bottom = top + slot.heightFraction;
        slot.corners.insert(slot.corners.end(), {D3DXVECTOR2(left, top), D3DXVECTOR2(right, top),
                                                 D3DXVECTOR2(right, bottom), D3DXVECTOR2(left, bottom)});
    }

    // The list is cleared on each load, but the slot maps are only written to; a later record for
    // the same pair replaces the earlier amount.
    m_kerning.clear();
    m_kerning.reserve(kerningCount);
    // record continues from the end of the glyph records, so after this loop it points at the
    // image.
    for (uint32_t i = 0; i < kerningCount; ++i, record += kKerningRecordSize) {
        const TKerningPair pair = {ReadUint16(record), ReadUint16(record + 2), ReadInt32(record + 4)};
        m_kerning.push_back(pair);
        // Both characters go through ToAnsi whatever the blob's encoding, so kerning is keyed by
        // the same ANSI bytes as the glyph slots.
        m_glyphs[ToAnsi(pair.first)].kerning[ToAnsi(pair.second)] = pair.amount;
    }

    // The old texture is dropped before the new one is made, so a failed texture leaves the font
    // with the new glyphs and no texture.
    m_pTexture.Reset();
    TComRef<IDirect3DTexture9> texture;
    // D3DX_DEFAULT sizes take the image's own; one mip level is made, in the managed pool.
    const HRESULT result = CDeviceStateManager::CreateTextureFromFileInMemoryEx(
        record, imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, nullptr, nullptr, texture.Put());
    if (FAILED(result) || !texture)
        return false;
    m_pTexture = std::move(texture);
    return true;
}

bool Font::LoadFromFile(const char* path)
{
    if (!path || !*path)
        return false;
    const std::string fullPath = IsAbsolutePath(path) ? std::string(path) : ProgramFolder() + path;
    FILE* file = Platform::OpenFile(fullPath.c_str(), "rb");
    if (!file)
        return false;
    std::vector<uint8_t> data;
    // The second resize trims to what fread actually got, so a short read passes only the bytes
    // read. A failed seek or ftell leaves data empty, and LoadFromMemory refuses it because it is
    // shorter than the header.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            data.resize(static_cast<size_t>(size));
            data.resize(std::fread(data.data(), 1, data.size(), file));
        }
    }
    std::fclose(file);
    return LoadFromMemory(data.data(), data.size());
}

bool Font::LoadFromResource(const char* name)
{
    // A null module handle looks in the running program's own resources.
    HRSRC resource = FindResourceA(nullptr, name, RT_RCDATA);
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (!loaded)
        return false;
    // LoadFromMemory reads the locked bytes in place and is done with them before FreeResource
    // runs.
    LoadFromMemory(LockResource(loaded), SizeofResource(nullptr, resource));
    FreeResource(loaded);
    return true;
}

const Font::TGlyph& Font::GetGlyph(unsigned char character) const
{
    static const TGlyph kEmpty;
    // Before the first load m_glyphs is empty, so every character gets the shared empty slot.
    // After a load all 256 byte values index directly.
    return character < m_glyphs.size() ? m_glyphs[character] : kEmpty;
}

void Font::DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float red, float green,
                    float blue, float alpha)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // An explicit device wins; otherwise the state manager's device is used.
    if (!device)
        device = states->GetDevice();
    if (!device)
        return;
    TQuadBuffers& buffers = RectBuffers();
    // Without the shared buffers nothing is drawn.
    if (!buffers.Create(sizeof(TRectVertex), kRectFvf, false, "Font::DrawRect"))
        return;

    const D3DCOLOR color = D3DXCOLOR(red, green, blue, alpha);
    const auto x0 = static_cast<float>(left);
    const auto y0 = static_cast<float>(top);
    const auto x1 = static_cast<float>(right);
    const auto y1 = static_cast<float>(bottom);
    // Corners go top-left, top-right, bottom-left, bottom-right, the same order that DrawBatch
    // writes for each glyph quad.
    const TRectVertex vertices[4] = {{x0, y0, 0.0f, 1.0f, color},
                                     {x1, y0, 0.0f, 1.0f, color},
                                     {x0, y1, 0.0f, 1.0f, color},
                                     {x1, y1, 0.0f, 1.0f, color}};
    // The vertices are written into the buffer's data before Update runs below.
    std::memcpy(buffers.vertices->GetData(true), vertices, sizeof vertices);

    // Every state set below sits between PushStates and PopStates, the same bracket that DrawBatch
    // uses.
    states->PushStates();
    buffers.vertices->Update();
    buffers.indices->Update();
    device->SetStreamSource(0, buffers.vertices->GetBuffer(), buffers.vertices->GetOffset(), sizeof(TRectVertex));
    device->SetIndices(buffers.indices->GetBuffer());
    device->SetVertexShader(nullptr);
    device->SetFVF(kRectFvf);
    // All three stages are untextured. Stage 0 takes colour and alpha from the vertex colour, and
    // stages 1 and 2 are switched off.
    for (DWORD stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);

    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Source-alpha blending, with no alpha test, no depth test or depth writes and no culling, so
    // the rectangle covers whatever was drawn before at its given opacity.
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    // Four vertices and two triangles, read from the index buffer's start index.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, buffers.indices->GetStartIndex(), 2);
    states->PopStates();
}

void Font::ReleaseRectBuffers()
{
    // Assigning a fresh object, rather than destroying the static, keeps RectBuffers usable; its
    // next Create makes the buffers again.
    RectBuffers() = {};
}

// --- ImmediateFont ---

ImmediateFont::ImmediateFont() : m_glyphs(kSlotCount) {}

ImmediateFont::~ImmediateFont()
{
    Release();
}

// Each step runs only if the previous one succeeded. The device is stored first because the
// loaders make the texture on it.
HRESULT ImmediateFont::InitFromResource(IDirect3DDevice9* device, LPCSTR descriptorId, LPCSTR textureId)
{
    m_pDevice = device;
    HRESULT result = CreateBuffers();
    if (SUCCEEDED(result))
        result = LoadFromResource(descriptorId, textureId);
    if (SUCCEEDED(result))
        result = FillBuffers();
    return result;
}

HRESULT ImmediateFont::InitFromFile(IDirect3DDevice9* device, const char* name)
{
    m_pDevice = device;
    HRESULT result = CreateBuffers();
    if (SUCCEEDED(result))
        result = LoadFromFile(name);
    if (SUCCEEDED(result))
        result = FillBuffers();
    return result;
}

HRESULT ImmediateFont::LoadFromResource(LPCSTR descriptorId, LPCSTR textureId)
{
    TComRef<IDirect3DTexture9> texture;
    const HRESULT result = D3DXCreateTextureFromResourceExA(m_pDevice, nullptr, textureId, D3DX_DEFAULT, D3DX_DEFAULT,
                                                            1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                            D3DX_DEFAULT, 0, nullptr, nullptr, texture.Put());
    if (FAILED(result))
        return result;
    m_pTexture = std::move(texture);
    // The texture is counted as soon as it is held, before the descriptor is looked for.
    CDeviceStateManager::AddLoadedTextureMemory(CDeviceStateManager::GetTextureMemorySize(m_pTexture.Get()));

    HRSRC resource = FindResourceA(nullptr, descriptorId, RT_RCDATA);
    // A missing descriptor returns E_FAIL, but the texture just made stays held and counted.
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    if (!loaded)
        return E_FAIL;
    const auto* text = static_cast<const char*>(LockResource(loaded));
    // The text is copied using the resource size, so it does not need to end with a terminator.
    std::istringstream stream(std::string(text, SizeofResource(nullptr, resource)));
    ParseText(stream);
    FreeResource(loaded);
    return S_OK;
}

HRESULT ImmediateFont::LoadFromFile(const char* name)
{
    // A null name becomes empty, so the files tried are just ".tga" and ".fnt".
    const std::string base = name ? name : "";
    TComRef<IDirect3DTexture9> texture;
    const HRESULT result = D3DXCreateTextureFromFileExA(m_pDevice, (base + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT,
                                                        1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 0, nullptr, nullptr, texture.Put());
    if (FAILED(result))
        return result;
    m_pTexture = std::move(texture);
    CDeviceStateManager::AddLoadedTextureMemory(CDeviceStateManager::GetTextureMemorySize(m_pTexture.Get()));

    // Text mode turns CR LF into LF, so the lines that getline returns carry no stray CR.
    FILE* file = Platform::OpenFile((base + ".fnt").c_str(), "rt");
    if (!file)
        return E_FAIL;
    std::string text;
    char chunk[4096];
    // Reads in 4096-byte chunks until fread returns 0, which happens both at end of file and on
    // error.
    for (size_t read; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, read);
    std::fclose(file);
    std::istringstream stream(text);
    ParseText(stream);
    return S_OK;
}

void ImmediateFont::ParseText(std::istream& stream)
{
    // Release empties the vector; this restores the 256 slots so that character ids can index it.
    if (m_glyphs.size() != kSlotCount)
        m_glyphs.assign(kSlotCount, TGlyph{});
    std::string line;
    while (std::getline(stream, line)) {
        // Lines are told apart by their first four characters. A "chars count=" line also passes
        // the "char" prefix but fails the nine-field sscanf, so it is skipped.
        if (line.compare(0, 4, "comm") == 0) {
            unsigned lineHeight = 0, base = 0, width = 0, height = 0;
            int pages = 0;
            // All five fields must parse; otherwise the line changes nothing.
            if (std::sscanf(line.c_str(), "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight,
                            &base, &width, &height, &pages) == 5) {
                // The line height starts equal to the base height, and SetSize later scales
                // against m_baseHeight.
                m_baseHeight = base - 6;
                m_textureWidth = width;
                m_textureHeight = height;
                m_lineHeight = static_cast<float>(m_baseHeight);
            }
        } else if (line.compare(0, 4, "char") == 0) {
            int id = 0, x = 0, y = 0, width = 0, height = 0, xOffset = 0, yOffset = 0, advance = 0, page = 0;
            if (std::sscanf(line.c_str(),
                            "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i", &id,
                            &x, &y, &width, &height, &xOffset, &yOffset, &advance, &page) == 9 &&
                id >= 0 && id < static_cast<int>(kSlotCount)) {
                // Ids outside 0-255 were dropped above. The texture size comes from the most
                // recent common line, so the order of lines in the descriptor matters.
                const auto textureWidth = static_cast<float>(m_textureWidth);
                const auto textureHeight = static_cast<float>(m_textureHeight);
                // e.g. x 64 and width 32 on a 256-wide texture give uLeft 0.25, widthFraction
                // 0.125 and width 32.
                m_glyphs[id] = {static_cast<float>(x) / textureWidth,
                                static_cast<float>(y) / textureHeight,
                                static_cast<float>(width) / textureWidth,
                                static_cast<float>(height) / textureHeight,
                                static_cast<float>(width),
                                static_cast<float>(height),
                                static_cast<float>(xOffset),
                                static_cast<float>(yOffset - 7),
                                static_cast<float>(advance)};
            }
        }
    }
}

HRESULT ImmediateFont::CreateBuffers()
{
    // A dynamic, write-only buffer of 800 vertices at 28 bytes each; the index buffer below holds
    // 1200 16-bit indices, both sized from kQuadCapacity 200.
    m_vertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_vertexCapacity) * sizeof(TTextVertex), kTextVertexFvf,
        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    m_indexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(static_cast<UINT>(m_indexCapacity) * sizeof(WORD),
                                                                     D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                     D3DPOOL_DEFAULT, true, "Font");
    // Both buffers must exist for success, even though either one may still be held when the other
    // fails.
    return m_vertexBuffer && m_indexBuffer ? S_OK : E_FAIL;
}

HRESULT ImmediateFont::FillBuffers()
{
    // Needs CreateBuffers to have run first.
    if (!m_vertexBuffer || !m_indexBuffer)
        return E_FAIL;
    auto* vertices = static_cast<TTextVertex*>(m_vertexBuffer->GetData(true));
    const D3DCOLOR color = m_textColor;
    // Every vertex starts at the origin in the text colour; DrawBatch overwrites the ones it uses.
    for (int i = 0; i < m_vertexCapacity; ++i)
        vertices[i] = {0.0f, 0.0f, 0.0f, 1.0f, color, 0.0f, 0.0f};
    auto* indices = static_cast<WORD*>(m_indexBuffer->GetData(true));
    for (int quad = 0; quad < m_quadCapacity; ++quad) {
        const auto first = static_cast<WORD>(4 * quad);
        // Quad q uses vertices 4q to 4q+3 as triangles (0,1,2) and (1,3,2) of its top-left,
        // top-right, bottom-left and bottom-right corners; e.g. quad 2 gets 8,9,10,9,11,10. The
        // largest index, 799, fits in 16 bits.
        const WORD pattern[6] = {first,
                                 static_cast<WORD>(first + 1),
                                 static_cast<WORD>(first + 2),
                                 static_cast<WORD>(first + 1),
                                 static_cast<WORD>(first + 3),
                                 static_cast<WORD>(first + 2)};
        std::memcpy(indices + 6 * quad, pattern, sizeof pattern);
    }
    return S_OK;
}

void ImmediateFont::SetSize(float pixels)
{
    m_lineHeight = pixels;
    // e.g. a base height of 20 and 30 pixels give a scale of 1.5.
    m_scale = pixels / static_cast<float>(m_baseHeight);
}

unsigned ImmediateFont::GetTextWidth(const char* text) const
{
    // Advances are summed in unscaled pixels, each partial sum truncated to whole pixels, and
    // scaled once at the end; e.g. advances 10 and 12 at scale 1.5 give 33. A null text gives 0.
    unsigned sum = 0;
    for (const char* c = text; c && *c; ++c)
        sum = TruncateUnsigned(static_cast<float>(sum) + GetGlyph(static_cast<unsigned char>(*c)).advance);
    return TruncateUnsigned(static_cast<float>(sum) * m_scale);
}

const ImmediateFont::TGlyph& ImmediateFont::GetGlyph(unsigned char character) const
{
    static const TGlyph kEmpty;
    // m_glyphs is empty after Release, so every character then gets the empty slot, which has zero
    // size.
    return character < m_glyphs.size() ? m_glyphs[character] : kEmpty;
}

void ImmediateFont::DrawText(unsigned x, unsigned y, const char* text)
{
    // Nothing is drawn unless an Init has set the device and both buffers exist.
    if (!text || !m_pDevice || !m_vertexBuffer || !m_indexBuffer)
        return;
    if (m_backgroundColor.a > 0.000001f) {
        // In 64 bits: a far position plus a very wide text would overflow an int.
        const int64_t left = x;
        const int64_t top = y;
        // The background reaches 2 pixels past the text on the left and right and 1 pixel past the
        // line height above and below.
        Font::DrawRect(m_pDevice, ClampToInt(left - 2), ClampToInt(top - 1), ClampToInt(left + GetTextWidth(text) + 2),
                       SaturateToInt<int>(static_cast<float>(y) + m_lineHeight + 1.0f), m_backgroundColor.r,
                       m_backgroundColor.g, m_backgroundColor.b, m_backgroundColor.a);
    }
    // penX is passed by reference, so each batch starts where the previous one ended.
    float penX = static_cast<float>(x);
    const size_t length = std::strlen(text);
    // e.g. 450 characters are drawn as batches of 200, 200 and 50.
    for (size_t first = 0; first < length; first += static_cast<size_t>(m_quadCapacity)) {
        const size_t count = std::min(length - first, static_cast<size_t>(m_quadCapacity));
        DrawBatch(text + first, count, penX, static_cast<float>(y));
    }
}

void ImmediateFont::DrawBatch(const char* text, size_t count, float& x, float y)
{
    // Only the first 4*count vertices are written and drawn; the rest keep older data.
    auto* vertices = static_cast<TTextVertex*>(m_vertexBuffer->GetData(true));
    const D3DCOLOR color = m_textColor;
    for (size_t i = 0; i < count; ++i) {
        const TGlyph& glyph = GetGlyph(static_cast<unsigned char>(text[i]));
        // e.g. pen 100, xOffset 2 and width 10 at scale 2 give left 104 and right 124.
        const float left = x + glyph.xOffset * m_scale;
        const float top = y + glyph.yOffset * m_scale;
        const float right = x + (glyph.width + glyph.xOffset) * m_scale;
        const float bottom = y + (glyph.height + glyph.yOffset) * m_scale;
        const float uRight = glyph.uLeft + glyph.widthFraction;
        const float vBottom = glyph.vTop + glyph.heightFraction;
        TTextVertex* quad = vertices + 4 * i;
        quad[0] = {left, top, 0.0f, 1.0f, color, glyph.uLeft, glyph.vTop};
        quad[1] = {right, top, 0.0f, 1.0f, color, uRight, glyph.vTop};
        quad[2] = {left, bottom, 0.0f, 1.0f, color, glyph.uLeft, vBottom};
        quad[3] = {right, bottom, 0.0f, 1.0f, color, uRight, vBottom};
        // The pen moves by the scaled advance only; no kerning is applied.
        x += glyph.advance * m_scale;
    }

    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    m_vertexBuffer->Update();
    m_indexBuffer->Update();
    m_pDevice->SetStreamSource(0, m_vertexBuffer->GetBuffer(), m_vertexBuffer->GetOffset(), sizeof(TTextVertex));
    m_pDevice->SetIndices(m_indexBuffer->GetBuffer());
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(kTextVertexFvf);
    m_pDevice->SetTexture(0, m_pTexture.Get());
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    // Stage 0 multiplies texture by vertex colour for both colour and alpha, so the text colour
    // tints and fades the glyphs.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // The alpha test discards fully transparent texels before blending.
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    states->SetRenderState(D3DRS_ALPHAREF, 0);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    const auto quads = static_cast<UINT>(count);
    // Four vertices and two triangles per quad, from the index buffer's start index.
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * quads, m_indexBuffer->GetStartIndex(), 2 * quads);
    states->PopStates();
}

void ImmediateFont::DrawTextAligned(unsigned x, unsigned y, float alignX, float alignY, const char* text)
{
    // e.g. width 100 with alignX 0.5 at x 300 gives left 250; alignY works the same way with the
    // line height.
    const float left = static_cast<float>(x) - static_cast<float>(GetTextWidth(text)) * alignX;
    const float top = static_cast<float>(y) - alignY * m_lineHeight;
    // A position left of or above 0 becomes 0, because TruncateUnsigned maps negative values to 0.
    DrawText(TruncateUnsigned(left), TruncateUnsigned(top), text);
}

void ImmediateFont::Release()
{
    m_pTexture.Reset();
    // The vector is emptied, not refilled; ParseText restores the 256 slots on the next load.
    m_glyphs.clear();
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
}
