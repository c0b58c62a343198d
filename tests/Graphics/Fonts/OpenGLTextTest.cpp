// Text drawn with the shipped font by the headless OpenGL device (skipped where there is none).
#include <string>
#include <vector>

#include "FontFixture.h"
#include "Graphics/CachedText.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Resources/Resources.h"
#include "Support/HeadlessDevice.h"

namespace {

// The alpha of one texel of the TGA image that a "fnt0" resource embeds (rows from the top).
class EmbeddedImage {
public:
    explicit EmbeddedImage(const char* resourceName)
    {
        HRSRC resource = FindResourceA(nullptr, resourceName, RT_RCDATA);
        HGLOBAL loaded = LoadResource(nullptr, resource);
        const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
        const size_t size = SizeofResource(nullptr, resource);
        m_blob.assign(bytes, bytes + size);
        FreeResource(loaded);
        const uint32_t glyphs = Read(24);
        const uint32_t pairs = Read(28);
        m_image = 32u + 32u * glyphs + 8u * pairs;
        m_width = m_blob[m_image + 12] | m_blob[m_image + 13] << 8;
    }
    int Alpha(int x, int y) const { return m_blob[m_image + 18 + (static_cast<size_t>(y) * m_width + x) * 4 + 3]; }

private:
    uint32_t Read(size_t offset) const
    {
        uint32_t value = 0;
        std::memcpy(&value, m_blob.data() + offset, sizeof value);
        return value;
    }

    std::vector<uint8_t> m_blob;
    size_t m_image = 0;
    int m_width = 0;
};

class OpenGLTextTest : public testing::Test {
protected:
    static constexpr UINT kWidth = 160;
    static constexpr UINT kHeight = 96;

    void SetUp() override
    {
        CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
        m_direct3D = Platform::GL::CreateOpenGLDirect3D();
        ASSERT_NE(m_direct3D, nullptr);
        device = TestSupport::CreateHeadlessDevice(m_direct3D, TestSupport::HeadlessParameters(kWidth, kHeight));
        if (!device)
            GTEST_SKIP() << "no headless OpenGL device";
        CDeviceStateManager::GetInstance()->SetDevice(device);
    }
    void TearDown() override
    {
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(device, m_direct3D);
    }

    // The red channel of every back-buffer pixel, row by row from the top.
    std::vector<int> ReadRed()
    {
        std::vector<int> red;
        for (uint32_t pixel : TestSupport::ReadRenderTarget(device))
            red.push_back(static_cast<int>((pixel >> 16) & 0xFF));
        return red;
    }

    IDirect3DDevice9* device = nullptr;

private:
    IDirect3D9* m_direct3D = nullptr;
};

}  // namespace

// At scale 1 each glyph cell lands texel for pixel where the font's metrics put it: white text over
// black shows each texel's alpha, and nothing outside the cells is touched.
TEST_F(OpenGLTextTest, HiCoversTheGlyphCellsOfTheFontsMetrics)
{
    Font font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    const EmbeddedImage image("NEWFONT.FNT");
    {
        CachedText text;
        text.SetFont(&font);
        text.AddText("Hi", 20.0f, 30.0f, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), 1.0f);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        text.Draw();
        ASSERT_EQ(device->EndScene(), D3D_OK);
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
    }
    const std::vector<int> red = ReadRed();

    // Where each glyph's cell goes: its first pixel column and row, and the cell in the texture.
    struct TCell {
        int pixelX, pixelY, texelX, texelY, width, height;
    };
    std::vector<TCell> cells;
    float pen = 0.0f;
    const char* previous = nullptr;
    for (const char* c = "Hi"; *c; ++c) {
        const Font::TGlyph& glyph = font.GetGlyph(static_cast<unsigned char>(*c));
        ASSERT_TRUE(glyph.present);
        int kerning = 0;
        if (previous) {
            const auto& pairs = font.GetGlyph(static_cast<unsigned char>(*previous)).kerning;
            if (auto pair = pairs.find(static_cast<unsigned char>(*c)); pair != pairs.end())
                kerning = pair->second;
        }
        previous = c;
        // Quads start at 20.5 + offset; pixel centres in Direct3D lie on whole numbers.
        cells.push_back({21 + static_cast<int>(pen + glyph.xOffset + kerning), 31 + static_cast<int>(glyph.yOffset),
                         static_cast<int>(glyph.corners[0].x * 512.0f + 0.5f),
                         static_cast<int>(glyph.corners[0].y * 512.0f + 0.5f), static_cast<int>(glyph.width),
                         static_cast<int>(glyph.height)});
        pen += static_cast<float>(kerning) + glyph.advance;
    }

    std::vector<int> expected(red.size(), 0);
    int inked = 0;
    for (const TCell& cell : cells) {
        for (int y = 0; y < cell.height; ++y) {
            for (int x = 0; x < cell.width; ++x) {
                const int alpha = image.Alpha(cell.texelX + x, cell.texelY + y);
                expected[size_t(cell.pixelY + y) * kWidth + cell.pixelX + x] = alpha;
                inked += alpha > 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(inked, 100) << "both glyphs hold ink";
    int wrong = 0;
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            const size_t i = size_t(y) * kWidth + x;
            if (std::abs(red[i] - expected[i]) > 1 && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << red[i] << ", not " << expected[i];
        }
    }
    EXPECT_EQ(wrong, 0);
}
