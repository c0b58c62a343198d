// The debug overlay: batches and their buffers, immediate text, world labels, timed messages, graphs and
// the shapes, drawn on a recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../GraphicsFixture.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Utils/Timer.h"

namespace {

// The overlay clock runs on the debug clock, whose frames last a fixed step.
class DebugClockEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetTimerMode(kDebugTimerMode); }
};
// Google Test owns the environment from here; keeping the returned pointer in a namespace-scope
// constant makes the registration run during static initialisation, before any test starts.
const auto* const g_clockEnvironment = ::testing::AddGlobalTestEnvironment(new DebugClockEnvironment);

const D3DXCOLOR kRed(1, 0, 0, 1);
const D3DXCOLOR kWhite(1, 1, 1, 1);

class DebugInfoTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // This is made after the base set-up, so the log that NewLog reads already covers the
        // constructor, which the missing-font test relies on. A new overlay per test keeps
        // batches, graphs and timed messages from carrying over.
        overlay = std::make_unique<CDebugInfo>();
    }
    void TearDown() override
    {
        overlay.reset();
        // The device keeps what was last bound to it.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        GraphicsTest::TearDown();
    }
    void LoadFont() { ASSERT_TRUE(overlay->GetFont().LoadFromResource("NEWFONT.FNT")); }
    // The primitive counts of the indexed draws since the calls were last cleared.
    std::vector<uint64_t> DrawnPrimitives(D3DPRIMITIVETYPE type) const
    {
        std::vector<uint64_t> counts;
        // DrawIndexedPrimitive takes the primitive type first and the primitive count sixth, so
        // Arg(0) selects the type and Arg(5) is the count, in call order.
        for (const auto& call : device->CallsTo("DrawIndexedPrimitive"))
            if (call.Arg(0) == uint64_t(type))
                counts.push_back(call.Arg(5));
        return counts;
    }
    void AddLines(int count)
    {
        // Each line sits at its own z, and every line adds two vertices and two indices to the
        // world-line batch.
        for (int i = 0; i < count; ++i)
            overlay->AddLine(D3DXVECTOR3(0, 0, float(i)), D3DXVECTOR3(1, 0, float(i)), kRed);
    }

    std::unique_ptr<CDebugInfo> overlay;
};

TEST_F(DebugInfoTest, BatchBuffersGrowToOneAndAFifthOfTheNeedAndNeverShrink)
{
    AddLines(10);
    overlay->Render();
    // Ten lines need 20 vertices and 20 indices, and one and a fifth of that is 24; twenty lines
    // need 40, so 48.
    EXPECT_EQ(overlay->GetWorldLines().GetVertexCapacity(), 24);
    EXPECT_EQ(overlay->GetWorldLines().GetIndexCapacity(), 24);
    EXPECT_EQ(DrawnPrimitives(D3DPT_LINELIST), (std::vector<uint64_t>{10}));

    overlay->Clear();
    AddLines(20);
    overlay->Render();
    EXPECT_EQ(overlay->GetWorldLines().GetVertexCapacity(), 48);
    EXPECT_EQ(overlay->GetWorldLines().GetIndexCapacity(), 48);

    overlay->Clear();
    AddLines(5);
    // Calls are cleared only here, so the check below sees the third render's draw alone.
    device->ClearCalls();
    overlay->Render();
    // Five lines need 10 of the 48 slots; the buffers keep their size and the draw covers just 5
    // lines.
    EXPECT_EQ(overlay->GetWorldLines().GetVertexCapacity(), 48);
    EXPECT_EQ(DrawnPrimitives(D3DPT_LINELIST), (std::vector<uint64_t>{5}));
    // Every state the overlay changed is undone.
    EXPECT_EQ(Manager()->GetPushLevel(), 0);
}

TEST_F(DebugInfoTest, ImmediatePrintReplacesThePreviousOne)
{
    LoadFont();
    overlay->PrintText(10, 10, "AB", kWhite, true);
    overlay->PrintText(10, 30, "CDE", kWhite, true);
    // Each print draws at once, and only its own text: two glyph quads, then three.
    EXPECT_EQ(DrawnPrimitives(D3DPT_TRIANGLELIST), (std::vector<uint64_t>{4, 6}));
    // Frame text waits for Render.
    device->ClearCalls();
    overlay->PrintText(10, 50, "FGHI", kWhite, false);
    EXPECT_TRUE(DrawnPrimitives(D3DPT_TRIANGLELIST).empty());
    overlay->Render();
    // FGHI gives four quads, 8 triangles, in one draw, and neither immediate print is drawn again
    // by Render.
    EXPECT_EQ(DrawnPrimitives(D3DPT_TRIANGLELIST), (std::vector<uint64_t>{8}));
}

