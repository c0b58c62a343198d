// Texture-map tests run on a fresh device state manager with a recording device (whose textures hold real
// memory) and on the debug clock, which the tests set by hand. Image files are built in memory; a test that
// reads through the storage gets a main storage of its own over a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t Get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A DXT1 DDS file of a square image with `levels` mip levels, every block one colour.
inline Bytes MakeDxt1Dds(uint32_t size, uint32_t levels)
{
    Bytes file(128, 0);
    file[0] = 'D';
    file[1] = 'D';
    file[2] = 'S';
    file[3] = ' ';
    Put32(file, 4, 124);
    Put32(file, 8, 0x1007 | 0x80000 | (levels > 1 ? 0x20000 : 0));
    Put32(file, 12, size);
    Put32(file, 16, size);
    Put32(file, 20, std::max(1u, size / 4) * std::max(1u, size / 4) * 8);
    Put32(file, 28, levels);
    Put32(file, 76, 32);
    Put32(file, 80, 0x4);
    file[84] = 'D';
    file[85] = 'X';
    file[86] = 'T';
    file[87] = '1';
    Put32(file, 108, 0x1000 | (levels > 1 ? 0x400008 : 0));
    uint32_t side = size;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t blocks = std::max(1u, side / 4) * std::max(1u, side / 4);
        for (uint32_t block = 0; block < blocks; ++block) {
            // colour 0 = colour 1 = pure red (R5G6B5 0xF800), every index 0
            const uint8_t bytes[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
            file.insert(file.end(), bytes, bytes + 8);
        }
        side = std::max(1u, side / 2);
    }
    return file;
}

// A 24-bit BMP of one colour (0xRRGGBB), rows padded to four bytes.
inline Bytes MakeBmp(uint32_t width, uint32_t height, uint32_t rgb)
{
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    Bytes file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, 54 + rowBytes * height);
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, width);
    Put32(file, 22, height);
    file[26] = 1;
    file[28] = 24;
    for (uint32_t y = 0; y < height; ++y) {
        Bytes row(rowBytes, 0);
        for (uint32_t x = 0; x < width; ++x) {
            row[x * 3] = static_cast<uint8_t>(rgb);
            row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

// An uncompressed 32-bit TGA of one colour (0xAARRGGBB).
inline Bytes MakeTga(uint32_t width, uint32_t height, uint32_t argb)
{
    Bytes file(18, 0);
    file[2] = 2;
    file[12] = static_cast<uint8_t>(width);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height);
    file[15] = static_cast<uint8_t>(height >> 8);
    file[16] = 32;
    file[17] = 8;
    for (uint32_t i = 0; i < width * height; ++i)
        for (int b = 0; b < 4; ++b)
            file.push_back(static_cast<uint8_t>(argb >> (8 * b)));
    return file;
}

// Releases a Direct3D object at the end of a test.
struct SRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using TObject = std::unique_ptr<T, SRelease>;

class TexMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(0.0f);
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        m_logMark = g_Log.GetText().size();
    }
    void TearDown() override
    {
        EnvironmentMap::ClearSharedCubes();
        CDeviceStateManager::SetInstance(nullptr);
        TestSupport::ExpectReleased(device);
    }

    static void SetTime(float seconds) { GetGlobalTimer()->SetTime(seconds); }
    std::string NewLog() const { return g_Log.GetText().substr(m_logMark); }
    static ULONG RefCount(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    TObject<IDirect3DTexture9> MakeTexture(UINT width, UINT height, D3DFORMAT format, UINT levels = 1)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        return TObject<IDirect3DTexture9>(texture);
    }

    Platform::CRecordingDevice* device = nullptr;

private:
    size_t m_logMark = 0;
};

// A main storage of the test's own over a temporary folder, put back to a fresh one afterwards.
class TempStorage {
public:
    TempStorage()
    {
        char pattern[] = "/tmp/quillmere-texmap-XXXXXX";
        m_folder = mkdtemp(pattern);
        m_disk.SetRoot(m_folder.c_str());
        auto* storage = new Storage::CMainStorage();
        storage->AddStorage(&m_disk, false);
        Storage::CMainStorage::SetInstance(storage);
    }
    ~TempStorage()
    {
        Storage::CMainStorage::SetInstance(new Storage::CMainStorage());
        std::filesystem::remove_all(m_folder);
    }
    TempStorage(const TempStorage&) = delete;
    TempStorage& operator=(const TempStorage&) = delete;

    void Write(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream(m_folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string m_folder;
    Storage::CDiskStorage m_disk;
};
