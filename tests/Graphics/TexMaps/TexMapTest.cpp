// Texture maps over time: flip-book frames, animated transforms, the changed mark, and the transforms of
// the environment and projection kinds. The debug clock is set by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/ViewMatrixSource.h"
#include "TexMapFixture.h"

namespace {

// Compares all sixteen elements within 1e-5 and reports the row and column of each mismatch.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual(row, column), expected(row, column), 1e-5f) << row << "," << column;
}

// (u, v, 1) through a 2D texture transform, as the device applies it with D3DTTFF_COUNT2.
D3DXVECTOR2 Apply2D(const D3DXMATRIX& m, float u, float v)
{
    // Row-vector convention: the third row acts as the translation, added in full because the
    // input's third component is 1.
    return {u * m._11 + v * m._21 + m._31, u * m._12 + v * m._22 + m._32};
}

// Hands a fixed view matrix to the map and counts UpdateViewMatrix calls, so a test can tell
// whether the map asked for the view to be refreshed.
class TestCamera : public IViewMatrixSource {
public:
    explicit TestCamera(const D3DXMATRIX& view) : m_view(view) {}
    void UpdateViewMatrix() override { ++updates; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_view; }
    int updates = 0;

private:
    D3DXMATRIX m_view;
};

// Maps over frames numbered from 1, each a small texture of its own.
class MapTest : public TexMapTest {
protected:
    // The frames are released first, so the base TearDown, which checks that the recording
    // device's objects were released, does not find them alive.
    void TearDown() override
    {
        m_frames.clear();
        TexMapTest::TearDown();
    }
    // Creates 1x1 frames on demand up to n, so Frame(n) returns the same texture each time it is
    // called with the same n.
    IDirect3DTexture9* Frame(size_t n)
    {
        while (m_frames.size() < n)
            m_frames.push_back(MakeTexture(1, 1, D3DFMT_A8R8G8B8));
        return m_frames[n - 1].Get();
    }

private:
    std::vector<TComRef<IDirect3DTexture9>> m_frames;
};

struct SFrameCase {
    float time;
    int frame;
};

class FrameIndexTest : public MapTest, public ::testing::WithParamInterface<SFrameCase> {};

// At 10 frames per second, 0.05 s is frame 0.5, truncated to 0; 0.15 s gives 1 and 0.25 s gives 2.
// At 0.35 s, 3.5 truncates to 3, which wraps modulo three frames back to 0. The texture shown is
// the frame at that index.
TEST_P(FrameIndexTest, ThreeFramesAtTenFramesPerSecond)
{
    DiffuseMap map;
    for (size_t i = 1; i <= 3; ++i)
        map.AddTexture(Frame(i));
    map.SetFrameRate(10.0f);
    SetTime(GetParam().time);
    EXPECT_EQ(map.GetFrameIndex(), GetParam().frame);
    EXPECT_EQ(map.GetTexture(), Frame(static_cast<size_t>(GetParam().frame) + 1));
}

INSTANTIATE_TEST_SUITE_P(Times, FrameIndexTest,
                         ::testing::Values(SFrameCase{0.05f, 0}, SFrameCase{0.15f, 1}, SFrameCase{0.35f, 0},
                                           SFrameCase{0.25f, 2}));

// The fixed frame 1 is used instead of the clock, which at 3.05 s would give frame 30 mod 2 = 0. A
// fixed index of 5, past the two frames, is reported as it stands and yields no texture.
TEST_F(MapTest, FixedFrameWinsOverTimeAndMayLieOutsideTheList)
{
    DiffuseMap map;
    map.AddTexture(Frame(1));
    map.AddTexture(Frame(2));
    map.SetFrameRate(10.0f);
    map.SetFixedFrame(1);
    SetTime(3.05f);
    EXPECT_EQ(map.GetTexture(), Frame(2));
    map.SetFixedFrame(5);
    EXPECT_EQ(map.GetFrameIndex(), 5);
    EXPECT_EQ(map.GetTexture(), nullptr);
}

