// The end of every test on a recording device: the test fails when it leaves an object of the device alive.
#pragma once

#include <gtest/gtest.h>

#include "Support/Recording/RecordingDevice.h"

namespace TestSupport {

// Fails the test when the device still has live objects, then releases it.
inline void ExpectReleased(Platform::CRecordingDevice* device)
{
    if (!device)
        return;
    EXPECT_EQ(device->LiveObjectCount(), 0u) << "objects of the device were not released";
    EXPECT_EQ(device->Release(), 0u);
}

}  // namespace TestSupport
