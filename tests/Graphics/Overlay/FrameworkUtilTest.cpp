// The framework helpers: colour keys, cube-face views, the track-ball turn from the cursor, the track ball and
// the look-at camera.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../GraphicsFixture.h"
#include "Graphics/FrameworkUtil.h"
#include "Platform/Window/Windows.h"
#include "Support/NoDisplay.h"

namespace {

// The track-ball turn reads the cursor of the window layer's virtual windows, whatever display the
// environment running the tests names.
using TestSupport::NoDisplay;
// Google Test owns the environment and runs its SetUp before the first test.
const auto* const g_noDisplay = ::testing::AddGlobalTestEnvironment(new NoDisplay);

using ColourKeyTest = GraphicsTest;

TEST_F(ColourKeyTest, KeyTexelsBecomeTransparentOnlyInFormatsWithAlpha)
{
    struct Case {
        D3DFORMAT format;
        uint16_t keyTexel;  // 0x00FF8040 in the format
    };
    // 0x00FF8040 has red 0xFF, green 0x80 and blue 0x40. At five bits these are 31, 16 and 8 under
    // alpha bit 0x8000; at four bits they are 15, 8 and 4 under 0xF000.
    for (const Case& c : {Case{D3DFMT_A1R5G5B5, uint16_t(0x8000 + (31 << 10) + (16 << 5) + 8)},
                          Case{D3DFMT_A4R4G4B4, uint16_t(0xF000 + (15 << 8) + (8 << 4) + 4)}}) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint16_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    (x + y) % 2 == 0 ? c.keyTexel : uint16_t(0xFFFF);
        texture->UnlockRect(0);
        EXPECT_EQ(SetTextureColourKey(texture, 0x00FF8040), S_OK);
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(reinterpret_cast<uint16_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x],
                          (x + y) % 2 == 0 ? 0 : 0xFFFF);
        texture->UnlockRect(0);
        texture->Release();
    }
    IDirect3DTexture9* opaque = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &opaque, nullptr), S_OK);
    device->ClearCalls();
    // R5G6B5 has no alpha bits, so the call fails without locking the texture.
    EXPECT_EQ(SetTextureColourKey(opaque, 0), E_FAIL);
    EXPECT_EQ(device->CountCalls("IDirect3DTexture9::LockRect"), 0u);
    opaque->Release();
}

