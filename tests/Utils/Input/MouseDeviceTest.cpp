// The process's mouse device: made once, in the mouse data format, and summing the movement a reader
// takes from it. Without a display server a test stands in for the pointer.
#include "Platform/Window/Input.h"
#include "Platform/Window/Messages.h"
#include "Utils/Input/MouseDevice.h"
#include "Utils/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each program has one device for good, so the case without a mouse runs in a child process of its own.
TEST(MouseDeviceDeathTest, WithoutAMouseTheRecordHasNoDeviceAndTheSumsStayZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CMouseDevice* mouse = GetMouseDevice();
            const bool fine = mouse->m_pDevice == nullptr && GetMouseDevice() == mouse &&
                              GetDirectInput()->m_pDirectInput != nullptr && !ReadMouseDevice(*mouse) &&
                              mouse->x == 0 && mouse->y == 0 && mouse->z == 0;
            std::exit(fine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MouseDevice, SumsTheMovementOfEachReadOnceAcquired)
{
    Platform::MarkMouseAvailable(true);
    CMouseDevice* mouse = GetMouseDevice();
    ASSERT_NE(mouse->m_pDevice, nullptr);
    EXPECT_EQ(GetMouseDevice(), mouse);
    // Not acquired yet: the read fails and changes nothing.
    Platform::AddMouseMotion(7, 7, 0);
    EXPECT_FALSE(ReadMouseDevice(*mouse));
    // The data format is already the mouse's, so the device can be acquired at once.
    ASSERT_EQ(mouse->m_pDevice->Acquire(), DI_OK);
    Platform::AddMouseMotion(4, -2, 0);
    ASSERT_TRUE(ReadMouseDevice(*mouse));
    Platform::AddMouseMotion(1, 1, -WHEEL_DELTA);
    Platform::AddMouseMotion(1, 0, -WHEEL_DELTA);
    ASSERT_TRUE(ReadMouseDevice(*mouse));
    EXPECT_EQ(mouse->x, 6);
    EXPECT_EQ(mouse->y, -1);
    EXPECT_EQ(mouse->z, -2 * WHEEL_DELTA);
    EXPECT_EQ(mouse->reserved, 0);
    EXPECT_EQ(g_Log.GetText().find("Failed to create DirectInput8"), std::string::npos);
}

}  // namespace
