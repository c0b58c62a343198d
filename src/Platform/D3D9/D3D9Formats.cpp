/*
 * Describes Direct3D 9 formats through one table, kFormats, that gives each format its block
 * width, block height, bytes per block and its own spelling as a name. FindFormat scans the table
 * for GetFormatLayout, FormatRowBytes, FormatRowCount and FormatName. A format absent from the
 * table therefore has no layout and zero row sizes, and it has no name unless it is
 * D3DFMT_UNKNOWN. The predicates and DisplayFormatOf work from fixed lists of their own, and
 * FvfVertexSize sums a vertex's bytes from its flexible-vertex-format bits.
 */
#include "Platform/D3D9/D3D9Formats.h"

#include "Platform/D3D9/D3D9Types.h"

namespace Platform {

namespace {

// Uncompressed formats are 1x1 blocks, so blockBytes is bytes per pixel; DXT formats cover 4x4
// pixels, and formats such as UYVY pack two pixels in four bytes.
struct SFormatEntry {
    D3DFORMAT format;
    const char* name;
    UINT blockWidth;
    UINT blockHeight;
    UINT blockBytes;
};

// #name stringizes the enumerator, so each entry's name is its own spelling, which FormatName
// returns.
#define QM_FORMAT(name, w, h, bytes)                                                                                   \
    {                                                                                                                  \
        name, #name, w, h, bytes                                                                                       \
    }

constexpr SFormatEntry kFormats[] = {
    QM_FORMAT(D3DFMT_R8G8B8, 1, 1, 3),
    QM_FORMAT(D3DFMT_A8R8G8B8, 1, 1, 4),
    QM_FORMAT(D3DFMT_X8R8G8B8, 1, 1, 4),
    QM_FORMAT(D3DFMT_R5G6B5, 1, 1, 2),
    QM_FORMAT(D3DFMT_X1R5G5B5, 1, 1, 2),
    QM_FORMAT(D3DFMT_A1R5G5B5, 1, 1, 2),
    QM_FORMAT(D3DFMT_A4R4G4B4, 1, 1, 2),
    QM_FORMAT(D3DFMT_R3G3B2, 1, 1, 1),
    QM_FORMAT(D3DFMT_A8, 1, 1, 1),
    QM_FORMAT(D3DFMT_A8R3G3B2, 1, 1, 2),
    QM_FORMAT(D3DFMT_X4R4G4B4, 1, 1, 2),
    QM_FORMAT(D3DFMT_A2B10G10R10, 1, 1, 4),
    QM_FORMAT(D3DFMT_A8B8G8R8, 1, 1, 4),
    QM_FORMAT(D3DFMT_X8B8G8R8, 1, 1, 4),
    QM_FORMAT(D3DFMT_G16R16, 1, 1, 4),
    QM_FORMAT(D3DFMT_A2R10G10B10, 1, 1, 4),
    QM_FORMAT(D3DFMT_A16B16G16R16, 1, 1, 8),
    QM_FORMAT(D3DFMT_A8P8, 1, 1, 2),
    QM_FORMAT(D3DFMT_P8, 1, 1, 1),
    QM_FORMAT(D3DFMT_L8, 1, 1, 1),
    QM_FORMAT(D3DFMT_A8L8, 1, 1, 2),
    QM_FORMAT(D3DFMT_A4L4, 1, 1, 1),
    QM_FORMAT(D3DFMT_V8U8, 1, 1, 2),
    QM_FORMAT(D3DFMT_L6V5U5, 1, 1, 2),
    QM_FORMAT(D3DFMT_X8L8V8U8, 1, 1, 4),
    QM_FORMAT(D3DFMT_Q8W8V8U8, 1, 1, 4),
    QM_FORMAT(D3DFMT_V16U16, 1, 1, 4),
    QM_FORMAT(D3DFMT_A2W10V10U10, 1, 1, 4),
    QM_FORMAT(D3DFMT_UYVY, 2, 1, 4),
    QM_FORMAT(D3DFMT_R8G8_B8G8, 2, 1, 4),
    QM_FORMAT(D3DFMT_YUY2, 2, 1, 4),
    QM_FORMAT(D3DFMT_G8R8_G8B8, 2, 1, 4),
    QM_FORMAT(D3DFMT_DXT1, 4, 4, 8),
    QM_FORMAT(D3DFMT_DXT2, 4, 4, 16),
    QM_FORMAT(D3DFMT_DXT3, 4, 4, 16),
    QM_FORMAT(D3DFMT_DXT4, 4, 4, 16),
    QM_FORMAT(D3DFMT_DXT5, 4, 4, 16),
    QM_FORMAT(D3DFMT_D16_LOCKABLE, 1, 1, 2),
    QM_FORMAT(D3DFMT_D32, 1, 1, 4),
    QM_FORMAT(D3DFMT_D15S1, 1, 1, 2),
    QM_FORMAT(D3DFMT_D24S8, 1, 1, 4),
    QM_FORMAT(D3DFMT_D24X8, 1, 1, 4),
    QM_FORMAT(D3DFMT_D24X4S4, 1, 1, 4),
    QM_FORMAT(D3DFMT_D16, 1, 1, 2),
    QM_FORMAT(D3DFMT_D32F_LOCKABLE, 1, 1, 4),
    QM_FORMAT(D3DFMT_D24FS8, 1, 1, 4),
    QM_FORMAT(D3DFMT_D32_LOCKABLE, 1, 1, 4),
    QM_FORMAT(D3DFMT_S8_LOCKABLE, 1, 1, 1),
    QM_FORMAT(D3DFMT_L16, 1, 1, 2),
    QM_FORMAT(D3DFMT_VERTEXDATA, 1, 1, 1),
    QM_FORMAT(D3DFMT_INDEX16, 1, 1, 2),
    QM_FORMAT(D3DFMT_INDEX32, 1, 1, 4),
    QM_FORMAT(D3DFMT_Q16W16V16U16, 1, 1, 8),
    QM_FORMAT(D3DFMT_MULTI2_ARGB8, 1, 1, 4),
    QM_FORMAT(D3DFMT_R16F, 1, 1, 2),
    QM_FORMAT(D3DFMT_G16R16F, 1, 1, 4),
    QM_FORMAT(D3DFMT_A16B16G16R16F, 1, 1, 8),
    QM_FORMAT(D3DFMT_R32F, 1, 1, 4),
    QM_FORMAT(D3DFMT_G32R32F, 1, 1, 8),
    QM_FORMAT(D3DFMT_A32B32G32R32F, 1, 1, 16),
    QM_FORMAT(D3DFMT_CxV8U8, 1, 1, 2),
};

#undef QM_FORMAT

const SFormatEntry* FindFormat(D3DFORMAT format)
{
    // Linear search; the first equal entry wins, and null comes back when none matches.
    for (const SFormatEntry& entry : kFormats)
        if (entry.format == format)
            return &entry;
    return nullptr;
}

}  // namespace

bool GetFormatLayout(D3DFORMAT format, SFormatLayout* layout)
{
    const SFormatEntry* entry = FindFormat(format);
    if (!entry)
        return false;
    // layout may be null to ask only whether the format is known.
    if (layout)
        *layout = {entry->blockWidth, entry->blockHeight, entry->blockBytes};
    return true;
}

UINT FormatRowBytes(D3DFORMAT format, UINT width)
{
    SFormatLayout layout;
    if (!GetFormatLayout(format, &layout))
        return 0;
    // Rounds the width up to whole blocks: DXT1 at width 10 is 3 blocks of 8 bytes, 24 bytes, and
    // UYVY at width 5 is 3 pairs of 4 bytes, 12 bytes; an unknown format gives 0.
    return (width + layout.blockWidth - 1) / layout.blockWidth * layout.blockBytes;
}

UINT FormatRowCount(D3DFORMAT format, UINT height)
{
    SFormatLayout layout;
    if (!GetFormatLayout(format, &layout))
        return 0;
    // Counts rows of blocks, not pixels: DXT5 at height 10 has 3, while any 1x1 format at height
    // 10 has 10.
    return (height + layout.blockHeight - 1) / layout.blockHeight;
}

bool IsCompressedFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

bool IsDepthStencilFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
    case D3DFMT_D32_LOCKABLE:
    case D3DFMT_S8_LOCKABLE:
        return true;
    default:
        return false;
    }
}

