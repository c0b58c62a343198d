// A fresh state manager on a fresh recording device per test; the quad buffers, buffer managers and state
// manager are dropped afterwards and the test fails when it leaves an object of the device alive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Support/CachedStates.h"
#include "Support/RecordedStates.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"
#include "Graphics/DXUtilGraphics.h"

// Every state the cache keeps, to compare before and after a call.
struct TCachedStates {
    std::vector<DWORD> values;
    int pushLevel = 0;

    static TCachedStates Take()
    {
        return {TestSupport::CachedStateValues(), CDeviceStateManager::GetInstance()->GetPushLevel()};
    }
    bool operator==(const TCachedStates&) const = default;
};

using Platform::FloatBits;

class DXUtilTest : public testing::Test {
protected:
    void SetUp() override
    {
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        DXUtil::ReleaseQuadBuffers();
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(device);
    }

    static CDeviceStateManager* Manager() { return CDeviceStateManager::GetInstance(); }

    // The value a render or stage state had on the device when `method` was first called.
    DWORD RenderStateAt(const char* method, D3DRENDERSTATETYPE state) const
    {
        return TestSupport::RenderStateAt(*device, method, state);
    }
    DWORD StageStateAt(const char* method, DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
    {
        return TestSupport::StageStateAt(*device, method, stage, type);
    }

    Platform::CRecordingDevice* device = nullptr;
};