TEST_F(DebugInfoTest, LabelsBehindTheCameraAreSkipped)
{
    LoadFont();
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    // With an identity view and a left-handed projection, the camera sits at the origin looking
    // down +z, so z = 10 is in front and z = -10 behind.
    D3DXMatrixPerspectiveFovLH(&projection, 0.785f, 4.0f / 3.0f, 1.0f, 100.0f);
    Manager()->SetTransform(D3DTS_VIEW, &view);
    Manager()->SetTransform(D3DTS_PROJECTION, &projection);
    overlay->SetTextArea(0, 0, 14);
    overlay->AddWorldLabel(D3DXVECTOR3(0, 0, 10), "AB", kWhite, 1.0f);
    overlay->AddWorldLabel(D3DXVECTOR3(0, 0, -10), "XYZ", kWhite, 1.0f);
    // Runs of line feeds are one break: two lines of one glyph each.
    overlay->AddWorldLabel(D3DXVECTOR3(1, 1, 10), "C\n\nD", kWhite, 1.0f);
    overlay->Render();
    // AB and the C, D label give two glyphs each, four quads or 8 triangles in one draw; XYZ would
    // have added 6 more.
    EXPECT_EQ(DrawnPrimitives(D3DPT_TRIANGLELIST), (std::vector<uint64_t>{8}));
}

TEST_F(DebugInfoTest, TimedMessagesShowAsLinesUntilTheirTimeIsUp)
{
    GetGlobalTimer()->SetSpeed(0.25f);  // each frame lasts a quarter of a second
    overlay->SetTextArea(10, 20, 12);
    overlay->AddTimedMessage(1.0f, "saved %d files", 3);
    for (int frame = 1; frame <= 3; ++frame) {
        // Clear puts the line position back at the area's top, 20, but keeps timed messages; the
        // one message takes a line of 12, ending at 32.
        overlay->Clear();
        overlay->Render();
        EXPECT_EQ(overlay->GetCurrentLineY(), 32) << "frame " << frame;
        EXPECT_EQ(overlay->GetTimedMessageCount(), 1u);
    }
    // By the fourth frame a full second, 4 × 0.25, has gone, so the message is dropped and no line
    // moves the position off 20.
    overlay->Clear();
    overlay->Render();
    EXPECT_EQ(overlay->GetCurrentLineY(), 20);
    EXPECT_EQ(overlay->GetTimedMessageCount(), 0u);
}

TEST_F(DebugInfoTest, GraphsKeepEveryValueAndDrawTheNewestThatFit)
{
    for (int i = 1; i <= 20; ++i)
        overlay->AddGraphValue(float(i), "fps");
    overlay->DrawGraph(100, 50, 10, 42, "fps", 2.0f, kRed, kWhite);
    ASSERT_NE(overlay->GetGraph("fps"), nullptr);
    EXPECT_EQ(overlay->GetGraph("fps")->size(), 20u);
    const auto& lines = overlay->GetScreenLines().GetVertices();
    // All twenty values are kept but only the 8 newest are drawn, one line each. The frame adds
    // four lines, at two vertices a line: 2 × (8 + 4) = 24.
    ASSERT_EQ(lines.size(), 2u * (8 + 4));
    // The newest value stands at the right and rises from the middle line (50 + 40 / 2 + 1).
    EXPECT_FLOAT_EQ(lines[0].x, 108.0f);
    EXPECT_FLOAT_EQ(lines[0].y, 71.0f);
    EXPECT_FLOAT_EQ(lines[1].y, 71.0f - 2.0f * 20.0f);
    // Vertex 14 starts the eighth value line; one step left per older value puts value 13 at x =
    // 101, seven left of the newest at 108.
    EXPECT_FLOAT_EQ(lines[14].x, 101.0f);
    EXPECT_FLOAT_EQ(lines[15].y, 71.0f - 2.0f * 13.0f);
    // A graph never filled draws its frame alone.
    overlay->Clear();
    overlay->DrawGraph(0, 0, 10, 10, "empty", 1.0f, kRed, kWhite);
    EXPECT_EQ(overlay->GetScreenLines().GetVertices().size(), 8u);
    // Clear keeps the graphs.
    EXPECT_EQ(overlay->GetGraph("fps")->size(), 20u);
}