bool HasStencilBits(D3DFORMAT format)
{
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8 ||
           format == D3DFMT_S8_LOCKABLE;
}

bool IsLockableDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE || format == D3DFMT_D32_LOCKABLE ||
           format == D3DFMT_S8_LOCKABLE;
}

// Drops the alpha channel: A8R8G8B8 becomes X8R8G8B8 and A1R5G5B5 becomes X1R5G5B5; every other
// format comes back unchanged.
D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer)
{
    switch (backBuffer) {
    case D3DFMT_A8R8G8B8:
        return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
        return D3DFMT_X1R5G5B5;
    default:
        return backBuffer;
    }
}

UINT FvfVertexSize(DWORD fvf)
{
    UINT size = 0;
    // A zero position type is allowed and adds nothing; a position type not listed makes the whole
    // size 0.
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0:
        break;
    case D3DFVF_XYZ:
        size = 12;
        break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
        size = 16;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        // The blend types step by 2 above D3DFVF_XYZRHW, so (type - XYZRHW) / 2 is the count of
        // blend weights: XYZB1 gives 12 + 4 = 16 bytes, and XYZB5 gives 12 + 20 = 32.
        size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);
        break;
    default:
        return 0;
    }
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Example: two sets with format bits 0 then 1 add 4 × 2 + 4 × 3 = 20 bytes.
    for (UINT set = 0; set < sets; ++set) {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static constexpr UINT kFloats[4] = {2, 3, 4, 1};
        size += 4 * kFloats[(fvf >> (16 + 2 * set)) & 3];
    }
    return size;
}

const char* FormatName(D3DFORMAT format)
{
    // D3DFMT_UNKNOWN is not in the table, so it is named here; any other format missing from the
    // table gives null.
    if (format == D3DFMT_UNKNOWN)
        return "D3DFMT_UNKNOWN";
    const SFormatEntry* entry = FindFormat(format);
    return entry ? entry->name : nullptr;
}

}  // namespace Platform
