// Texture-map tests run on a fresh device state manager with a recording device (whose textures hold real
// memory) and on the debug clock, which the tests set by hand. Image files are built in memory; a test that
// reads through the storage gets a main storage of its own over a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Platform/Win32/ComRef.h"
#include "Support/Files.h"
#include "Support/ImageFiles.h"
#include "Support/LogWatch.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"
#include "Support/TempFolder.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"

using TestSupport::Bytes;
using TestSupport::Get32;
using TestSupport::MakeBmp;
using TestSupport::MakeDxt1Dds;
using TestSupport::MakeTga;
using TestSupport::Put32;

class TexMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(0.0f);
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        m_log = TestSupport::LogWatch();
    }
    void TearDown() override
    {
        EnvironmentMap::ClearSharedCubes();
        CDeviceStateManager::SetInstance(nullptr);
        TestSupport::ExpectReleased(device);
    }

    static void SetTime(float seconds) { GetGlobalTimer()->SetTime(seconds); }
    std::string NewLog() const { return m_log.Text(); }
    static ULONG RefCount(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    TComRef<IDirect3DTexture9> MakeTexture(UINT width, UINT height, D3DFORMAT format, UINT levels = 1)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        return TComRef<IDirect3DTexture9>::Adopt(texture);
    }

    Platform::CRecordingDevice* device = nullptr;

private:
    TestSupport::LogWatch m_log;
};

// A main storage of the test's own over a temporary folder, put back to a fresh one afterwards.
class TempStorage {
public:
    TempStorage()
    {
        m_disk.SetRoot(m_folder.Path().c_str());
        auto* storage = new Storage::CMainStorage();
        storage->AddStorage(&m_disk, false);
        Storage::CMainStorage::SetInstance(storage);
    }
    ~TempStorage() { Storage::CMainStorage::SetInstance(new Storage::CMainStorage()); }
    TempStorage(const TempStorage&) = delete;
    TempStorage& operator=(const TempStorage&) = delete;

    void Write(const std::string& name, const Bytes& bytes) const
    {
        TestSupport::WriteFile(m_folder.File(name), std::string(bytes.begin(), bytes.end()));
    }

private:
    TestSupport::TempFolder m_folder{"quillmere-texmap"};
    Storage::CDiskStorage m_disk;
};