TEST_F(MapTest, TimeOffsetBeforeZeroCountsDownFromTheTopOfTheUnsignedRange)
{
    DiffuseMap map;
    for (size_t i = 1; i <= 4; ++i)
        map.AddTexture(Frame(i));
    map.SetFrameRate(10.0f);
    // The offset is subtracted from the clock: at clock 0, an offset of 0.25 s puts the map 2.5
    // frames before the start.
    map.SetTimeOffset(0.25f);
    // -2.5 frames truncate to -2, read as 4294967294, which is 2 modulo 4.
    EXPECT_EQ(map.GetFrameIndex(), 2);
}

// With no frames the index is 0 and there is no texture; with no rate set, the clock at 7 s does
// not move past the first frame.
TEST_F(MapTest, WithoutRateOrFramesTheFirstFrameShows)
{
    DiffuseMap map;
    EXPECT_EQ(map.GetFrameIndex(), 0);
    EXPECT_EQ(map.GetTexture(), nullptr);
    map.AddTexture(Frame(1));
    map.AddTexture(Frame(2));
    SetTime(7.0f);
    EXPECT_EQ(map.GetTexture(), Frame(1));
}

TEST_F(MapTest, ChangingTheRateGoesOnFromTheFrameShown)
{
    DiffuseMap map;
    for (size_t i = 1; i <= 10; ++i)
        map.AddTexture(Frame(i));
    map.SetFrameRate(10.0f);
    SetTime(0.35f);  // frame 3
    // The frame reached at 0.35 s is kept, half frame included, and only the 2.05 s after the
    // change counts at the new rate.
    map.ChangeFrameRate(1.0f);
    EXPECT_EQ(map.GetFrameIndex(), 3);
    SetTime(2.4f);  // 3.5 + 2.05 frames at the new rate
    EXPECT_EQ(map.GetFrameIndex(), 5);
}

// Without an animation the transform stays identity at any time and no transform flags are
// reported.
TEST_F(MapTest, StillMapKeepsIdentityAndReportsNoTransform)
{
    DiffuseMap map;
    map.AddTexture(Frame(1));
    SetTime(2.0f);
    map.UpdateTransform(nullptr);
    ExpectMatrixNear(*map.GetTextureTransform(), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_EQ(map.GetTextureTransformFlags(), 0u);
}

// The scroll is the offset plus speed times elapsed time, 0.25 + 0.5 x 2 = 1.25 in the translation
// row; the flags switch to two-coordinate transforms.
TEST_F(MapTest, ScrollingMovesTheThirdRowWithTime)
{
    DiffuseMap map;
    map.AddTexture(Frame(1));
    Map::TransformAnimation animation;
    animation.scrollSpeedU = 0.5f;
    map.SetTextureOffset(0.25f, 0.0f);
    map.SetTransformAnimation(animation, 0.0f);
    SetTime(2.0f);
    map.UpdateTransform(nullptr);
    EXPECT_FLOAT_EQ(map.GetTextureTransform()->_31, 1.25f);
    EXPECT_FLOAT_EQ(map.GetTextureTransform()->_32, 0.0f);
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));

    // Restarted one second in: the scroll goes on from there.
    map.SetTransformAnimation(animation, 1.0f);
    // The second argument is the elapsed time at the moment of the call. At clock 2 that is 1 s,
    // giving 0.25 + 0.5 = 0.75; at clock 3 it is 2 s, giving 1.25 again.
    map.UpdateTransform(nullptr);
    EXPECT_FLOAT_EQ(map.GetTextureTransform()->_31, 0.75f);
    SetTime(3.0f);
    map.UpdateTransform(nullptr);
    EXPECT_FLOAT_EQ(map.GetTextureTransform()->_31, 1.25f);
}