TEST(CubeFaceTest, EachFaceLooksAlongItsAxis)
{
    const D3DXVECTOR3 looks[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The faces run in cube-map order +x, -x, +y, -y, +z, -z, and each view turns its own axis
    // onto +z, the view's forward.
    for (DWORD face = 0; face < 6; ++face) {
        D3DXMATRIX view = GetCubeFaceViewMatrix(face);
        D3DXVECTOR3 seen;
        D3DXVec3TransformNormal(&seen, &looks[face], &view);
        EXPECT_NEAR(seen.z, 1.0f, 1e-6f) << "face " << face;
    }
    // Face 2 looks up with -z as its up.
    D3DXMATRIX up = GetCubeFaceViewMatrix(2);
    D3DXVECTOR3 minusZ(0, 0, -1), seen;
    D3DXVec3TransformNormal(&seen, &minusZ, &up);
    EXPECT_NEAR(seen.y, 1.0f, 1e-6f);
}

TEST(TrackBallTest, ScreenPointsMapOntoTheBall)
{
    CTrackBall ball;
    ball.SetWindow(800, 600, 0.9f);
    // The middle of an 800 × 600 window, 400, 300, maps to the pole of the ball facing the viewer.
    D3DXVECTOR3 centre = ball.ScreenToVector(400, 300);
    EXPECT_FLOAT_EQ(centre.x, 0.0f);
    EXPECT_FLOAT_EQ(centre.y, 0.0f);
    EXPECT_FLOAT_EQ(centre.z, 1.0f);
    // A point off the ball is pulled onto its rim, with unit length and no depth.
    D3DXVECTOR3 outside = ball.ScreenToVector(799, 0);
    EXPECT_NEAR(D3DXVec3Length(&outside), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(outside.z, 0.0f);
}

TEST(TrackBallTest, DraggingTurnsAndRightButtonMoves)
{
    CTrackBall ball;
    ball.SetWindow(800, 600, 0.9f);
    ball.SetTranslationRadius(1.0f);
    EXPECT_FALSE(ball.HandleMouse(0x0100, 0, 0));  // a key press is not the ball's
    // The position packs y into the high word and x into the low, as Windows mouse messages do: x
    // = 400, y = 300.
    EXPECT_TRUE(ball.HandleMouse(kMessageLeftButtonDown, kMouseLeftButton, 300 << 16 | 400));
    EXPECT_TRUE(ball.HandleMouse(kMessageMouseMove, kMouseLeftButton, 300 << 16 | 450));
    // A drag to the right turns about the y axis and keeps the rotation a rotation.
    const D3DXMATRIX& r = ball.GetRotationMatrix();
    EXPECT_NEAR(r._22, 1.0f, 1e-5f);
    EXPECT_LT(r._11, 1.0f);
    // This is a turn about y only: the y axis stays, and the first row's x and z entries keep unit
    // length.
    EXPECT_NEAR(r._11 * r._11 + r._13 * r._13, 1.0f, 1e-4f);
    EXPECT_TRUE(ball.HandleMouse(kMessageLeftButtonUp, 0, 300 << 16 | 450));

    EXPECT_TRUE(ball.HandleMouse(kMessageRightButtonDown, kMouseRightButton, 300 << 16 | 400));
    EXPECT_TRUE(ball.HandleMouse(kMessageMouseMove, kMouseRightButton, 300 << 16 | 480));
    // Dragging 80 pixels across an 800-pixel-wide window moves x by 2 × 80 / 800 = 0.2 with
    // translation radius 1.
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._41, 2.0f * 80.0f / 800.0f);
    EXPECT_FLOAT_EQ(ball.GetTranslationMatrix()._42, 0.0f);
}

TEST(TrackballRotationTest, TheCursorTurnsTheBallItsSheetAndNoMoreThanHalfARevolution)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Trackball Window";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    // 200 x 100 at (50, 30) on the desktop: the cursor is taken in the client area.
    HWND window =
        CreateWindowExA(0, "Trackball Window", "", WS_POPUP, 50, 30, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        int x, y;  // in the client area
        float radius;
        D3DXQUATERNION expected;
    };
    // For the across case, 50 pixels right of centre over the half-width 100 is 0.5; on radius 1
    // that is 30 degrees, giving (0, -sin 15°, 0, cos 15°). For the down case, 25 over half-height
    // 50 is 0.5; over radius 0.8 that is 0.625, and asin 0.625 ≈ 38.7 degrees.
    const Case cases[] = {
        {"the centre", 100, 50, 1.0f, {0, 0, 0, 1}},
        {"inside, across", 150, 50, 1.0f, {0, -0.258819f, 0, 0.965926f}},  // 30 degrees about -y
        {"inside, down", 100, 75, 0.8f, {0.331191f, 0, 0, 0.943564f}},     // 38.7 degrees about x
        {"on the sheet", 180, 50, 1.0f, {0, -0.441765f, 0, 0.897131f}},    // 52.4 degrees, the ball gives 53.1
        {"far out", 0, 0, 0.25f, {-0.707107f, 0.707107f, 0, 0}},           // half a revolution, no more
        {"far out, negative radius", 0, 0, -0.25f, {-0.707107f, 0.707107f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetCursorPos takes desktop coordinates, so the window origin 50, 30 is added to each
        // client point.
        ASSERT_TRUE(SetCursorPos(50 + c.x, 30 + c.y));
        const D3DXQUATERNION q = GetTrackballRotation(window, c.radius);
        EXPECT_NEAR(q.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-5f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-5f);
    }
    DestroyWindow(window);
    // The destroyed window's handle gives the identity turn.
    ASSERT_TRUE(SetCursorPos(60, 40));
    const D3DXQUATERNION gone = GetTrackballRotation(window, 1.0f);
    EXPECT_EQ(gone.x, 0.0f);
    EXPECT_EQ(gone.y, 0.0f);
    EXPECT_EQ(gone.z, 0.0f);
    EXPECT_EQ(gone.w, 1.0f);
}

TEST(ViewCameraTest, BillboardUndoesTheViewTurn)
{
    CViewCamera camera;
    EXPECT_FLOAT_EQ(camera.GetViewDirection().z, 1.0f);
    camera.SetView(D3DXVECTOR3(3, 4, 5), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    D3DXMATRIX product = camera.GetBillboard() * camera.GetView();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(camera.GetBillboard()._41, 0.0f);
    D3DLIGHT9 light;
    MakeLight(light, D3DLIGHT_DIRECTIONAL, 0, 3, 4);
    // Direction 0, 3, 4 is normalised: 3 / 5 = 0.6.
    EXPECT_FLOAT_EQ(light.Direction.y, 0.6f);
    EXPECT_FLOAT_EQ(light.Range, 1000.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.a, 0.0f);
}

}  // namespace
