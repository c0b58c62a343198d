// A fresh state manager per test with a fresh recording device set on it (windowed 640 x 480 X8R8G8B8
// with a D24S8 depth buffer). At the end the buffer managers and the state manager are deleted and the
// device released; a test that leaves an object of the device alive fails there.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Support/LogWatch.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        m_log = TestSupport::LogWatch();
    }
    void TearDown() override
    {
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(device);
    }

    static CDeviceStateManager* Manager() { return CDeviceStateManager::GetInstance(); }
    // What was logged since the test began.
    std::string NewLog() const { return m_log.Text(); }
    static ULONG RefCount(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    Platform::CRecordingDevice* device = nullptr;

private:
    TestSupport::LogWatch m_log;
};
