// Texture tests run on the recording device, whose textures hold real memory. This header builds small
// image files in memory (DDS, TGA, BMP and PNG) and reads texture levels back.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Support/Recording/RecordingDevice.h"

using Bytes = std::vector<uint8_t>;

// Releases a Direct3D object at the end of a test.
struct SReleaseObject {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using TObject = std::unique_ptr<T, SReleaseObject>;

inline void Put16(Bytes& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

inline void Append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Pixels given as A8R8G8B8 values, stored as their bytes B, G, R, A.
inline Bytes ArgbBytes(std::initializer_list<uint32_t> pixels)
{
    Bytes bytes;
    for (uint32_t pixel : pixels)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(pixel >> (8 * i)));
    return bytes;
}

// The 32-byte DDS pixel format: a four-character code, or a bit count with channel masks.
struct SDdsPixelFormat {
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bitCount;
    uint32_t masks[4];  // red, green, blue, alpha
};

inline constexpr SDdsPixelFormat kDdsArgb8 = {0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
inline constexpr SDdsPixelFormat kDdsRgb565 = {0x40, 0, 16, {0xF800, 0x07E0, 0x1F, 0}};
inline constexpr SDdsPixelFormat kDdsDxt1 = {0x4, MAKEFOURCC('D', 'X', 'T', '1'), 0, {0, 0, 0, 0}};
inline constexpr SDdsPixelFormat kDdsDxt5 = {0x4, MAKEFOURCC('D', 'X', 'T', '5'), 0, {0, 0, 0, 0}};

inline constexpr uint32_t kDdsCube = 0x200 | 0xFC00;

// A DDS file: the header and then `data` as it is (all levels of all faces).
inline Bytes MakeDds(uint32_t width, uint32_t height, uint32_t mipCount, const SDdsPixelFormat& pf, const Bytes& data,
                     uint32_t caps2 = 0)
{
    Bytes file(128, 0);
    file[0] = 'D';
    file[1] = 'D';
    file[2] = 'S';
    file[3] = ' ';
    Put32(file, 4, 124);
    Put32(file, 8, 0x1007 | (mipCount > 1 ? 0x20000 : 0));
    Put32(file, 12, height);
    Put32(file, 16, width);
    Put32(file, 28, mipCount);
    Put32(file, 76, 32);
    Put32(file, 80, pf.flags);
    Put32(file, 84, pf.fourCC);
    Put32(file, 88, pf.bitCount);
    for (int i = 0; i < 4; ++i)
        Put32(file, 92 + 4 * i, pf.masks[i]);
    Put32(file, 108, 0x1000 | (mipCount > 1 ? 0x400008 : 0) | (caps2 ? 0x8 : 0));
    Put32(file, 112, caps2);
    Append(file, data);
    return file;
}

// A TGA file with the given image type, bits per pixel and descriptor, followed by `data` as it is.
inline Bytes MakeTga(uint8_t imageType, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor,
                     const Bytes& data)
{
    Bytes file(18, 0);
    file[2] = imageType;
    Put16(file, 12, width);
    Put16(file, 14, height);
    file[16] = bits;
    file[17] = descriptor;
    Append(file, data);
    return file;
}

// A BMP file with a 40-byte information header; `rows` are stored as given (padded, bottom row first
// for a positive height), after the palette of B, G, R, 0 entries.
inline Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, const Bytes& palette, const Bytes& rows,
                     uint32_t compression = 0)
{
    Bytes file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(54 + palette.size() + rows.size()));
    Put32(file, 10, static_cast<uint32_t>(54 + palette.size()));
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<uint32_t>(width));
    Put32(file, 22, static_cast<uint32_t>(height));
    Put16(file, 26, 1);
    Put16(file, 28, bits);
    Put32(file, 30, compression);
    Put32(file, 46, static_cast<uint32_t>(palette.size() / 4));
    Append(file, palette);
    Append(file, rows);
    return file;
}

// A PNG of R, G, B, A bytes per pixel (or G, A / G when `format` says so), written by libpng.
inline Bytes MakePng(uint32_t width, uint32_t height, const Bytes& pixels, png_uint_32 format = PNG_FORMAT_RGBA)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    Bytes file(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr));
    file.resize(size);
    return file;
}

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = Platform::CRecordingDevice::Create();
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override
    {
        if (!m_device)
            return;
        EXPECT_EQ(m_device->LiveObjectCount(), 0u) << "a texture or surface was not released";
        m_device->Release();
    }

    Platform::CRecordingDevice* Device() const { return m_device; }

    // A texture from a file in memory with the given size, levels and format, no filtering.
    TObject<IDirect3DTexture9> Load(const Bytes& file, D3DFORMAT format = D3DFMT_UNKNOWN, UINT width = D3DX_DEFAULT,
                                    UINT height = D3DX_DEFAULT, UINT levels = 1, DWORD filter = D3DX_FILTER_NONE,
                                    DWORD mipFilter = D3DX_DEFAULT, D3DXIMAGE_INFO* info = nullptr)
    {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), static_cast<UINT>(file.size()),
                                                               width, height, levels, 0, format, D3DPOOL_MANAGED,
                                                               filter, mipFilter, 0, info, nullptr, &texture);
        EXPECT_EQ(hr, D3D_OK);
        return TObject<IDirect3DTexture9>(texture);
    }

    static D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture, UINT level = 0)
    {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        return desc;
    }

    // The bytes of a whole level, rows packed tightly.
    static Bytes LevelBytes(IDirect3DTexture9* texture, UINT level, UINT rowBytes, UINT rows)
    {
        D3DLOCKED_RECT locked{};
        Bytes bytes;
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
            ADD_FAILURE() << "level " << level << " does not lock";
            return bytes;
        }
        for (UINT row = 0; row < rows; ++row) {
            const auto* p = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch;
            bytes.insert(bytes.end(), p, p + rowBytes);
        }
        texture->UnlockRect(level);
        return bytes;
    }

    // The pixels of an A8R8G8B8 level as A8R8G8B8 values, row by row.
    static std::vector<uint32_t> Argb(IDirect3DTexture9* texture, UINT level = 0)
    {
        const D3DSURFACE_DESC desc = LevelDesc(texture, level);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        const Bytes bytes = LevelBytes(texture, level, desc.Width * 4, desc.Height);
        std::vector<uint32_t> pixels;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            pixels.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                             (static_cast<uint32_t>(bytes[i + 3]) << 24));
        return pixels;
    }

private:
    Platform::CRecordingDevice* m_device = nullptr;
};