// A quarter turn in one second about (0.5, 0.5) carries (1, 0.5) to (0.5, 1).
TEST_F(MapTest, RotationTurnsAboutItsCentreAndScalesCombine)
{
    DiffuseMap map;
    map.AddTexture(Frame(1));
    Map::TransformAnimation animation;
    animation.rotationSpeed = static_cast<float>(M_PI) / 2.0f;
    animation.centerU = 0.5f;
    animation.centerV = 0.5f;
    map.SetTransformAnimation(animation, 0.0f);
    SetTime(1.0f);
    map.UpdateTransform(nullptr);
    const D3DXVECTOR2 turned = Apply2D(*map.GetTextureTransform(), 1.0f, 0.5f);
    EXPECT_NEAR(turned.x, 0.5f, 1e-5f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-5f);

    // With rotation off, the animated scale and the texture scale multiply, so u = 1 maps to 2 x
    // 1.5 = 3.
    animation.rotationSpeed = 0.0f;
    animation.scaleU = 2.0f;
    map.SetTextureScale(1.5f, 1.0f);
    map.SetTransformAnimation(animation, 0.0f);
    map.UpdateTransform(nullptr);
    EXPECT_FLOAT_EQ(Apply2D(*map.GetTextureTransform(), 1.0f, 1.0f).x, 3.0f);
}

// Without a frame the transform is not updated and the flags stay 0, though the scroll alone would
// give 1 at 1 s.
TEST_F(MapTest, ATransformAnimationNeedsAFrame)
{
    DiffuseMap map;
    Map::TransformAnimation animation;
    animation.scrollSpeedU = 1.0f;
    map.SetTransformAnimation(animation, 0.0f);
    SetTime(1.0f);
    map.UpdateTransform(nullptr);
    EXPECT_FLOAT_EQ(map.GetTextureTransform()->_31, 0.0f);
    EXPECT_EQ(map.GetTextureTransformFlags(), 0u);
}

// The two-argument constructor multiplies the rotation and scroll speeds by 0.5 and leaves the
// centre and scale as they were.
TEST_F(MapTest, ScaledAnimationScalesSpeedsOnly)
{
    Map::TransformAnimation animation;
    animation.rotationSpeed = 1.0f;
    animation.centerU = 0.5f;
    animation.scrollSpeedU = 2.0f;
    animation.scrollSpeedV = -1.0f;
    animation.scaleU = 3.0f;
    const Map::TransformAnimation scaled(animation, 0.5f);
    EXPECT_FLOAT_EQ(scaled.rotationSpeed, 0.5f);
    EXPECT_FLOAT_EQ(scaled.scrollSpeedU, 1.0f);
    EXPECT_FLOAT_EQ(scaled.scrollSpeedV, -0.5f);
    EXPECT_FLOAT_EQ(scaled.centerU, 0.5f);
    EXPECT_FLOAT_EQ(scaled.scaleU, 3.0f);
}

// A still map reports true once after each alteration and false on later calls, until a texture or
// an address mode changes again.
TEST_F(MapTest, IsChangedReportsOnceForStillMapsAndAlwaysForAnimatedOnes)
{
    DiffuseMap still;
    EXPECT_FALSE(still.IsChanged());
    still.AddTexture(Frame(1));
    EXPECT_TRUE(still.IsChanged());
    EXPECT_FALSE(still.IsChanged());
    still.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
    EXPECT_TRUE(still.IsChanged());
    still.ClearTextures();
    EXPECT_TRUE(still.IsChanged());
    EXPECT_EQ(still.GetTextures(), nullptr);

    // A frame rate with frames keeps the map changed on every call; a rate with no frames does
    // not.
    DiffuseMap flipping;
    flipping.SetFrameRate(10.0f);
    EXPECT_FALSE(flipping.IsChanged()) << "nothing to flip through yet";
    flipping.AddTexture(Frame(1));
    EXPECT_TRUE(flipping.IsChanged());
    EXPECT_TRUE(flipping.IsChanged());

    // A fixed frame also keeps the map reporting a change on every call.
    DiffuseMap fixed;
    fixed.AddTexture(Frame(1));
    fixed.SetFixedFrame(0);
    EXPECT_TRUE(fixed.IsChanged());
    EXPECT_TRUE(fixed.IsChanged());
}

