// The display's power settings on an X server that has no DPMS extension (Xvfb): the answers say "unknown"
// and Xlib is never asked for the missing extension, which it would complain of on the program's error
// output at every frame.
#include "Platform/Power/XDisplayPower.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay("320x240x24"));

TEST(XDisplayPower, WithoutDpmsTheMonitorStateIsUnknownAndNothingIsSaid)
{
    if (!TestSupport::VirtualDisplay::s_running)
        GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    testing::internal::CaptureStderr();
    bool on = false;
    uint32_t seconds = 7;
    const bool knowsOn = Platform::XDisplay::GetMonitorOn(on);
    const bool knowsTimeout = Platform::XDisplay::GetMonitorOffTimeout(seconds);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(knowsOn);
    EXPECT_FALSE(knowsTimeout);
    EXPECT_EQ(seconds, 7u);
    EXPECT_EQ(said, "");
}

}  // namespace
