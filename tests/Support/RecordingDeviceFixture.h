// The common start and end of a test on a recording device: a fresh state manager with a fresh recording
// device set on it, and afterwards the buffer managers and the state manager deleted and the device released,
// failing the test when it leaves an object of the device alive.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/ReleaseCheck.h"

namespace TestSupport {

// Puts a fresh state manager in place with a new recording device on it, its call log empty. Null when the
// device cannot be made.
inline Platform::CRecordingDevice* InstallRecordingDevice()
{
    CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
    Platform::CRecordingDevice* device = Platform::CRecordingDevice::Create();
    if (!device)
        return nullptr;
    CDeviceStateManager::GetInstance()->SetDevice(device);
    device->ClearCalls();
    return device;
}

// Deletes the buffer managers and the state manager; objects that hold buffers must be gone by now.
inline void DestroyManagers()
{
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    CDeviceStateManager::SetInstance(nullptr);
}

}  // namespace TestSupport