TEST_F(DebugInfoTest, MissingFontsAreLoggedOnceAndTextStillWorks)
{
    // The overlay was made in SetUp; the test program's folder holds no font files.
    const std::string line =
        "CDebugInfo: no debug font (SmallFont.fnt, NewFont.fnt); the debug overlay, which is not shown, has no text\n";
    std::string log = NewLog();
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
    // Without a font the line height is 0, yet the text area's spacing of 10 still moves the line
    // position from 5 to 15 below.
    EXPECT_EQ(overlay->GetLineHeight(), 0);
    overlay->SetTextArea(5, 5, 10);
    overlay->PrintText(1, 1, "immediate", kWhite, true);
    overlay->PrintTextAligned(1, 1, 0.5f, 0.5f, "aligned", kWhite, false);
    overlay->PrintLine("line");
    overlay->AddWorldLabel(D3DXVECTOR3(0, 0, 5), "label", kWhite, 1.0f);
    overlay->Render();
    EXPECT_EQ(overlay->GetTextWidth("text"), 0);
    EXPECT_EQ(overlay->GetCurrentLineY(), 15);
}

TEST_F(DebugInfoTest, FormattedLinesAreCutAt2046Characters)
{
    EXPECT_FALSE(overlay->HasTextLines());
    // A 3000-character argument gives a line cut at 2046 characters; the following Printf is
    // formatted on its own.
    overlay->Printf("%s", std::string(3000, 'x').c_str());
    overlay->Printf("%d apples", 7);
    ASSERT_TRUE(overlay->HasTextLines());
    EXPECT_EQ(overlay->GetTextLines().front().size(), 2046u);
    EXPECT_EQ(overlay->GetTextLines().back(), "7 apples");
    overlay->Clear();
    EXPECT_FALSE(overlay->HasTextLines());
}

TEST_F(DebugInfoTest, ShapesAddTheirLinesAndTriangles)
{
    struct Case {
        const char* name;
        void (*add)(CDebugInfo&);
        size_t lines;
        size_t triangles;
    };
    const D3DXVECTOR3 o(1, 2, 3);
    // Captureless lambdas convert to Case's plain function pointers, so none can use o. Zero
    // columns add nothing even with three rows, while two columns by one row give five lines.
    static const Case cases[] = {
        {"grid without columns", [](CDebugInfo& d) { d.AddGrid(4, 4, D3DXVECTOR3(0, 0, 0), 0, 3, kRed); }, 0, 0},
        {"grid 2 x 1", [](CDebugInfo& d) { d.AddGrid(4, 4, D3DXVECTOR3(0, 0, 0), 2, 1, kRed); }, 5, 0},
        {"axis box", [](CDebugInfo& d) { d.AddAxisBox(D3DXVECTOR3(0, 0, 0), 1, 2, 3, kRed); }, 12, 0},
        {"point marker", [](CDebugInfo& d) { d.AddPointMarker(1, D3DXVECTOR3(0, 0, 0), kRed); }, 12, 0},
        {"sphere", [](CDebugInfo& d) { d.AddSphere(1, D3DXVECTOR3(0, 0, 0), kRed); }, 120, 0},
        {"cone", [](CDebugInfo& d) { d.AddCone(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 2, 1, kRed); }, 41, 0},
        {"cylinder",
         [](CDebugInfo& d) { d.AddCylinder(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 2, 1, false, false, kRed, 0); },
         240, 0},
        {"cylinder with spokes",
         [](CDebugInfo& d) { d.AddCylinder(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 2, 1, true, true, kRed, 0); },
         400, 0},
        {"arrow", [](CDebugInfo& d) { d.AddArrow(0.5f, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 4), 0.1f, kRed); }, 0,
         6},
    };
    for (const Case& c : cases) {
        overlay->Clear();
        c.add(*overlay);
        // Each line holds two indices and each triangle three, so index counts give each shape's
        // line and triangle counts.
        EXPECT_EQ(overlay->GetWorldLines().GetIndices().size(), 2 * c.lines) << c.name;
        EXPECT_EQ(overlay->GetWorldTriangles().GetIndices().size(), 3 * c.triangles) << c.name;
    }

    // The axis box spans half its sizes either side of the centre.
    overlay->Clear();
    overlay->AddAxisBox(o, 2, 4, 6, kRed);
    const auto& v = overlay->GetWorldLines().GetVertices();
    auto [minX, maxX] = std::minmax_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.x < b.x; });
    auto [minZ, maxZ] = std::minmax_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.z < b.z; });
    EXPECT_FLOAT_EQ(minX->x, 0.0f);
    EXPECT_FLOAT_EQ(maxX->x, 2.0f);
    EXPECT_FLOAT_EQ(minZ->z, 0.0f);
    EXPECT_FLOAT_EQ(maxZ->z, 6.0f);
    EXPECT_EQ(v[0].color, D3DCOLOR(0xFFFF0000));
    // Indices number the vertices in the order they were added.
    const auto& indices = overlay->GetWorldLines().GetIndices();
    // Index i equals i, so every line has its own two vertices and none is shared.
    for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_EQ(indices[i], i);
}

}  // namespace