// Each kind reports its own type number; the alpha kind takes its number from the constructor
// argument, 8 here and 5 by default.
TEST_F(MapTest, KindsReportTheirTypesAndDefaults)
{
    DiffuseMap diffuse;
    DiffuseAlphaMap diffuseAlpha;
    ProjectionMap projection;
    LightMap light;
    AlphaMap alpha;
    AlphaMap environmentAlpha(8);
    EnvironmentMap environment;
    EXPECT_EQ(diffuse.GetMapType(), 0);
    EXPECT_EQ(diffuseAlpha.GetMapType(), 7);
    EXPECT_EQ(projection.GetMapType(), 9);
    EXPECT_EQ(light.GetMapType(), 6);
    EXPECT_EQ(alpha.GetMapType(), 5);
    EXPECT_EQ(environmentAlpha.GetMapType(), 8);
    EXPECT_EQ(environment.GetMapType(), 4);
    EXPECT_EQ(diffuse.GetOpacity(), 255);
    EXPECT_EQ(diffuse.GetAddressU(), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(diffuse.GetAddressV(), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(diffuse.GetTexCoordIndex(), 0u);

    // Auxiliary values 0 to 3 and 10 default to zero, and values 4 to 9 default to something
    // within 0 to 1000.
    const Map::AuxParams params;
    for (int i : {0, 1, 2, 3, 10})
        EXPECT_EQ(params.values[i], 0.0f) << i;
    for (int i = 4; i <= 9; ++i) {
        EXPECT_GE(params.values[i], 0.0f) << i;
        EXPECT_LE(params.values[i], 1000.0f) << i;
    }
}

// Without a cube the map samples as a sphere map. The camera-space normal's x and y, in -1..1, are
// halved and shifted by 0.5, with y flipped, so a normal (1, 0) lands at (1, 0.5). The map still
// reports a change after one update.
TEST_F(MapTest, EnvironmentMapWithoutCubeIsASphereMap)
{
    EnvironmentMap map;
    map.AddTexture(Frame(1));
    EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));
    EXPECT_EQ(map.GetTexture(), Frame(1));
    map.UpdateTransform(nullptr);
    ExpectMatrixNear(*map.GetTextureTransform(),
                     D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1));
    EXPECT_TRUE(map.IsChanged());
}

TEST_F(MapTest, EnvironmentMapWithCubeFollowsTheViewCamera)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    {
        EnvironmentMap map;
        map.SetCubeTexture(cube);
        // SetCubeTexture takes a reference of its own, raising the count from 1 to 2.
        EXPECT_EQ(RefCount(cube), 2u);
        EXPECT_EQ(map.GetTexture(), cube);
        EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
        EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT3));

        // Without a view camera the matrix stays as the base step left it.
        map.UpdateTransform(nullptr);
        ExpectMatrixNear(*map.GetTextureTransform(), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

        // A camera turned a quarter about z and moved: its rotation goes back out, its position does not.
        D3DXMATRIX view;
        D3DXMatrixRotationZ(&view, static_cast<float>(M_PI) / 2.0f);
        view._41 = 5.0f;
        view._42 = -3.0f;
        TestCamera camera(view);
        map.UpdateTransform(&camera);
        D3DXMATRIX inverse;
        D3DXMatrixInverse(&inverse, nullptr, &view);
        // The translation is dropped, so the camera's position at (5, -3) does not move the
        // reflection lookup.
        inverse._41 = inverse._42 = inverse._43 = 0.0f;
        D3DXMATRIX turn;
        D3DXMATRIX mirror;
        // The inverse rotation is then turned a quarter back about x, and its z is mirrored.
        D3DXMatrixRotationX(&turn, -static_cast<float>(M_PI) / 2.0f);
        D3DXMatrixScaling(&mirror, 1.0f, 1.0f, -1.0f);
        ExpectMatrixNear(*map.GetTextureTransform(), inverse * turn * mirror);
        EXPECT_EQ(camera.updates, 0) << "the view is read as it stands";

        // A copy holds the cube with a reference of its own.
        EnvironmentMap copy(map);
        EXPECT_EQ(copy.GetCubeTexture(), cube);
        EXPECT_EQ(RefCount(cube), 3u);
        // Assignment adds a reference too; at the end of the block the three maps release theirs,
        // leaving only the test's own.
        EnvironmentMap assigned;
        assigned = copy;
        EXPECT_EQ(RefCount(cube), 4u);
    }
    EXPECT_EQ(RefCount(cube), 1u);
    cube->Release();
}

