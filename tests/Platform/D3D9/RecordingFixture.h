// A fresh recording device per test (windowed 640 x 480 X8R8G8B8 with a D24S8 depth buffer), released
// at the end; a test that leaks an object of the device fails there.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "Platform/D3D9/D3D9.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/ReleaseCheck.h"

class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = Platform::CRecordingDevice::Create();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { TestSupport::ExpectReleased(device); }

    Platform::CRecordingDevice* device = nullptr;
};
