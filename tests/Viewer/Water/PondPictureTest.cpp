// The pond in the viewer's own testing-mode picture: its first shot looks over the water at the banks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/Files.h"
#include "Viewer/TestingModeRun.h"

namespace {

// One picture, after the opening fade (75 frames), as the third of "/TESTINGMODE=3,1,1".
constexpr const char* kTestingMode = "/TESTINGMODE=1,3,1";

class Picture {
public:
    explicit Picture(const Platform::SImageSurface& surface) : m_surface(surface) { FindScene(); }

    double Luminance(UINT x, UINT y) const
    {
        const uint8_t* pixel = &m_surface.bytes[y * m_surface.pitch + x * 4];  // B, G, R, A
        return 0.3 * pixel[2] + 0.6 * pixel[1] + 0.1 * pixel[0];
    }
    // The scene's rectangle from the top-left corner.
    UINT Width() const { return m_width; }
    UINT Height() const { return m_height; }
    // Mean luminance of each column over the rows [top, bottom) given as fractions of the scene's height.
    std::vector<double> ColumnMeans(double top, double bottom) const
    {
        const auto first = UINT(top * m_height), last = UINT(bottom * m_height);
        std::vector<double> means(m_width, 0.0);
        for (UINT x = 0; x < m_width; ++x) {
            for (UINT y = first; y < last; ++y)
                means[x] += Luminance(x, y);
            means[x] /= double(last - first);
        }
        return means;
    }

private:
    void FindScene()
    {
        for (UINT y = 0; y < m_surface.height; ++y)
            for (UINT x = 0; x < m_surface.width; ++x)
                if (Luminance(x, y) > 16) {
                    m_width = std::max(m_width, x + 1);
                    m_height = std::max(m_height, y + 1);
                }
    }

    const Platform::SImageSurface& m_surface;
    UINT m_width = 0, m_height = 0;
};

double StandardDeviation(const std::vector<double>& values)
{
    double mean = 0, squares = 0;
    for (double value : values)
        mean += value;
    mean /= double(values.size());
    for (double value : values)
        squares += (value - mean) * (value - mean);
    return std::sqrt(squares / double(values.size()));
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double meanA = 0, meanB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= double(a.size());
    meanB /= double(b.size());
    double product = 0, squaresA = 0, squaresB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        product += (a[i] - meanA) * (b[i] - meanB);
        squaresA += (a[i] - meanA) * (a[i] - meanA);
        squaresB += (b[i] - meanB) * (b[i] - meanB);
    }
    return squaresA > 0 && squaresB > 0 ? product / std::sqrt(squaresA * squaresB) : 0;
}

TEST(PondPicture, TheWaterMirrorsTheBanksAboveIt)
{
    TestSupport::TempFolder folder("viewer-pond-picture");
    // The shot that opens at the lowest quality in 800 x 600, whose first camera looks over the water.
    ViewerTest::StoreViewerSettings(
        folder, {{"GraphicsQuality", 0}, {"UseDesktopRes", 0}, {"ModeWidth", 800}, {"ModeHeight", 600}});
    ASSERT_EQ(ViewerTest::RunViewer(folder, kTestingMode), 0);
    const std::filesystem::path path = std::filesystem::path(folder.Path()) / "Quillmere01.jpg";
    ASSERT_TRUE(std::filesystem::exists(path));
    const Platform::SImageSurface surface = ViewerTest::DecodePicture(TestSupport::ReadFile(path));
    ASSERT_FALSE(surface.bytes.empty());
    const Picture picture(surface);
    ASSERT_GT(picture.Width(), 100u);
    ASSERT_GT(picture.Height(), 100u);

    const std::vector<double> water = picture.ColumnMeans(0.82, 0.98), banks = picture.ColumnMeans(0.3, 0.6);
    std::vector<double> waterPixels;
    for (UINT y = UINT(0.82 * picture.Height()); y < UINT(0.98 * picture.Height()); ++y)
        for (UINT x = 0; x < picture.Width(); ++x)
            waterPixels.push_back(picture.Luminance(x, y));
    // The mirrored trunks, crowns and sky make the water vary from column to column much as the banks above
    // it do; a surface without its reflection image varies by a few levels only (deviations of about 2 and
    // 1), and a missing surface shows the bottom, whose columns go against the banks'.
    EXPECT_GT(StandardDeviation(waterPixels), 12.0);
    EXPECT_GT(StandardDeviation(water), 7.0);
    EXPECT_GT(Correlation(water, banks), 0.4);
}

}  // namespace