TEST_F(MapTest, ProjectionMapWithoutProjectorIsAPlainAnimatedMap)
{
    // With no projector set, the map acts as a plain animated map: the V scroll gives 1 x 0.5 =
    // 0.5, and the viewer's view is not refreshed.
    ProjectionMap map;
    map.AddTexture(Frame(1));
    Map::TransformAnimation animation;
    animation.scrollSpeedV = 1.0f;
    map.SetTransformAnimation(animation, 0.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    TestCamera viewer(identity);
    // The projector is class-wide state, so it is cleared here whatever earlier tests left behind.
    ProjectionMap::SetProjector(nullptr);
    SetTime(0.5f);
    map.UpdateTransform(&viewer);
    EXPECT_FLOAT_EQ(map.GetTextureTransform()->_32, 0.5f);
    EXPECT_EQ(viewer.updates, 0);
}

TEST_F(MapTest, ProjectionMapProjectsFromTheProjectorWithoutDrift)
{
    // UpdateTransform refreshes both view matrices once, then builds the inverse of the viewer's
    // view, times the projector's view, times a bias.
    ProjectionMap map;
    map.AddTexture(Frame(1));
    map.SetProjectionSize(100.0f, 50.0f);
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 1.0f, 2.0f, 3.0f);
    D3DXMATRIX projectorView;
    D3DXMatrixRotationY(&projectorView, 0.3f);
    TestCamera viewer(view);
    TestCamera projector(projectorView);
    ProjectionMap::SetProjector(&projector);

    map.UpdateTransform(&viewer);
    EXPECT_EQ(viewer.updates, 1);
    EXPECT_EQ(projector.updates, 1);
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &view);
    // The bias divides by the projection size, 0.5 / 100 = 0.005 across and -0.5 / 50 = -0.01
    // down, then shifts both to 0.5.
    const D3DXMATRIX bias(0.005f, 0, 0, 0, 0, -0.01f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    const D3DXMATRIX expected = inverse * projectorView * bias;
    ExpectMatrixNear(*map.GetTextureTransform(), expected);
    // Without an animation the next frame's projection does not build on the last one.
    map.UpdateTransform(&viewer);
    ExpectMatrixNear(*map.GetTextureTransform(), expected);

    // An animated scroll moves the bias.
    Map::TransformAnimation animation;
    // A scroll of 0.25 over 2 s adds 0.5 to the bias's u shift, taking it from 0.5 to 1.0.
    animation.scrollSpeedU = 0.25f;
    map.SetTransformAnimation(animation, 0.0f);
    SetTime(2.0f);
    map.UpdateTransform(&viewer);
    const D3DXMATRIX scrolled(0.005f, 0, 0, 0, 0, -0.01f, 0, 0, 0, 0, 1, 0, 1.0f, 0.5f, 0, 1);
    ExpectMatrixNear(*map.GetTextureTransform(), inverse * projectorView * scrolled);

    // Cleared so the class-wide projector does not point at this test's camera after the camera
    // goes out of scope.
    ProjectionMap::SetProjector(nullptr);
}

}  // namespace
