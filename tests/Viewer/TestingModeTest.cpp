// The viewer program run headless in its testing mode, as `make run` runs it without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/Files.h"
#include "TestingModeRun.h"

namespace {

constexpr const char* kTestingMode = "/TESTINGMODE=3,1,1";
const char* const kPictures[] = {"Quillmere01.jpg", "Quillmere02.jpg", "Quillmere03.jpg"};

struct Brightness {
    double luminance = 0;            // mean of the picture, 0 to 255
    double brightShare = 0;          // share of pixels clearly above black
    double topRed = 0, topBlue = 0;  // means over the top tenth of the rows
    double rightShare = 0;           // share of pixels clearly above black in the right tenth of the columns
    double bottomShare = 0;          // the same in the bottom tenth of the rows
    double blackShare = 0;           // share of black pixels
    UINT width = 0, height = 0;
};

Brightness Measure(const std::string& bytes)
{
    const Platform::SImageSurface surface = ViewerTest::DecodePicture(bytes);
    Brightness result;
    if (surface.bytes.empty())
        return result;
    const UINT topRows = surface.height / 10;
    const UINT rightColumns = surface.width / 10;
    size_t bright = 0, brightRight = 0, brightBottom = 0, black = 0;
    for (UINT y = 0; y < surface.height; ++y) {
        for (UINT x = 0; x < surface.width; ++x) {
            const uint8_t* pixel = &surface.bytes[y * surface.pitch + x * 4];  // B, G, R, A
            const double luminance = 0.3 * pixel[2] + 0.6 * pixel[1] + 0.1 * pixel[0];
            result.luminance += luminance;
            bright += luminance > 24 ? 1 : 0;
            black += luminance < 8 ? 1 : 0;
            brightRight += luminance > 24 && x >= surface.width - rightColumns ? 1 : 0;
            brightBottom += luminance > 24 && y >= surface.height - topRows ? 1 : 0;
            if (y < topRows) {
                result.topRed += pixel[2];
                result.topBlue += pixel[0];
            }
        }
    }
    const double pixels = double(surface.width) * surface.height;
    result.luminance /= pixels;
    result.brightShare = double(bright) / pixels;
    result.blackShare = double(black) / pixels;
    result.topRed /= double(topRows) * surface.width;
    result.topBlue /= double(topRows) * surface.width;
    result.rightShare = double(brightRight) / (double(rightColumns) * surface.height);
    result.bottomShare = double(brightBottom) / (double(topRows) * surface.width);
    result.width = surface.width;
    result.height = surface.height;
    return result;
}

TEST(TestingMode, PicturesShowTheSceneUnderASkyAndComeOutTheSameOnEveryRun)
{
    TestSupport::TempFolder first("viewer-testing-first");
    TestSupport::TempFolder second("viewer-testing-second");
    ASSERT_EQ(ViewerTest::RunViewer(first, kTestingMode), 0);
    ASSERT_EQ(ViewerTest::RunViewer(second, kTestingMode), 0);

    std::vector<std::string> pictures;
    for (const char* name : kPictures) {
        const std::filesystem::path path = std::filesystem::path(first.Path()) / name;
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        pictures.push_back(TestSupport::ReadFile(path));
        EXPECT_EQ(pictures.back(), TestSupport::ReadFile(std::filesystem::path(second.Path()) / name)) << name;
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Brightness brightness = Measure(pictures[i]);
        // The first picture is taken a third into the fade from black that opens the first shot.
        EXPECT_GT(brightness.brightShare, 0.05) << kPictures[i];
        EXPECT_GT(brightness.topBlue, brightness.topRed * 1.2) << kPictures[i];
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(pictures[i], pictures[j]) << kPictures[i] << " and " << kPictures[j];
    }
    const Brightness last = Measure(pictures.back());
    EXPECT_GT(last.luminance, 12.0);
    // The headless renderer may use the machine's memory and runs shader model 3: the defaults take the
    // desktop's mode, and the frame fills the picture to its edges.
    EXPECT_EQ(last.width, 1920u);
    EXPECT_EQ(last.height, 1080u);
    EXPECT_GT(last.rightShare, 0.5);
    EXPECT_GT(last.bottomShare, 0.5);
    // Nothing in the scene is black: no part of it (the waterfall in front of what its images hold, say)
    // stays at a render target's clear colour.
    EXPECT_LT(last.blackShare, 0.001);
}

}  // namespace
