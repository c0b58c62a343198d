// Frames packed for the overlay formats, and the overlay renderer that cannot be set up here.
#include <gtest/gtest.h>

#include <vector>

#include "D3DApplication/DesktopRenderer.h"

namespace {

std::vector<uint8_t> Pack(const std::vector<uint32_t>& frame, int width, int height, bool yuvInput,
                          EOverlayFormat format, int pitch)
{
    std::vector<uint8_t> target(size_t(pitch) * size_t(height), 0xEE);
    PackOverlayFrame(frame.data(), width, height, yuvInput, format, target.data(), pitch);
    return target;
}

TEST(OverlayPacking, WhiteAndBlackInBothByteOrders)
{
    const std::vector<uint32_t> frame = {0x00FFFFFF, 0x00FFFFFF, 0x00000000, 0x00000000};
    EXPECT_EQ(Pack(frame, 4, 1, false, EOverlayFormat::kUYVY, 8),
              (std::vector<uint8_t>{129, 233, 129, 233, 128, 16, 128, 16}));
    EXPECT_EQ(Pack(frame, 4, 1, false, EOverlayFormat::kYUY2, 8),
              (std::vector<uint8_t>{233, 129, 233, 129, 16, 128, 16, 128}));
}

TEST(OverlayPacking, ShaderOutputIsOnlyPackedWithTheChromaOfBothPixelsAveraged)
{
    // Y in red, V in green, U in blue.
    const std::vector<uint32_t> frame = {0x00502010, 0x00603011};
    EXPECT_EQ(Pack(frame, 2, 1, true, EOverlayFormat::kUYVY, 4), (std::vector<uint8_t>{0x10, 0x50, 0x28, 0x60}));
    EXPECT_EQ(Pack(frame, 2, 1, true, EOverlayFormat::kYUY2, 4), (std::vector<uint8_t>{0x50, 0x10, 0x60, 0x28}));
}

TEST(OverlayPacking, AnOddLastColumnAndThePitchBeyondTheRowAreLeftAlone)
{
    const std::vector<uint32_t> frame = {0x00FFFFFF, 0x00FFFFFF, 0x00FF0000,  // row 0
                                         0x00000000, 0x00000000, 0x0000FF00};
    EXPECT_EQ(Pack(frame, 3, 2, false, EOverlayFormat::kUYVY, 8),
              (std::vector<uint8_t>{129, 233, 129, 233, 0xEE, 0xEE, 0xEE, 0xEE,  //
                                    128, 16, 128, 16, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(OverlayRenderer, CannotBeSetUpAndStaysUninitialised)
{
    OverlayRenderer renderer;
    EXPECT_EQ(renderer.Init(640, 480), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    const uint32_t frame[4] = {};
    EXPECT_EQ(renderer.Render(frame), E_FAIL);
}

}  // namespace
