#include "Graphics/Icons.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "Platform/Resources/Resources.h"

namespace {

constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kGroupHeaderSize = 6;
constexpr DWORD kGroupEntrySize = 14;

// Live icons, so that a stale or foreign handle is refused rather than read. Never destroyed: an icon the
// program keeps to its end (its window class's) stays held by it, not lost when statics are torn down.
std::mutex g_iconsLock;
std::set<TIconImage*>& g_icons = *new std::set<TIconImage*>;

uint32_t ReadU32(const BYTE* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadU16(const BYTE* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

size_t RowBytes(int width, int bitCount)
{
    return (size_t(width) * bitCount + 31) / 32 * 4;
}

// The palette index or packed colour of pixel x of a colour row.
DWORD ReadPixel(const BYTE* row, int x, int bitCount, const std::vector<DWORD>& palette)
{
    switch (bitCount) {
    case 1:
    case 4:
    case 8: {
        size_t bit = size_t(x) * bitCount;
        unsigned index = (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
        return index < palette.size() ? palette[index] : 0;
    }
    case 24:
        return row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16;
    default:
        return ReadU32(row + x * 4);
    }
}

// Reads a headerless bitmap with a doubled height into pixels; false when it is not one this reads.
bool ReadIconBitmap(const BYTE* bits, DWORD size, TIconImage* image)
{
    if (size < kInfoHeaderSize || ReadU32(bits) < kInfoHeaderSize || ReadU32(bits) > size)
        return false;
    int32_t width = int32_t(ReadU32(bits + 4));
    int32_t doubledHeight = int32_t(ReadU32(bits + 8));
    int bitCount = ReadU16(bits + 14);
    uint32_t compression = ReadU32(bits + 16);
    uint32_t colorsUsed = ReadU32(bits + 32);
    if (width <= 0 || width > 1024 || doubledHeight <= 0 || doubledHeight > 2048 || doubledHeight % 2 != 0 ||
        compression != 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32))
        return false;
    int height = doubledHeight / 2;
    size_t paletteSize = bitCount <= 8 ? (colorsUsed != 0 ? colorsUsed : 1u << bitCount) : 0;
    if (paletteSize > 256)
        return false;
    size_t paletteOffset = ReadU32(bits);
    size_t colorOffset = paletteOffset + paletteSize * 4;
    size_t colorStride = RowBytes(width, bitCount);
    size_t maskOffset = colorOffset + colorStride * height;
    size_t maskStride = RowBytes(width, 1);
    if (maskOffset + maskStride * height > size)
        return false;

    std::vector<DWORD> palette(paletteSize);
    for (size_t i = 0; i < paletteSize; ++i)
        palette[i] = ReadU32(bits + paletteOffset + i * 4) & 0x00FFFFFF;
    image->width = width;
    image->height = height;
    image->monochrome = bitCount == 1;
    image->andMask.assign(size_t(width) * height, 0);
    image->colors.assign(size_t(width) * height, 0);
    for (int r = 0; r < height; ++r) {
        // Rows are stored bottom-up.
        const BYTE* colorRow = bits + colorOffset + colorStride * (height - 1 - r);
        const BYTE* maskRow = bits + maskOffset + maskStride * (height - 1 - r);
        for (int x = 0; x < width; ++x) {
            image->colors[size_t(r) * width + x] = ReadPixel(colorRow, x, bitCount, palette);
            image->andMask[size_t(r) * width + x] = (maskRow[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return true;
}

HICON Register(std::unique_ptr<TIconImage> image)
{
    std::lock_guard<std::mutex> lock(g_iconsLock);
    g_icons.insert(image.get());
    return reinterpret_cast<HICON>(image.release());
}

// The entries of an icon group that lie within its `size` bytes; none for what is no icon group.
int GroupEntryCount(const BYTE* group, DWORD size)
{
    if (group == nullptr || size < kGroupHeaderSize || ReadU16(group + 2) != 1)
        return 0;
    return std::min<int>(ReadU16(group + 4), (size - kGroupHeaderSize) / kGroupEntrySize);
}

// The resource id of the image that group entry `index` names.
int GroupEntryId(const BYTE* group, int index)
{
    return ReadU16(group + kGroupHeaderSize + index * kGroupEntrySize + 12);
}

// A resource's bytes and their count, or null and none for a missing one.
const BYTE* ResourceBits(HINSTANCE instance, HRSRC info, DWORD* size)
{
    auto bits = info != nullptr ? static_cast<const BYTE*>(LockResource(LoadResource(instance, info))) : nullptr;
    *size = bits != nullptr ? SizeofResource(instance, info) : 0;
    return bits;
}

// The group entry whose size is nearest the system icon size; the deepest colour among equals.
int ChooseGroupEntry(const BYTE* group, DWORD size)
{
    const int count = GroupEntryCount(group, size);
    int best = -1;
    int bestDistance = 0;
    int bestBits = 0;
    for (int i = 0; i < count; ++i) {
        const BYTE* entry = group + kGroupHeaderSize + i * kGroupEntrySize;
        int width = entry[0] == 0 ? 256 : entry[0];
        int bits = ReadU16(entry + 6);
        int distance = std::abs(width - kSystemIconSize);
        if (best < 0 || distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
            best = i;
            bestDistance = distance;
            bestBits = bits;
        }
    }
    return best < 0 ? -1 : GroupEntryId(group, best);
}

}  // namespace

HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD, int, int, UINT)
{
    if (bits == nullptr)
        return nullptr;
    auto image = std::make_unique<TIconImage>();
    if (!icon) {
        if (size < 4)
            return nullptr;
        image->hotSpotX = ReadU16(bits);
        image->hotSpotY = ReadU16(bits + 2);
        bits += 4;
        size -= 4;
    }
    if (!ReadIconBitmap(bits, size, image.get()))
        return nullptr;
    if (icon) {
        // An icon is held by its middle.
        image->hotSpotX = DWORD(image->width / 2);
        image->hotSpotY = DWORD(image->height / 2);
    }
    return Register(std::move(image));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    DWORD groupSize = 0;
    const BYTE* group = ResourceBits(instance, FindResourceA(instance, name, RT_GROUP_ICON), &groupSize);
    const int id = ChooseGroupEntry(group, groupSize);
    if (id < 0)
        return nullptr;
    DWORD size = 0;
    auto bits = ResourceBits(instance, FindResourceA(instance, MAKEINTRESOURCEA(id), RT_ICON), &size);
    return CreateIconFromResourceEx(bits, size, TRUE, 0x00030000, 0, 0, 0);
}

std::vector<TIconImage> LoadIconImages(HINSTANCE instance, LPCSTR name)
{
    std::vector<TIconImage> images;
    DWORD groupSize = 0;
    const BYTE* group = ResourceBits(instance, FindResourceA(instance, name, RT_GROUP_ICON), &groupSize);
    const int count = GroupEntryCount(group, groupSize);
    for (int i = 0; i < count; ++i) {
        DWORD size = 0;
        auto bits =
            ResourceBits(instance, FindResourceA(instance, MAKEINTRESOURCEA(GroupEntryId(group, i)), RT_ICON), &size);
        TIconImage image;
        if (bits != nullptr && ReadIconBitmap(bits, size, &image))
            images.push_back(std::move(image));
    }
    return images;
}

BOOL DestroyIcon(HICON icon)
{
    auto image = reinterpret_cast<TIconImage*>(icon);
    {
        std::lock_guard<std::mutex> lock(g_iconsLock);
        if (g_icons.erase(image) == 0)
            return FALSE;
    }
    delete image;
    return TRUE;
}

bool GetIconImage(HICON icon, TIconImage* image)
{
    auto source = reinterpret_cast<TIconImage*>(icon);
    std::lock_guard<std::mutex> lock(g_iconsLock);
    if (image == nullptr || g_icons.count(source) == 0)
        return false;
    *image = *source;
    return true;
}
