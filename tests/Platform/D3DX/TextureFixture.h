// Texture tests run on the recording device, whose textures hold real memory, on small image files built in
// memory; this header reads texture levels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Platform/Win32/ComRef.h"
#include "Support/ImageFiles.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/ReleaseCheck.h"

using TestSupport::Append;
using TestSupport::ArgbBytes;
using TestSupport::Bytes;
using TestSupport::kDdsArgb8;
using TestSupport::kDdsCube;
using TestSupport::kDdsDxt1;
using TestSupport::kDdsDxt5;
using TestSupport::kDdsRgb565;
using TestSupport::MakeBmp;
using TestSupport::MakeDds;
using TestSupport::MakePng;
using TestSupport::MakeTga;
using TestSupport::Put16;
using TestSupport::Put32;
using TestSupport::SDdsPixelFormat;

// Fixture shared by the texture tests: SetUp makes a fresh recording device for each test and
// TearDown passes it to ExpectReleased, while the static helpers read a level's description, bytes
// and A8R8G8B8 pixels.
class TextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = Platform::CRecordingDevice::Create();
        // ASSERT_NE is fatal inside SetUp, so without a device gtest skips the test body, though
        // TearDown still runs.
        ASSERT_NE(m_device, nullptr);
    }
    // Runs after the test body has returned, so every TComRef local of the test has already been
    // destroyed by then.
    void TearDown() override { TestSupport::ExpectReleased(m_device); }

    Platform::CRecordingDevice* Device() const { return m_device; }

    // A texture from a file in memory with the given size, levels and format, no filtering.
    TComRef<IDirect3DTexture9> Load(const Bytes& file, D3DFORMAT format = D3DFMT_UNKNOWN, UINT width = D3DX_DEFAULT,
                                    UINT height = D3DX_DEFAULT, UINT levels = 1, DWORD filter = D3DX_FILTER_NONE,
                                    DWORD mipFilter = D3DX_DEFAULT, D3DXIMAGE_INFO* info = nullptr)
    {
        IDirect3DTexture9* texture = nullptr;
        // Textures go in the managed pool with usage 0, colour key 0 and no palette; levels
        // defaults to 1, so only the top level is made unless a test asks for more.
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), static_cast<UINT>(file.size()),
                                                               width, height, levels, 0, format, D3DPOOL_MANAGED,
                                                               filter, mipFilter, 0, info, nullptr, &texture);
        EXPECT_EQ(hr, D3D_OK);
        return TComRef<IDirect3DTexture9>::Adopt(texture);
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
        // The whole level is locked read-only; if the lock fails, the test is marked failed and an
        // empty buffer comes back.
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
            ADD_FAILURE() << "level " << level << " does not lock";
            return bytes;
        }
        for (UINT row = 0; row < rows; ++row) {
            // Rows start Pitch bytes apart, which may be more than rowBytes, and copying only
            // rowBytes of each drops the padding: a 4x4 A4R4G4B4 level with rowBytes 8 and rows 4
            // gives 32 bytes, and block formats pass rows of blocks, as in one 8-byte row for 4x4
            // DXT1.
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
        // Memory order is B, G, R, A, so 00 80 FF 40 packs to 0x40FF8000; byte 3 is widened to
        // uint32_t first because an int shifted by 24 overflows once alpha is 0x80 or more.
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            pixels.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                             (static_cast<uint32_t>(bytes[i + 3]) << 24));
        return pixels;
    }

private:
    Platform::CRecordingDevice* m_device = nullptr;
};
